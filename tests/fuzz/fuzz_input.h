// How both fuzz targets read the fuzzer's bytes: the first byte picks the
// input stream's block size, the rest is the input file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_stream.h"
#include "support/ogg_builder.h"

namespace quillfen::test {

struct FuzzInput {
  std::size_t BlockSize = TFileStream::DefaultBlockSize;
  Bytes Data;
};

// Mostly tiny blocks, so that capture patterns, headers and segment tables
// straddle block boundaries; now and then the run's own block size.
inline FuzzInput SplitFuzzInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzInput input;
  if (Size == 0) return input;
  if (Data[0] < 0xF0) input.BlockSize = 1 + Data[0] % 48;
  input.Data.assign(Data + 1, Data + Size);
  return input;
}

}  // namespace quillfen::test
