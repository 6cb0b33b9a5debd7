#include "search.h"

#include <gtest/gtest.h>

#include "support/engine_search.h"
#include "support/memory_file.h"
#include "support/ogg_builder.h"
#include "support/recording_progress.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::FromText;
using test::Join;
using test::Junk;
using test::OggPage;
using test::OggStream;
using Streams = std::vector<std::pair<std::int64_t, std::int64_t>>;

struct SearchCase {
  const char* Name;
  Bytes Input;
  Streams Expected;
  bool ReadError = false;
};

std::vector<SearchCase> SearchCases() {
  const Bytes first = OggStream(3);
  const Bytes second = OggStream(2, 0x55);
  const auto firstSize = static_cast<std::int64_t>(first.size());
  const auto secondSize = static_cast<std::int64_t>(second.size());
  // "OggS" inside text, followed by what the walk takes for a flagged page.
  Bytes stray = Join({Junk(30), FromText("OggS"), Bytes(1, 0), Bytes(1, 0x04), Bytes(20, 0), Bytes(1, 0), Junk(10)});
  Bytes strayCut = Join({Junk(30), first, Junk(10), FromText("OggS and then the input ends")});
  return {
      {"a plain Ogg file", first, {{0, firstSize}}},
      {"two files joined", Join({first, second}), {{0, firstSize}, {firstSize, secondSize}}},
      {"a file embedded at offset 200", Join({Junk(200), first, Junk(300)}), {{200, firstSize}}},
      {"stray OggS in other data", stray, {{30, 27}}},
      {"stray OggS cut off by the input's end", strayCut, {{30, firstSize}}, true},
      {"empty input", {}, {}},
      {"1 byte", FromText("O"), {}},
      {"4 bytes OggS", FromText("OggS"), {}},
      {"5 bytes starting with OggS, walk runs off the end", FromText("OggSx"), {}, true},
      {"OggS as the last 4 bytes", Join({Junk(100), FromText("OggS")}), {}},
      {"OggS one byte before the end is tried", Join({Junk(100), FromText("OggS!")}), {}, true},
  };
}

TEST(Search, FindsStreamsAsTheWalkDefinesThem) {
  for (const SearchCase& c : SearchCases()) {
    for (std::size_t blockSize : {std::size_t{4}, std::size_t{7}, TFileStream::DefaultBlockSize}) {
      SCOPED_TRACE(std::string(c.Name) + ", block size " + std::to_string(blockSize));
      const test::ModelResult result = test::EngineSearch(c.Input, blockSize);
      EXPECT_EQ(result.Streams, c.Expected);
      EXPECT_EQ(result.ReadError, c.ReadError);
    }
  }
}

TEST(Search, ShowsEachCountAndYieldsAfterEachStream) {
  test::MemoryFile file(Join({Junk(10), OggStream(2), Junk(10), OggStream(2), Junk(10)}));
  TFileStream input(file.Path());
  TFoundStreamList found;
  test::RecordingProgress progress;
  SearchStreams(input, found, progress);
  EXPECT_EQ(found.FoundCount, 2);
  EXPECT_EQ(progress.Events, (std::vector<std::string>{"number 1", "number 2"}));
  EXPECT_EQ(progress.Yields, 2);
}

TEST(Search, YieldsAboutOncePerMebibyteOfPlainData) {
  test::MemoryFile file(Junk(8 << 20));
  TFileStream input(file.Path(), 64 * 1024);
  TFoundStreamList found;
  test::RecordingProgress progress;
  SearchStreams(input, found, progress);
  EXPECT_GE(progress.Yields, 7);
  EXPECT_LE(progress.Yields, 9);
}

TEST(Search, InputsShorterThanFiveBytesNeverYield) {
  for (const char* text : {"", "O", "Og", "Ogg", "OggS"}) {
    test::MemoryFile file(FromText(text));
    TFileStream input(file.Path());
    TFoundStreamList found;
    test::RecordingProgress progress;
    SearchStreams(input, found, progress);
    EXPECT_EQ(found.FoundCount, 0);
    EXPECT_EQ(progress.Yields, 0);
    EXPECT_TRUE(progress.Events.empty());
  }
}

}  // namespace
}  // namespace quillfen
