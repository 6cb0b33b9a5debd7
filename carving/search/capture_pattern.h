// Finds the capture pattern "OggS" in memory. The vector kernels compare the
// pattern's first and last byte across a whole vector at once and check the
// middle two bytes only for the few candidates that pass.
#pragma once

#include <cstdint>

namespace quillfen {

// Each returns the first byte of the first "OggS" lying wholly inside
// [Begin, End), or End when there is none.
using TPatternFinder = const std::uint8_t* (*)(const std::uint8_t* Begin, const std::uint8_t* End);

const std::uint8_t* FindCapturePatternScalar(const std::uint8_t* Begin, const std::uint8_t* End);
const std::uint8_t* FindCapturePatternSse2(const std::uint8_t* Begin, const std::uint8_t* End);
// Only on processors with AVX2.
const std::uint8_t* FindCapturePatternAvx2(const std::uint8_t* Begin, const std::uint8_t* End);

// The fastest kernel this processor runs, chosen once at start-up.
const std::uint8_t* FindCapturePattern(const std::uint8_t* Begin, const std::uint8_t* End);

bool ProcessorHasAvx2();

}  // namespace quillfen
