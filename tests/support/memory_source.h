// Bytes given to the engine as an input read once, the way a pipe gives
// them: in pieces of random sizes, with now and then nothing for a while.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>

#include "carving/platform/sequential_input.h"
#include "tests/support/ogg_builder.h"

namespace quillfen::test {

class MemorySource final : public platform::TSequentialInput {
 public:
  MemorySource(Bytes Data, std::uint32_t Seed, std::size_t LargestPiece = 4096)
      : Data(std::move(Data)), Random(Seed), LargestPiece(LargestPiece) {}

  std::int64_t Read(void* Buffer, std::size_t Count, int) override {
    if (Random() % 8 == 0) {
      ++Waits;
      return NothingYet;
    }
    const std::size_t piece = std::min({Count, Data.size() - Given, 1 + Random() % LargestPiece});
    std::memcpy(Buffer, Data.data() + Given, piece);
    Given += piece;
    return static_cast<std::int64_t>(piece);
  }

  bool IsSameFile(const std::string&) const override { return false; }

  // The bytes handed out so far, and the reads that gave nothing.
  std::size_t Given = 0;
  int Waits = 0;

 private:
  const Bytes Data;
  std::mt19937 Random;
  const std::size_t LargestPiece;
};

}  // namespace quillfen::test
