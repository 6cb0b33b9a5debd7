#include "page_walk.h"

#include <gtest/gtest.h>

#include "errors.h"
#include "support/memory_file.h"
#include "support/ogg_builder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::OggPage;

struct WalkCase {
  const char* Name;
  Bytes Input;
  std::int64_t ExpectedEnd;  // -1: "Stream read error"
};

std::vector<WalkCase> WalkCases() {
  const Bytes eosAlone = OggPage(0x04, {10});
  const Bytes three = Join({OggPage(0x02, {255, 3}), OggPage(0x00, {7}), OggPage(0x05, {1, 2, 3})});
  const Bytes open = OggPage(0x00, {20});
  const Bytes fullPage = OggPage(0x04, std::vector<std::uint8_t>(255, 255));
  Bytes cutInHeader = OggPage(0x00, {});
  cutInHeader.resize(20);
  Bytes cutInTable = OggPage(0x04, {1, 2, 3});
  cutInTable.resize(28);
  Bytes bodyPastEnd = OggPage(0x00, {200});
  bodyPastEnd.resize(60);
  return {
      {"end of stream alone, n=1, lacing 10", Join({eosAlone, Junk(50)}), 38},
      {"n=0 and end of stream", Join({OggPage(0x04, {}), Junk(50)}), 27},
      {"three pages, last flagged 0x05", Join({three, Junk(100)}), static_cast<std::int64_t>(three.size())},
      {"full segment table", fullPage, 27 + 255 + 255 * 255},
      // Without the end-of-stream bit the walk reads what follows as pages.
      {"open stream followed by another page", Join({open, OggPage(0x04, {5}), Junk(40)}),
       static_cast<std::int64_t>(open.size()) + 27 + 1 + 5},
      {"open stream running into the input's end", Join({open, open}), 2 * static_cast<std::int64_t>(open.size())},
      {"alternating logical streams end at the first flagged page",
       Join({OggPage(0x02, {9}), OggPage(0x02, {9}), OggPage(0x04, {9}), OggPage(0x04, {9})}), 3 * 37},
      {"body past the input's end", bodyPastEnd, 27 + 1 + 200},
      {"input ends inside the header", cutInHeader, -1},
      {"input ends inside the segment table", cutInTable, -1},
  };
}

TEST(PageWalk, FindsEachStreamEnd) {
  for (const WalkCase& c : WalkCases()) {
    for (std::size_t blockSize : {std::size_t{5}, std::size_t{64}, TFileStream::DefaultBlockSize}) {
      SCOPED_TRACE(std::string(c.Name) + ", block size " + std::to_string(blockSize));
      test::MemoryFile file(c.Input);
      TFileStream input(file.Path(), blockSize);
      TSilentProgress progress;
      TYieldPacer pacer(progress, input.Size());
      if (c.ExpectedEnd < 0) {
        EXPECT_THROW(FindStreamEnd(input, pacer), EReadError);
      } else {
        EXPECT_EQ(FindStreamEnd(input, pacer), c.ExpectedEnd);
        EXPECT_EQ(input.Position(), c.ExpectedEnd);
      }
    }
  }
}

}  // namespace
}  // namespace quillfen
