/*
 * Checks where the page walk says a stream ends when it starts at the input's first byte. A table
 * pairs hand-built inputs, made of small pages that are whole, cut, damaged or multiplexed, with
 * the expected end. Each input is walked through both kinds of file access and several window
 * sizes, since neither may change the answer.
 */
#include "carving/search/page_walk.h"

#include <gtest/gtest.h>

#include "tests/support/memory_file.h"
#include "tests/support/ogg_builder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::Multiplexed;
using test::OggPage;
using test::OggStream;

// Bits of the flags byte in the page header; a page may carry both, and is then a whole logical
// stream.
constexpr std::uint8_t First = 0x02;
constexpr std::uint8_t Last = 0x04;

// A page of serial 7 with a body of 50 bytes.
Bytes Page(std::uint8_t Flags, std::uint32_t Serial = 7) { return OggPage(Flags, {50}, 0x3C, Serial); }

// The checksum is left as it was, so the page holding Offset no longer matches it.
Bytes WithFlippedBit(Bytes Data, std::size_t Offset) {
  Data[Offset] ^= 0x10;
  return Data;
}

std::int64_t SizeOf(std::initializer_list<Bytes> Parts) { return static_cast<std::int64_t>(Join(Parts).size()); }

struct WalkCase {
  const char* Name;
  Bytes Input;
  // As streams start at offset 0, this is both the stream's length and the offset just past its
  // last byte.
  std::int64_t ExpectedEnd;  // 0: no stream starts at the input's first byte
};

std::vector<WalkCase> WalkCases() {
  // Each page takes 27 + 1 + 50 = 78 bytes, so song has 312 and its pages start at 0, 78, 156 and
  // 234.
  const Bytes song = Join({Page(First), Page(0), Page(0), Page(Last)});
  const Bytes page = Page(0);
  const auto pageSize = static_cast<std::int64_t>(page.size());
  Bytes wrongVersion = Page(First | Last);
  wrongVersion[4] = 1;
  // With the checksum renewed, only the version byte can be the reason this page is refused.
  test::SetChecksum(wrongVersion);
  Bytes cutBody = Page(First | Last);
  // One byte short: the header announces 78 bytes and 77 are there.
  cutBody.resize(cutBody.size() - 1);
  const Bytes twoMultiplexed = Multiplexed({11, 12}, 3);
  const Bytes threeMultiplexed = Multiplexed({21, 22, 23}, 2);
  // Offsets into the third page of song: its granule position, and its body.
  const std::size_t thirdPage = 2 * static_cast<std::size_t>(pageSize);
  // A damaged page is kept only if a real page of the stream follows right where its header says
  // it ends. A bad third page leaves all 312 bytes; a bad last page has nothing after it, so the
  // end is 234. Flipping the table byte at 156 + 27 turns the length 50 into 34, the next page is
  // sought 16 bytes too early, and the stream ends at 156.
  return {
      // 1. No real page, no stream.
      {"checksum wrong on the first page", WithFlippedBit(song, 40), 0},
      {"another stream structure version", wrongVersion, 0},
      {"first page cut by the input's end", cutBody, 0},
      {"capture pattern in junk", Join({test::FromText("OggS"), Junk(200)}), 0},
      // 2 and 3. What a stream holds, and where it ends.
      {"one logical stream, junk after", Join({song, Junk(100)}), SizeOf({song})},
      {"one page, first and last at once", Join({Page(First | Last), song}), pageSize},
      {"two multiplexed logical streams end after both last pages", Join({twoMultiplexed, Junk(10)}),
       SizeOf({twoMultiplexed})},
      {"three multiplexed, chained behind another link", Join({threeMultiplexed, OggStream(2)}),
       SizeOf({threeMultiplexed})},
      {"a page of a logical stream that has ended",
       Join({Page(First, 1), Page(First, 2), Page(Last, 1), Page(0, 1), Page(Last, 2)}), 3 * pageSize},
      {"a piece without its head holds what it meets until its last page",
       Join({Page(0), Page(0, 8), Page(Last), Page(Last, 8), Page(0)}), 4 * pageSize},
      {"a piece without its head ends before a first page", Join({Page(0), Page(0), OggStream(2)}), 2 * pageSize},
      {"cut short, then zero slack", Join({Page(First), Page(0), Bytes(500, 0), song}), 2 * pageSize},
      {"cut short, then a page of another stream", Join({Page(First), Page(0), Page(0, 9), Page(Last, 9)}),
       2 * pageSize},
      {"cut short, then the next link's first page", Join({Page(First), Page(0), song}), 2 * pageSize},
      {"cut by the input's end inside a page", Join({Page(First), Page(0), cutBody}), 2 * pageSize},
      {"cut by the input's end inside a header", Join({Page(First), Bytes(page.begin(), page.begin() + 20)}),
       pageSize},
      // 4. One damaged page.
      {"a flipped bit in a body", WithFlippedBit(song, thirdPage + 40), SizeOf({song})},
      {"a flipped bit in a header", WithFlippedBit(song, thirdPage + 7), SizeOf({song})},
      {"a flipped bit in a segment table", WithFlippedBit(song, thirdPage + 27), 2 * pageSize},
      {"two damaged pages in a row", WithFlippedBit(WithFlippedBit(song, pageSize + 40), thirdPage + 40),
       pageSize},
      {"a damaged last page", WithFlippedBit(song, 3 * pageSize + 40), 3 * pageSize},
      {"a damaged page followed by another stream's page",
       Join({Page(First), WithFlippedBit(Page(0), 40), Page(0, 9), Page(Last)}), pageSize},
  };
}

TEST(PageWalk, FindsEachStreamEndByTheFraming) {
  for (const WalkCase& c : WalkCases()) {
    for (const TInputAccess access : {iaMapped, iaRead}) {
      // A window of 7 bytes is shorter than a 27-byte header and one of 100 holds one 78-byte page
      // but not two, so headers and pages straddle window borders.
      for (const std::size_t windowSize : {std::size_t{7}, std::size_t{100}, TFileStream::DefaultWindowSize}) {
        SCOPED_TRACE(std::string(c.Name) + ", window " + std::to_string(windowSize) +
                     (access == iaRead ? ", read" : ", mapped"));
        test::MemoryFile file(c.Input);
        // Opened anew for each run, so every walk begins at position 0 with nothing left from the
        // run before.
        TFileStream input(file.Path(), windowSize, access);
        TPageChecker pages(input);
        TSilentProgress progress;
        TYieldPacer pacer(progress, input.Size());
        EXPECT_EQ(FindStreamEnd(input, pages, pacer), c.ExpectedEnd);
        // The walk must also leave the input at the end it returns, which is 0 when there is no
        // stream, however far it read ahead to decide.
        EXPECT_EQ(input.Position(), c.ExpectedEnd);
      }
    }
  }
}

}  // namespace
}  // namespace quillfen
