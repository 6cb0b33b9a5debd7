#include "carving/input/stream_window.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "carving/core/yield_pacer.h"
#include "carving/input/file_stream.h"
#include "carving/search/search.h"
#include "tests/support/engine_search.h"
#include "tests/support/memory_source.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/pipe_feeder.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::OggStream;

// A drain that must not be handed anything.
class NoDrain final : public TStreamDrain {
 public:
  void Take(std::int64_t, std::span<const std::uint8_t>) override { ADD_FAILURE() << "bytes drained"; }
  void End(std::int64_t) override { ADD_FAILURE() << "a stream ended"; }
};

Bytes Counting(std::size_t Count) {
  Bytes bytes(Count);
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

Bytes Damaged(Bytes Stream, std::size_t Page) {
  Stream[Page * 301 + 100] ^= 0x10;  // in the body: the checksum no longer fits
  return Stream;
}

// Streams far longer than the window, so that each leaves it in many
// pieces: found as in a file, and every byte of each drained once, in order.
TEST(StreamWindow, LongStreamsLeaveTheWindowWholeAndInOrder) {
  const Bytes whole = OggStream(2000);
  const Bytes cut(whole.begin(), whole.begin() + 1500 * 301);
  const Bytes damagedLast = Damaged(cut, 1499);  // its next page is junk: it ends the stream
  const Bytes noHead(whole.begin() + 301, whole.end());
  struct LongCase {
    const char* What;
    Bytes Input;
  };
  const LongCase cases[] = {
      {"a stream amid junk", Join({Junk(5000), whole, Junk(7000)})},
      {"a damaged page in the middle is kept", Join({Junk(100), Damaged(whole, 900), Junk(100)})},
      {"a damaged page whose next page is junk ends the stream", Join({damagedLast, Junk(9000), OggStream(3)})},
      {"multiplexed streams", Join({Junk(3), test::Multiplexed({7, 8, 9}, 1500), Junk(3)})},
      {"a stream without its head", Join({Junk(10), noHead})},
      {"a stream cut by the input's end keeps its complete pages", Join({Junk(10), cut, Bytes(150, 0x4F)})},
      {"two streams back to back", Join({OggStream(1000, 0x31), OggStream(1200, 0x32)})},
  };
  for (const LongCase& c : cases) {
    SCOPED_TRACE(c.What);
    const test::ModelResult expected = test::EngineSearch(c.Input, 1 << 16);
    const test::ReadOnceSearch search = test::EngineSearchReadOnce(c.Input, 4096, 1024, 17);
    EXPECT_EQ(search.Found.Streams, expected.Streams);
    std::vector<std::pair<std::int64_t, Bytes>> drained;
    for (const auto& [start, size] : expected.Streams) {
      drained.emplace_back(start, Bytes(c.Input.begin() + start, c.Input.begin() + start + size));
    }
    EXPECT_EQ(search.Drained, drained);
    EXPECT_GT(search.Handed, 100) << "the streams left the window piece by piece";
    // Memory stays bounded: no stream is gathered, each goes on in pieces
    // no larger than the window.
    EXPECT_LE(search.LargestTake, std::size_t{4096 + 1024});
  }
}

// A real pipe, through the system's own reads: a writer feeding it while
// the search reads, more than the pipe and the window hold, and its end.
TEST(StreamWindow, ARealPipeIsReadWholeAndInOrder) {
  const test::TempFolder folder;
  const Bytes input = Join({Junk(777), OggStream(4000, 0x21), Junk(50), OggStream(3, 0x22), Junk(9)});
  test::PipeFeeder feeder(folder.Path(), input);
  const test::ReadOnceSearch search = test::EngineSearchReadOnce(
      platform::OpenSequentialInput(feeder.Path()), TStreamWindow::SmallestWindowSize, TStreamWindow::DefaultLookBack);
  const test::ModelResult expected = test::EngineSearch(input, 1 << 16);
  ASSERT_EQ(search.Found.Streams, expected.Streams);
  ASSERT_EQ(search.Drained.size(), 2u);
  EXPECT_EQ(search.Drained[0].second, OggStream(4000, 0x21));
  EXPECT_EQ(search.Drained[1].second, OggStream(3, 0x22));
  EXPECT_EQ(search.Size, static_cast<std::int64_t>(input.size()));
  EXPECT_EQ(feeder.Fed(), input.size());
}

TEST(StreamWindow, ViewsHoldWhatCameAndTheSizeIsKnownAtTheEnd) {
  const Bytes data = Counting(50000);
  NoDrain drain;
  TStreamWindow window(std::make_unique<test::MemorySource>(data, 5, 333), drain, nullptr, 2048, 512);
  EXPECT_FALSE(window.SizeKnown());
  EXPECT_EQ(window.Size(), TStreamWindow::UnknownSize);
  for (std::int64_t offset = 0; offset < 50000; offset += 1000) {
    const std::span<const std::uint8_t> view = window.View(offset, 1500);
    ASSERT_GE(view.size(), std::min<std::size_t>(1500, 50000 - offset)) << offset;
    EXPECT_TRUE(std::equal(view.begin(), view.end(), data.begin() + offset)) << offset;
  }
  EXPECT_THROW(window.View(48000, 1), std::logic_error) << "further back than the look-back";
  EXPECT_EQ(window.Room(49990, 100), 10);
  EXPECT_TRUE(window.SizeKnown());
  EXPECT_EQ(window.Size(), 50000);
  EXPECT_TRUE(window.View(50000, 1).empty());
}

TEST(StreamWindow, StopEndsTheInputWhereTheReadingCame) {
  NoDrain drain;
  TStreamWindow window(std::make_unique<test::MemorySource>(Counting(10000), 9, 100), drain, nullptr, 1024, 256);
  const std::size_t held = window.View(0, 300).size();
  window.Stop();
  EXPECT_EQ(window.Size(), static_cast<std::int64_t>(held));
  EXPECT_EQ(window.Room(0, 5000), static_cast<std::int64_t>(held));
}

// An input that never gives a byte, as a FIFO without its writer: the
// waits reach the host, which may end the search.
TEST(StreamWindow, WaitsLetTheHostStopTheSearch) {
  class Silent final : public platform::TSequentialInput {
   public:
    std::int64_t Read(void*, std::size_t, int) override { return NothingYet; }
    bool IsSameFile(const std::string&) const override { return false; }
  };
  class StoppingProgress final : public TSilentProgress {
   public:
    void Yield() override { ++Yields; }
    bool StopSearch() override { return Yields >= 3; }
    int Yields = 0;
  } progress;
  NoDrain drain;
  TYieldPacer waiting(progress, -1, true);
  TFileStream input(std::make_unique<TStreamWindow>(std::make_unique<Silent>(), drain,
                                                    [&waiting] { return waiting.Yield(); }));
  TFoundStreamList found;
  SearchStreams(input, found, progress);
  EXPECT_EQ(found.FoundCount(), 0);
  EXPECT_EQ(progress.Yields, 3);
  EXPECT_FALSE(input.SizeKnown());
}

}  // namespace
}  // namespace quillfen
