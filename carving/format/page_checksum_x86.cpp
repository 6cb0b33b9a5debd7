// The checksum's kernels for processors the compiler targets as x86:
// folding with carry-less multiplication where the processor has it.
#include <immintrin.h>

#include "carving/format/checksum_arithmetic.h"
#include "carving/format/page_checksum.h"

namespace quillfen {
namespace {

// floor(x^64 / generator), for reducing a product without tables: long
// division one quotient bit at a time from x^32 down, Top holding the 33
// coefficients of the remainder that the next step looks at.
constexpr std::uint64_t BarrettQuotient() {
  std::uint64_t quotient = 0;
  std::uint64_t top = std::uint64_t{1} << 32;
  for (int bit = 32; bit >= 0; --bit) {
    if (((top >> 32) & 1) != 0) {
      quotient |= std::uint64_t{1} << bit;
      top ^= (std::uint64_t{1} << 32) | ChecksumPolynomial;
    }
    top <<= 1;
  }
  return quotient;
}

// Three carry-less multiplications and no table: the product, then its high
// half reduced (Barrett), so that a scan streaming data through the cache
// does not evict what a multiplication needs.
__attribute__((target("pclmul,sse2"))) std::uint32_t MultiplyClmul(std::uint32_t A, std::uint32_t B) {
  constexpr std::uint64_t quotient = BarrettQuotient();
  const __m128i product = _mm_clmulepi64_si128(_mm_cvtsi32_si128(static_cast<int>(A)),
                                               _mm_cvtsi32_si128(static_cast<int>(B)), 0x00);
  const __m128i estimate =
      _mm_clmulepi64_si128(_mm_srli_epi64(product, 32), _mm_set_epi64x(0, static_cast<long long>(quotient)), 0x00);
  const __m128i correction = _mm_clmulepi64_si128(_mm_srli_epi64(estimate, 32),
                                                  _mm_cvtsi32_si128(static_cast<int>(ChecksumPolynomial)), 0x00);
  return static_cast<std::uint32_t>(_mm_cvtsi128_si32(product)) ^
         static_cast<std::uint32_t>(_mm_cvtsi128_si32(correction));
}

// The bytes are loaded reversed, so that bit i of a 128-bit lane is the
// coefficient of x^i and the first byte's top bit the highest one.
__attribute__((target("pclmul,ssse3"))) __m128i LoadReversed(const std::uint8_t* Data) {
  const __m128i reverse = _mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0);
  return _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Data)), reverse);
}

// Lane times x^Distance, folded below 96 bits and added to Next. Constants
// holds x^(Distance + 64) in its high half and x^Distance in its low half,
// both reduced (see FoldConstants).
__attribute__((target("pclmul,ssse3"))) __m128i Fold(__m128i Lane, __m128i Constants, __m128i Next) {
  return _mm_xor_si128(_mm_xor_si128(_mm_clmulepi64_si128(Lane, Constants, 0x11),
                                     _mm_clmulepi64_si128(Lane, Constants, 0x00)),
                       Next);
}

// The powers the folds and the reduction multiply by, worked out when compiling.
constexpr std::uint32_t X64 = PowerOfX(64);
constexpr std::uint32_t X96 = PowerOfX(96);
constexpr std::uint32_t X128 = PowerOfX(128);
constexpr std::uint32_t X192 = PowerOfX(192);
constexpr std::uint32_t X512 = PowerOfX(512);
constexpr std::uint32_t X576 = PowerOfX(576);

__attribute__((target("pclmul,ssse3"))) __m128i FoldConstants(std::uint32_t High, std::uint32_t Low) {
  return _mm_set_epi32(0, static_cast<int>(High), 0, static_cast<int>(Low));
}

// Lane times x^32, reduced: the checksum of the bytes folded into Lane.
__attribute__((target("pclmul,ssse3"))) std::uint32_t Reduce(__m128i Lane) {
  const __m128i powers = _mm_set_epi32(0, static_cast<int>(X64), 0, static_cast<int>(X96));
  // High half times x^96, plus the low half times x^32: below x^96.
  __m128i value = _mm_clmulepi64_si128(Lane, powers, 0x01);
  value = _mm_xor_si128(value, _mm_slli_si128(_mm_move_epi64(Lane), 4));
  // Bits 64 to 95 times x^64, plus bits 0 to 63: below x^64.
  value = _mm_xor_si128(_mm_clmulepi64_si128(_mm_srli_si128(value, 8), powers, 0x10), _mm_move_epi64(value));
  return ReduceProduct(static_cast<std::uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(value, 4))),
                       static_cast<std::uint32_t>(_mm_cvtsi128_si32(value)));
}

