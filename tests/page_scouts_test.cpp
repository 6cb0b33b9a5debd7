#include "carving/search/page_scouts.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>

#include "carving/search/search.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::OggStream;
using Streams = std::vector<std::pair<std::int64_t, std::int64_t>>;

constexpr std::int64_t Chunk = TPageScouts::ChunkSize;

void Plant(Bytes& Input, std::int64_t At, const Bytes& What) {
  std::copy(What.begin(), What.end(), Input.begin() + At);
}

// Waits, 5 s at most (within the test's time-out, so that this message is
// what a fault shows), until the scouts are done with Chunks chunks.
void WaitForScouts(TPageScouts& Scouts, std::int64_t Chunks) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (Scouts.ChunksDone() < Chunks) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "waited 5 s for the scouts to be done with " << Chunks
                                                          << " chunks; done with " << Scouts.ChunksDone();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

TEST(PageScouts, ReportTheRealPagesOfEachChunkTheySearched) {
  // Six chunks, the last one short: pages across chunk borders, a chunk of
  // more pages than are kept, one that ends the input, and a capture
  // pattern and a page with a wrong checksum, which are no pages.
  const std::int64_t size = 5 * Chunk + 1000;
  const Bytes page = OggStream(1, 0x41);
  const auto pageSize = static_cast<std::int64_t>(page.size());
  Bytes forged = page;
  forged.back() ^= 1;
  Bytes input = Junk(static_cast<std::size_t>(size));
  for (const std::int64_t at : {std::int64_t{100}, Chunk - 2, Chunk + 400, 4 * Chunk - 1, size - pageSize}) {
    Plant(input, at, page);
  }
  Plant(input, 2 * Chunk + 1000, OggStream(static_cast<int>(TPageScouts::MostPages) + 1));
  Plant(input, 3 * Chunk + 100, forged);
  Plant(input, 4 * Chunk + 1000, test::FromText("OggS"));
  const test::TempFolder folder;
  test::WriteFile(folder / "input.bin", input);
  TFileStream stream(folder / "input.bin");
  if (!stream.TellsCached()) GTEST_SKIP() << "this system does not tell what it holds in its cache";

  struct Expected {
    std::int64_t Position;
    bool Known;
    std::int64_t PageStart;
    std::int64_t End;
  };
  const auto check = [](TPageScouts& Scouts, const std::vector<Expected>& Cases) {
    for (const Expected& expected : Cases) {
      const TPageScouts::TReport report = Scouts.Look(expected.Position);
      EXPECT_EQ(report.Known, expected.Known) << expected.Position;
      if (expected.Known) {
        EXPECT_EQ(report.PageStart, expected.PageStart) << expected.Position;
      }
      if (expected.End > 0) {
        EXPECT_EQ(report.End, expected.End) << expected.Position;
      }
    }
  };
  {
    TPageScouts scouts(stream, 0, size, 3);
    WaitForScouts(scouts, 6);
    check(scouts, {
                      {0, true, 100, Chunk},
                      {101, true, Chunk - 2, Chunk},
                      {Chunk - 1, true, -1, Chunk},
                      {Chunk, true, Chunk + 400, 2 * Chunk},
                      {2 * Chunk, false, -1, 3 * Chunk},  // left to the search
                      {3 * Chunk, true, 4 * Chunk - 1, 4 * Chunk},
                      {4 * Chunk, true, -1, 5 * Chunk},
                      {5 * Chunk, true, size - pageSize, size},
                      {size, false, -1, 0},
                  });
  }
  {
    // Chunks keep to the file's boundaries, and stop where the search does.
    TPageScouts scouts(stream, 101, size - 3, 2);
    WaitForScouts(scouts, 6);
    check(scouts, {
                      {101, true, Chunk - 2, Chunk},
                      {Chunk + 8, true, Chunk + 400, 2 * Chunk},
                      {5 * Chunk + 101, true, size - pageSize, size - 3},
                      {100, false, -1, 0},
                  });
  }
}

// A search with scouts finds what one without finds, in every chunk, the
// ones the system has not cached among them.
TEST(PageScouts, LeaveTheSearchsFindingsAsTheyAre) {
  const std::int64_t size = 5 * Chunk + 3000;
  Bytes input = Junk(static_cast<std::size_t>(size));
  // A page with a wrong checksum right before a real stream, and the same
  // forged page many times over, more capture patterns than a chunk keeps.
  Bytes forged = OggStream(1, 0x33);
  forged.back() ^= 1;
  const std::vector<std::pair<std::int64_t, Bytes>> placed = {
      {10, OggStream(2, 0x10)},
      {Chunk - 3000, OggStream(30, 0x11)},  // across a chunk's end
      {2 * Chunk - static_cast<std::int64_t>(forged.size()), Join({forged, OggStream(3, 0x12)})},
      {3 * Chunk + 500, OggStream(3, 0x13)},
      {5 * Chunk - 1, OggStream(4, 0x14)},
      {size - static_cast<std::int64_t>(OggStream(2, 0x15).size()), OggStream(2, 0x15)},
  };
  for (const auto& [at, bytes] : placed) Plant(input, at, bytes);
  for (std::int64_t i = 0; i < 100; ++i) Plant(input, 4 * Chunk + i * static_cast<std::int64_t>(forged.size()), forged);
  const Streams expected = {{10, static_cast<std::int64_t>(OggStream(2).size())},
              {Chunk - 3000, static_cast<std::int64_t>(OggStream(30).size())},
              {2 * Chunk, static_cast<std::int64_t>(OggStream(3).size())},
              {3 * Chunk + 500, static_cast<std::int64_t>(OggStream(3).size())},
              {5 * Chunk - 1, static_cast<std::int64_t>(OggStream(4).size())},
              {size - static_cast<std::int64_t>(OggStream(2).size()), static_cast<std::int64_t>(OggStream(2).size())}};
  const test::TempFolder folder;
  const std::string path = folder / "input.bin";
  test::WriteFile(path, input);

  struct Case {
    const char* Name;
    TSearchRange Range;
    bool EvictSome;
  };
  for (const Case& c : {Case{"the whole file", {}, false}, Case{"a range", {700, 5 * Chunk}, false},
                        Case{"chunks not cached", {}, true}}) {
    Streams wanted;
    for (const auto& stream : expected) {
      if (stream.first >= c.Range.From && (c.Range.To < 0 || stream.first < c.Range.To)) wanted.push_back(stream);
    }
    for (const std::size_t scouts : {0, 1, 3}) {
#ifndef _WIN32
      if (c.EvictSome) {
        // Clean pages the system drops when asked: the second and fourth chunk.
        const int file = open(path.c_str(), O_RDONLY);
        ASSERT_GE(file, 0);
        fdatasync(file);
        posix_fadvise(file, Chunk, Chunk, POSIX_FADV_DONTNEED);
        posix_fadvise(file, 3 * Chunk, Chunk, POSIX_FADV_DONTNEED);
        close(file);
      }
#endif
      TFileStream stream(path);
      TFoundStreamList found;
      TSilentProgress progress;
      SearchStreams(stream, found, progress, nullptr, c.Range, nullptr, scouts);
      Streams got;
      for (const TFoundStream* s = found.FoundHead; s != nullptr; s = s->Next) got.emplace_back(s->Start, s->Size);
      EXPECT_EQ(got, wanted) << c.Name << ", " << scouts << " scouts";
    }
  }
}

}  // namespace
}  // namespace quillfen
