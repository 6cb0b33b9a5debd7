// The arithmetic that the page checksum's kernels share: powers of x and
// products of checksums, modulo the generator polynomial. Private to the
// checksum's sources (page_checksum.cpp and one source per processor
// family).
#pragma once

#include <cstdint>

#include "carving/format/page_checksum.h"

namespace quillfen {

// x^Power mod the generator, as the 32 coefficients below x^32.
constexpr std::uint32_t PowerOfX(int Power) {
  std::uint32_t value = 1;
  for (int i = 0; i < Power; ++i) value = (value << 1) ^ ((value & 0x80000000u) != 0 ? ChecksumPolynomial : 0);
  return value;
}

// The 64 coefficients of a product reduced below x^32: the high half stands
// for High times x^32, which is the checksum of its four bytes.
std::uint32_t ReduceProduct(std::uint32_t High, std::uint32_t Low);

// A times B mod the generator.
using TMultiplier = std::uint32_t (*)(std::uint32_t A, std::uint32_t B);

// Bit by bit; runs anywhere.
std::uint32_t MultiplyPlain(std::uint32_t A, std::uint32_t B);

// The fastest multiplication this processor runs, for ShiftChecksum.
TMultiplier FastestMultiplier();

}  // namespace quillfen
