// Finds the capture pattern "OggS" in memory. The vector kernels compare the
// pattern's first and last byte across a whole vector at once and check the
// middle two bytes only for the few candidates that pass. They exist where
// the compiler targets x86 (capture_pattern_x86.cpp); elsewhere the scalar
// search runs alone (capture_pattern_generic.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace quillfen {

// Each returns the first byte of the first "OggS" lying wholly inside
// [Begin, End), or End when there is none.
using TPatternFinder = const std::uint8_t* (*)(const std::uint8_t* Begin, const std::uint8_t* End);

const std::uint8_t* FindCapturePatternScalar(const std::uint8_t* Begin, const std::uint8_t* End);

struct TPatternKernel {
  const char* Name;  // "scalar", "SSE2", "AVX2"
  TPatternFinder Find;
};

// The kernels this processor runs, the scalar one first and the fastest last.
std::vector<TPatternKernel> PatternKernels();

// The fastest kernel this processor runs, chosen once at start-up.
const std::uint8_t* FindCapturePattern(const std::uint8_t* Begin, const std::uint8_t* End);

}  // namespace quillfen
