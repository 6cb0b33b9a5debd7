/*
 * Checks that the search finds Ogg streams in raw bytes and reports its progress as it goes.
 * Inputs are built in memory from whole pages, cut pages, forged headers and junk, so every
 * expected offset and length follows from the sizes of the parts. The tests of what is found go
 * through a helper that takes the bytes and a window size. Those of counts and yields call the
 * search directly, on an input opened by path from a memory file, with a fresh result list and a
 * progress that records the calls.
 */
#include "carving/search/search.h"

#include <gtest/gtest.h>

#include "tests/support/engine_search.h"
#include "tests/support/memory_file.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::FromText;
using test::Join;
using test::Junk;
using test::OggPage;
using test::OggStream;
using Streams = std::vector<std::pair<std::int64_t, std::int64_t>>;

// A capture pattern with a header that passes for a page's, claiming a body
// of 255 x 255 bytes, and a wrong checksum.
Bytes ForgedHeader() {
  // The page is built with its full body of 65025 bytes, then cut back to the 27 fixed header
  // bytes and the 255 lacing values, so whatever follows in the input stands where the body should
  // be.
  Bytes page = OggPage(0x02, std::vector<std::uint8_t>(255, 255));
  page.resize(27 + 255);
  return page;
}

struct SearchCase {
  const char* Name;
  Bytes Input;
  // Start offset and byte length of each stream, in input order.
  Streams Expected;
};

std::vector<SearchCase> SearchCases() {
  const Bytes first = OggStream(3);
  const Bytes second = OggStream(2, 0x55);
  const auto firstSize = static_cast<std::int64_t>(first.size());
  const auto secondSize = static_cast<std::int64_t>(second.size());
  // Three pages of 301 bytes make 903; dropping 150 leaves 753, which ends inside the third page.
  // Only the first 602 bytes are expected back, while a file joined behind starts at 753.
  Bytes cut = first;
  cut.resize(cut.size() - 150);
  const auto cutKept = firstSize - 301;  // the third page is cut
  const Bytes forged = ForgedHeader();
  // Where a forged header precedes a real file, the 70000 bytes of junk behind let its claimed
  // 65025-byte body fit in the input, so running past the end is no ground for rejecting it.
  return {
      {"a plain Ogg file", first, {{0, firstSize}}},
      {"two files joined", Join({first, second}), {{0, firstSize}, {firstSize, secondSize}}},
      {"a file embedded at offset 200", Join({Junk(200), first, Junk(300)}), {{200, firstSize}}},
      {"a stray OggS right before a real file", Join({Junk(10), forged, first, Junk(70000)}),
       {{10 + 27 + 255, firstSize}}},
      {"a cut stream, zero slack, then an intact file", Join({cut, Bytes(4096, 0), second}),
       {{0, cutKept}, {static_cast<std::int64_t>(cut.size()) + 4096, secondSize}}},
      {"a cut stream right before an intact file", Join({cut, second}),
       {{0, cutKept}, {static_cast<std::int64_t>(cut.size()), secondSize}}},
      {"a stream cut by the input's end", Join({Junk(30), cut}), {{30, cutKept}}},
      {"a stream that ends the input", Join({Junk(30), first}), {{30, firstSize}}},
      {"empty input", {}, {}},
      {"OggS alone", FromText("OggS"), {}},
      {"a page header with nothing after it", Bytes(forged.begin(), forged.begin() + 27), {}},
  };
}

TEST(Search, FindsEveryStreamTheFramingHolds) {
  for (const SearchCase& c : SearchCases()) {
    for (const TInputAccess access : {iaMapped, iaRead}) {
      // Windows of 4 and 7 bytes are shorter than a 27-byte page header, so results must not
      // depend on where a window ends.
      for (const std::size_t windowSize : {std::size_t{4}, std::size_t{7}, TFileStream::DefaultWindowSize}) {
        SCOPED_TRACE(std::string(c.Name) + ", window " + std::to_string(windowSize) +
                     (access == iaRead ? ", read" : ", mapped"));
        EXPECT_EQ(test::EngineSearch(c.Input, windowSize, access).Streams, c.Expected);
      }
    }
  }
}

// Junk full of overlapping forged pages, each claiming a large body: none is
// a stream, and the real file behind them is found whole.
TEST(Search, OverlappingForgedPagesHideNothing) {
  Bytes input;
  const Bytes forged = ForgedHeader();
  // Each piece keeps 5 to 11 bytes, so the next capture pattern begins inside the previous header.
  // The 2000 pieces add up to 15995 bytes, where the real file starts.
  for (int i = 0; i < 2000; ++i) input.insert(input.end(), forged.begin(), forged.begin() + 5 + i % 7);
  const auto realStart = static_cast<std::int64_t>(input.size());
  const Bytes real = OggStream(4, 0x21);
  input = Join({input, real, Junk(70000)});
  EXPECT_EQ(test::EngineSearch(input, TFileStream::DefaultWindowSize).Streams,
            (Streams{{realStart, static_cast<std::int64_t>(real.size())}}));
}

TEST(Search, ShowsEachCountAndYieldsAfterEachStream) {
  // At 1234 bytes the input is far below a MiB, so both yields come from the streams.
  test::MemoryFile file(Join({Junk(10), OggStream(2), Junk(10), OggStream(2, 0x55), Junk(10)}));
  TFileStream input(file.Path());
  TFoundStreamList found;
  test::RecordingProgress progress;
  SearchStreams(input, found, progress);
  EXPECT_EQ(found.FoundCount(), 2);
  EXPECT_EQ(progress.Events, (std::vector<std::string>{"number 1", "number 2"}));
  EXPECT_EQ(progress.Yields, 2);
}

TEST(Search, YieldsAboutOncePerMebibyteOfPlainData) {
  // The position is told about once per MiB, with a yield each; a search
  // that waits for a scout yields while it waits too.
  struct TCountingProgress : test::RecordingProgress {
    int Positions = 0;
    void ShowPosition(std::int64_t, std::int64_t) override { ++Positions; }
  };
  test::MemoryFile file(Junk(8 << 20));
  for (const std::size_t scouts : {0, 3}) {
    TFileStream input(file.Path());
    TFoundStreamList found;
    TCountingProgress progress;
    SearchStreams(input, found, progress, nullptr, {}, nullptr, scouts);
    EXPECT_GE(progress.Yields, 7) << scouts << " scouts";
    // Waiting for scouts adds an unpredictable number of yields, so the upper bound holds only
    // without them.
    if (scouts == 0) {
      EXPECT_LE(progress.Yields, 9);
    }
    // Seven or eight on the way, and the end.
    EXPECT_GE(progress.Positions, 8) << scouts << " scouts";
    EXPECT_LE(progress.Positions, 10) << scouts << " scouts";
  }
}

TEST(Search, InputsWithoutRoomForAPageNeverYield) {
  // Even the longest text has 22 bytes, fewer than the 27 of the smallest page header.
  for (const char* text : {"", "O", "Ogg", "OggS", "OggS and then 22 bytes"}) {
    test::MemoryFile file(FromText(text));
    TFileStream input(file.Path());
    TFoundStreamList found;
    test::RecordingProgress progress;
    SearchStreams(input, found, progress);
    EXPECT_EQ(found.FoundCount(), 0);
    EXPECT_EQ(progress.Yields, 0);
    EXPECT_TRUE(progress.Events.empty());
  }
}

}  // namespace
}  // namespace quillfen
