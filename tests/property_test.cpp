// The engine against the plain model of what a stream is, on many random
// inputs made of real pages, damaged pages, forged headers and junk, with
// windows so small that patterns, headers and pages straddle their edges.
#include <gtest/gtest.h>

#include <random>

#include "carving/format/ogg_page.h"

#include "tests/support/engine_search.h"
#include "tests/support/memory_file.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/reference_model.h"

namespace quillfen {
namespace {

using test::Bytes;

// A page of one of three logical streams, with random flags and lacing.
Bytes RandomPage(std::mt19937& Random) {
  std::vector<std::uint8_t> lacing(Random() % 5);
  for (auto& value : lacing) value = static_cast<std::uint8_t>(Random() % 60);
  const auto flags = static_cast<std::uint8_t>(Random() % 8);
  return test::OggPage(flags, lacing, static_cast<std::uint8_t>(Random()), 1 + Random() % 3);
}

// Random pieces that matter to the search: runs of real pages, pages with a
// flipped bit, capture patterns and forged headers, zeros and noise, and an
// end cut off anywhere.
Bytes RandomInput(std::mt19937& Random) {
  Bytes input;
  const int pieces = static_cast<int>(Random() % 14);
  for (int i = 0; i < pieces; ++i) {
    Bytes piece;
    switch (Random() % 6) {
      case 0:
      case 1:
        piece = RandomPage(Random);
        break;
      case 2:
        piece = RandomPage(Random);
        piece[Random() % piece.size()] ^= static_cast<std::uint8_t>(1 << Random() % 8);
        break;
      case 3:
        piece = test::FromText((Random() % 2) ? "OggS" : "OggS\0\x02");
        break;
      case 4:
        piece.assign(Random() % 40, 0);
        break;
      default:
        piece.resize(Random() % 64);
        for (auto& value : piece) value = static_cast<std::uint8_t>(Random());
    }
    input.insert(input.end(), piece.begin(), piece.end());
  }
  if (!input.empty() && Random() % 3 == 0) input.resize(Random() % input.size());
  return input;
}

std::vector<TStreamPieces> Pieces(const std::vector<test::CarvedStream>& Streams) {
  std::vector<TStreamPieces> pieces;
  for (const test::CarvedStream& stream : Streams) pieces.push_back(stream.Pieces);
  return pieces;
}

TEST(Property, EngineMatchesTheModel) {
  std::mt19937 random(3533);
  int withStreams = 0;
  int withSeveral = 0;
  // One file for every round: making files is what costs most under wine.
  test::MemoryFile file;
  for (int round = 0; round < 3000; ++round) {
    const Bytes input = RandomInput(random);
    const test::ModelResult expected = test::ModelSearch(input);
    withStreams += !expected.Streams.empty();
    withSeveral += expected.Streams.size() > 1;
    const TInputAccess access = round % 2 == 0 ? iaRead : iaMapped;
    const std::size_t windowSize = access == iaRead ? 1 + random() % 40 : 4096;
    file.Hold(input);
    ASSERT_EQ(test::EngineSearchFile(file.Path(), windowSize, access).Streams, expected.Streams)
        << "round " << round << ", window " << windowSize << (access == iaRead ? ", read" : ", mapped");
    // Streams that lie each in one run come out of the rejoining as found.
    const std::size_t carveWindow = TFileStream::DefaultWindowSize;
    ASSERT_EQ(Pieces(test::CarveFile(file.Path(), input, carveWindow, iaMapped)),
              Pieces(test::CarveFile(file.Path(), input, carveWindow, iaMapped, false)))
        << "round " << round;
  }
  // The generator must reach streams, and inputs with several, or the
  // comparison proves little.
  EXPECT_GT(withStreams, 1500);
  EXPECT_GT(withSeveral, 500);
}

// An input read once, in pieces of random sizes, through a window of one
// largest page and a look-back of the same: the window lets go of bytes
// several times in each input, yet the same streams are found, and the
// bytes of each reach the drain whole, in order, once. (The search looks
// back past what the look-back keeps only by a fault, which throws.)
TEST(Property, ReadOnceMatchesTheModel) {
  // A forged header claims a page of any size, so the search may look back
  // as far as the largest page from where it looked last.
  constexpr std::size_t LargestView = ogg::MaxPageSize + 15;
  std::mt19937 random(1689);
  std::size_t streams = 0;
  for (int round = 0; round < 60; ++round) {
    Bytes input;
    while (input.size() < 3 * LargestView) {
      const Bytes part = RandomInput(random);
      input.insert(input.end(), part.begin(), part.end());
    }
    const test::ModelResult expected = test::ModelSearch(input);
    const test::ReadOnceSearch search = test::EngineSearchReadOnce(input, LargestView, LargestView, random());
    ASSERT_EQ(search.Found.Streams, expected.Streams) << "round " << round;
    std::vector<std::pair<std::int64_t, Bytes>> drained;
    for (const auto& [start, size] : expected.Streams) {
      drained.emplace_back(start, Bytes(input.begin() + start, input.begin() + start + size));
    }
    ASSERT_EQ(search.Drained, drained) << "round " << round;
    streams += expected.Streams.size();
  }
  EXPECT_GT(streams, 3000u);
}

}  // namespace
}  // namespace quillfen
