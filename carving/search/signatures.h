// Finds where the search has something to look at: a capture pattern "OggS",
// or the start of compressed data that may hold Ogg streams (a zip entry, a
// gzip member, a zlib, xz, bzip2 or Zstandard stream: compressed_heads.h).
// The vector kernels compare the first bytes of every signature across a
// whole vector at once, a zlib header's check by a multiplication, and look
// at the few candidates left one by one. They exist where the compiler
// targets x86 (signatures_x86.cpp); elsewhere the scalar search runs alone
// (signatures_generic.cpp).
#pragma once

#include <cstdint>
#include <vector>

namespace quillfen {

// Each returns the first position in [Begin, End) that leaves four bytes
// before End and starts "OggS" or bytes that MayStartContainer takes, or
// End when there is none. A container's look goes no further than End.
using TSignatureFinder = const std::uint8_t* (*)(const std::uint8_t* Begin, const std::uint8_t* End);

const std::uint8_t* FindSignatureScalar(const std::uint8_t* Begin, const std::uint8_t* End);

// Whether the bytes from At on, up to End, start a capture pattern or may
// start a container: what each kernel's candidates are held to.
bool IsSignature(const std::uint8_t* At, const std::uint8_t* End);

struct TSignatureKernel {
  const char* Name;  // "scalar", "SSE2", "SSSE3", "AVX2"
  TSignatureFinder Find;
};

// The kernels this processor runs, the scalar one first and the fastest last.
std::vector<TSignatureKernel> SignatureKernels();

// The fastest kernel this processor runs, chosen once at start-up.
const std::uint8_t* FindSignature(const std::uint8_t* Begin, const std::uint8_t* End);

}  // namespace quillfen
