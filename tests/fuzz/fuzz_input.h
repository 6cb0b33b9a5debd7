// How both fuzz targets read the fuzzer's bytes: the first byte picks how
// the input is held (read through tiny windows, or mapped), the rest is the
// input file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "file_stream.h"
#include "support/ogg_builder.h"

namespace quillfen::test {

struct FuzzInput {
  TInputAccess Access = iaMapped;
  std::size_t WindowSize = TFileStream::DefaultWindowSize;
  Bytes Data;
};

// Now and then tiny windows, read or mapped, so that capture patterns,
// headers and pages straddle their edges (each window costs the system a
// call, so not often); else whole windows, read or mapped.
inline FuzzInput SplitFuzzInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzInput input;
  if (Size == 0) return input;
  const std::uint8_t pick = Data[0];
  if (pick < 0x10) input.WindowSize = 1 + pick * 3;
  if (pick < 0x08 || (pick >= 0x10 && pick < 0x80)) input.Access = iaRead;
  input.Data.assign(Data + 1, Data + Size);
  return input;
}

}  // namespace quillfen::test
