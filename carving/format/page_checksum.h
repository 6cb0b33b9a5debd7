// The Ogg page checksum (RFC 3533): a CRC-32 with the generator polynomial
// 0x04C11DB7, initial value 0, no reflection and no final XOR, computed over
// the whole page with its own 4 checksum bytes taken as zero.
//
// A checksum value C of bytes M is continued over further bytes D as if
// M and D were one run: UpdateChecksum(C, D) is the checksum of M followed
// by D. The checksum is linear, so that the checksum of a range can be had
// from running values at its two ends (ShiftChecksum).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace quillfen {

inline constexpr std::uint32_t ChecksumPolynomial = 0x04C11DB7;

using TChecksumUpdater = std::uint32_t (*)(std::uint32_t Checksum, const std::uint8_t* Data, std::size_t Size);

// Eight table lookups for eight bytes at a time; runs anywhere.
std::uint32_t UpdateChecksumTable(std::uint32_t Checksum, const std::uint8_t* Data, std::size_t Size);

// The same for Count bytes, below 8, of the 8 bytes at Data, all of which
// must be readable: eight lookups, each on its own, and no branch on Count.
std::uint32_t UpdateChecksumBelow8(std::uint32_t Checksum, const std::uint8_t* Data, std::size_t Count);

struct TChecksumKernel {
  const char* Name;  // "table", "CLMUL", "VPCLMUL"
  TChecksumUpdater Update;
};

// The kernels this processor runs, the table one first and the fastest
// last. Where the compiler targets x86 (page_checksum_x86.cpp) these add
// folding with carry-less multiplication, 64 bytes at a time with PCLMULQDQ
// and SSSE3, and 256 with AVX-512 (F, BW) and VPCLMULQDQ; elsewhere the
// table runs alone (page_checksum_generic.cpp).
std::vector<TChecksumKernel> ChecksumKernels();

// The fastest of ChecksumKernels, chosen once at start-up.
std::uint32_t UpdateChecksum(std::uint32_t Checksum, const std::uint8_t* Data, std::size_t Size);

// The checksum of M followed by ZeroBytes zero bytes, given Checksum of M.
std::uint32_t ShiftChecksum(std::uint32_t Checksum, std::uint64_t ZeroBytes);
// ShiftChecksum in two steps, for shifting many checksums by one count:
// the factor for ZeroBytes once, then one multiplication for each.
std::uint32_t ShiftFactor(std::uint64_t ZeroBytes);
std::uint32_t ShiftByFactor(std::uint32_t Checksum, std::uint32_t Factor);
// The inverse: the C for which ShiftChecksum(C, ZeroBytes) is Checksum.
std::uint32_t UnshiftChecksum(std::uint32_t Checksum, std::uint64_t ZeroBytes);

}  // namespace quillfen