__attribute__((target("pclmul,ssse3"))) std::uint32_t UpdateChecksumClmul(std::uint32_t Checksum,
                                                                        const std::uint8_t* Data, std::size_t Size) {
  if (Size < 64) return UpdateChecksumTable(Checksum, Data, Size);
  // Four lanes, folded independently, so that their multiplications overlap.
  __m128i lane0 = LoadReversed(Data);
  __m128i lane1 = LoadReversed(Data + 16);
  __m128i lane2 = LoadReversed(Data + 32);
  __m128i lane3 = LoadReversed(Data + 48);
  // The running value stands for the bytes before, so it adds to the top
  // coefficients of what follows.
  lane0 = _mm_xor_si128(lane0, _mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(Checksum)), 12));
  Data += 64;
  Size -= 64;
  const __m128i across64 = FoldConstants(X576, X512);
  for (; Size >= 64; Data += 64, Size -= 64) {
    lane0 = Fold(lane0, across64, LoadReversed(Data));
    lane1 = Fold(lane1, across64, LoadReversed(Data + 16));
    lane2 = Fold(lane2, across64, LoadReversed(Data + 32));
    lane3 = Fold(lane3, across64, LoadReversed(Data + 48));
  }
  const __m128i across16 = FoldConstants(X192, X128);
  __m128i lane = Fold(Fold(Fold(lane0, across16, lane1), across16, lane2), across16, lane3);
  for (; Size >= 16; Data += 16, Size -= 16) lane = Fold(lane, across16, LoadReversed(Data));
  return UpdateChecksumTable(Reduce(lane), Data, Size);
}

// GCC 12 takes the parts its own AVX-512 intrinsics leave undefined for
// uninitialised values, and would warn about each.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif

constexpr std::uint32_t X2048 = PowerOfX(2048);
constexpr std::uint32_t X2112 = PowerOfX(2048 + 64);

__attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3"))) __m512i LoadReversed512(const std::uint8_t* Data) {
  const __m512i reverse = _mm512_broadcast_i32x4(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  return _mm512_shuffle_epi8(_mm512_loadu_si512(Data), reverse);
}

// Fold on four lanes of 128 bits at once.
__attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3"))) __m512i Fold512(__m512i Lanes, __m512i Constants,
                                                                                 __m512i Next) {
  return _mm512_ternarylogic_epi64(_mm512_clmulepi64_epi128(Lanes, Constants, 0x11),
                                   _mm512_clmulepi64_epi128(Lanes, Constants, 0x00), Next, 0x96);
}

__attribute__((target("avx512f,avx512bw,vpclmulqdq,pclmul,ssse3"))) std::uint32_t UpdateChecksumVpclmul(
    std::uint32_t Checksum, const std::uint8_t* Data, std::size_t Size) {
  if (Size < 256) return UpdateChecksumClmul(Checksum, Data, Size);
  // Sixteen lanes of 128 bits in four registers.
  __m512i lanes0 = LoadReversed512(Data);
  __m512i lanes1 = LoadReversed512(Data + 64);
  __m512i lanes2 = LoadReversed512(Data + 128);
  __m512i lanes3 = LoadReversed512(Data + 192);
  lanes0 = _mm512_xor_si512(
      lanes0, _mm512_zextsi128_si512(_mm_slli_si128(_mm_cvtsi32_si128(static_cast<int>(Checksum)), 12)));
  Data += 256;
  Size -= 256;
  const __m512i across256 = _mm512_broadcast_i32x4(FoldConstants(X2112, X2048));
  for (; Size >= 256; Data += 256, Size -= 256) {
    // Pages are read from the mapped input, whose bytes arrive faster asked
    // for ahead than waited on.
    _mm_prefetch(reinterpret_cast<const char*>(Data) + 2048, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(Data) + 2048 + 64, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(Data) + 2048 + 128, _MM_HINT_T0);
    _mm_prefetch(reinterpret_cast<const char*>(Data) + 2048 + 192, _MM_HINT_T0);
    lanes0 = Fold512(lanes0, across256, LoadReversed512(Data));
    lanes1 = Fold512(lanes1, across256, LoadReversed512(Data + 64));
    lanes2 = Fold512(lanes2, across256, LoadReversed512(Data + 128));
    lanes3 = Fold512(lanes3, across256, LoadReversed512(Data + 192));
  }
  const __m512i across64 = _mm512_broadcast_i32x4(FoldConstants(X576, X512));
  const __m512i lanes = Fold512(Fold512(Fold512(lanes0, across64, lanes1), across64, lanes2), across64, lanes3);
  const __m128i across16 = FoldConstants(X192, X128);
  __m128i lane = Fold(Fold(Fold(_mm512_extracti32x4_epi32(lanes, 0), across16, _mm512_extracti32x4_epi32(lanes, 1)),
                           across16, _mm512_extracti32x4_epi32(lanes, 2)),
                      across16, _mm512_extracti32x4_epi32(lanes, 3));
  for (; Size >= 16; Data += 16, Size -= 16) lane = Fold(lane, across16, LoadReversed(Data));
  return UpdateChecksumTable(Reduce(lane), Data, Size);
}

#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

bool ProcessorHasClmul() {
  __builtin_cpu_init();  // may run before the runtime has set the processor model up
  return __builtin_cpu_supports("pclmul") && __builtin_cpu_supports("ssse3");
}

bool ProcessorHasVpclmul() {
  __builtin_cpu_init();
  return ProcessorHasClmul() && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
         __builtin_cpu_supports("vpclmulqdq");
}

}  // namespace

std::vector<TChecksumKernel> ChecksumKernels() {
  std::vector<TChecksumKernel> kernels = {{"table", UpdateChecksumTable}};
  if (ProcessorHasClmul()) kernels.push_back({"CLMUL", UpdateChecksumClmul});
  if (ProcessorHasVpclmul()) kernels.push_back({"VPCLMUL", UpdateChecksumVpclmul});
  return kernels;
}

TMultiplier FastestMultiplier() { return ProcessorHasClmul() ? MultiplyClmul : MultiplyPlain; }

}  // namespace quillfen
