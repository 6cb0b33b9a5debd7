// The engine against the plain byte-by-byte model, on many random inputs,
// with blocks so small that patterns, headers and segment tables straddle
// block boundaries.
#include <gtest/gtest.h>

#include <random>

#include "support/engine_search.h"
#include "support/ogg_builder.h"
#include "support/reference_model.h"

namespace quillfen {
namespace {

using test::Bytes;

// Random pieces that matter to the search: pages with random flags and
// lacing, runs of capture patterns and their near misses, plain noise, and
// an end cut off anywhere.
Bytes RandomInput(std::mt19937& Random) {
  Bytes input;
  const int pieces = static_cast<int>(Random() % 12);
  for (int i = 0; i < pieces; ++i) {
    Bytes piece;
    switch (Random() % 4) {
      case 0: {
        std::vector<std::uint8_t> lacing(Random() % 6);
        for (auto& value : lacing) value = static_cast<std::uint8_t>(Random() % 40);
        piece = test::OggPage(static_cast<std::uint8_t>(Random() % 8), lacing, 'O');
        break;
      }
      case 1:
        piece = test::FromText((Random() % 2) ? "OggS" : "OggOggSS");
        break;
      case 2:
        piece.resize(Random() % 64);
        for (auto& value : piece) value = static_cast<std::uint8_t>(Random());
        break;
      default:
        piece = test::Junk(Random() % 50);
    }
    input.insert(input.end(), piece.begin(), piece.end());
  }
  if (!input.empty() && Random() % 3 == 0) input.resize(Random() % input.size());
  return input;
}

TEST(Property, EngineMatchesTheByteByByteModel) {
  std::mt19937 random(3533);
  int withStreams = 0;
  int withReadErrors = 0;
  for (int round = 0; round < 3000; ++round) {
    const Bytes input = RandomInput(random);
    const test::ModelResult expected = test::ModelSearch(input);
    withStreams += !expected.Streams.empty();
    withReadErrors += expected.ReadError;
    const std::size_t blockSize = 1 + random() % 40;
    const test::ModelResult actual = test::EngineSearch(input, blockSize);
    ASSERT_EQ(actual.Streams, expected.Streams) << "round " << round << ", block size " << blockSize;
    ASSERT_EQ(actual.ReadError, expected.ReadError) << "round " << round << ", block size " << blockSize;
  }
  // The generator must reach both kinds of ending, or the comparison proves little.
  EXPECT_GT(withStreams, 500);
  EXPECT_GT(withReadErrors, 100);
}

}  // namespace
}  // namespace quillfen
