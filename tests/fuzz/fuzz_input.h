// How both fuzz targets read the fuzzer's bytes: the first byte picks how
// the input is held, the rest is the input file.
#pragma once

#include <cstddef>
#include <cstdint>

#include "carving/input/file_stream.h"
#include "tests/support/ogg_builder.h"

namespace quillfen::test {

struct FuzzInput {
  TInputAccess Access = iaMapped;
  std::size_t WindowSize = TFileStream::DefaultWindowSize;
  // Whether a run rejoins fragmented streams: an odd first byte turns it off.
  bool Rejoin = true;
  Bytes Data;
};

// The first byte picks how the input is held: read or mapped, whether a run
// rejoins fragments, and now and then (where TinyWindows) through small
// windows, so that capture patterns,
// headers and pages straddle their edges: read windows of 16 to 256 bytes,
// mapped ones of a page. Each window costs the system a call, so a target
// that fuzzes more than the search leaves them out.
inline FuzzInput SplitFuzzInput(const std::uint8_t* Data, std::size_t Size, bool TinyWindows) {
  FuzzInput input;
  if (Size == 0) return input;
  const std::uint8_t pick = Data[0];
  if (pick < 0x10 && TinyWindows) input.WindowSize = 16 + pick * 16;
  if (pick < 0x08 || (pick >= 0x10 && pick < 0x80)) input.Access = iaRead;
  input.Rejoin = (pick & 0x01) == 0;
  input.Data.assign(Data + 1, Data + Size);
  return input;
}

}  // namespace quillfen::test
