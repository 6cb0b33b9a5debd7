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
// call, so not always); else the run's own windows.
inline FuzzInput SplitFuzzInput(const std::uint8_t* Data, std::size_t Size) {
  FuzzInput input;
  if (Size == 0) return input;
  if (Data[0] < 0x40) {
    input.Access = Data[0] < 0x20 ? iaRead : iaMapped;
    input.WindowSize = 1 + Data[0] % 48;
  }
  input.Data.assign(Data + 1, Data + Size);
  return input;
}

}  // namespace quillfen::test
