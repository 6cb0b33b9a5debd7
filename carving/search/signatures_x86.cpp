// The vector kernels, for processors the compiler targets as x86: SSE2,
// which every x86-64 processor has (and 32-bit builds require), and SSSE3
// and AVX2 where the processor has them. (AVX-512, 64 bytes a step, took a
// quarter longer than AVX2 on an AMD EPYC, which splits its vectors.)
//
// Per vector of bytes: the capture pattern by its first, second and last
// byte (SSSE3 and AVX2: by its first two, as the magic numbers); the five
// magic numbers by their first two bytes; and a zlib header by its two
// bytes read as one big-endian number that is a multiple of 31. SSE2 tells
// the multiples by their product with the inverse of 31 modulo 2^16, which
// is at most 65535 / 31 exactly for them; SSSE3 and AVX2, which look bytes
// up by their nibbles, by the flags byte's residue modulo 31.
#include <immintrin.h>

#include "carving/format/compressed_heads.h"
#include "carving/format/ogg_page.h"
#include "carving/search/signatures.h"

namespace quillfen {
namespace {

constexpr short InverseOf31 = 0x7BDF;  // 31 x 0x7BDF = 1 modulo 2^16
constexpr short MultiplesOf31Below = 65535 / compressed::ZlibCheckDivisor;
// A zlib header's first byte, masked so: deflate with any window (0-7).
constexpr char ZlibMethodMask = static_cast<char>(0x8F);

// How far ahead of the bytes compared the kernels ask for the bytes to come,
// as the capture-pattern kernel does.
constexpr int PrefetchAhead = 2048;

constexpr std::uint8_t CapturePattern[] = {'O', 'g', 'g', 'S'};

// The first byte of each magic number (the capture pattern's too) by its
// low and its high nibble, and the second byte the same way, one bit a
// magic number: a byte pair is a magic number's first two where all four
// tables agree on its bit.
struct TMagicTables {
  alignas(16) std::uint8_t FirstLow[16] = {};
  alignas(16) std::uint8_t FirstHigh[16] = {};
  alignas(16) std::uint8_t SecondLow[16] = {};
  alignas(16) std::uint8_t SecondHigh[16] = {};

  constexpr TMagicTables() {
    const std::uint8_t* magics[] = {compressed::ZipSignature,   compressed::GzipSignature, compressed::XzSignature,
                                    compressed::Bzip2Signature, compressed::ZstdSignature, CapturePattern};
    for (int bit = 0; bit < 6; ++bit) {
      const std::uint8_t first = magics[bit][0];
      const std::uint8_t second = magics[bit][1];
      const auto flag = static_cast<std::uint8_t>(1 << bit);
      FirstLow[first & 0x0F] |= flag;
      FirstHigh[first >> 4] |= flag;
      SecondLow[second & 0x0F] |= flag;
      SecondHigh[second >> 4] |= flag;
    }
  }
};

constexpr TMagicTables Magics;

// A zlib header's check by the nibbles of its two bytes: its flags byte is
// the residue, modulo 31, that its method byte asks for. FlagsHigh holds 16
// x the high nibble modulo 31, and a value that no residue matches where
// the nibble holds the preset dictionary's flag; Residue, by the method
// byte's high nibble (the window), the flags' residue that makes the two a
// multiple of 31, and none past the largest window.
struct TZlibTables {
  alignas(16) std::uint8_t FlagsHigh[16] = {};
  alignas(16) std::uint8_t Residue[16] = {};

  constexpr TZlibTables() {
    constexpr int divisor = compressed::ZlibCheckDivisor;
    for (int high = 0; high < 16; ++high) {
      const bool dictionary = ((high << 4) & compressed::ZlibDictionaryFlag) != 0;
      FlagsHigh[high] = static_cast<std::uint8_t>(dictionary ? 0x80 : 16 * high % divisor);
      const int method = high << 4 | compressed::ZlibDeflate;
      Residue[high] = static_cast<std::uint8_t>(high <= compressed::ZlibLargestWindow
                                                    ? (divisor - method * 256 % divisor) % divisor
                                                    : 0xFF);
    }
  }
};

constexpr TZlibTables Zlib;

// Checks the candidates whose bits are set in Mask, lowest offset first.
const std::uint8_t* FirstMatch(const std::uint8_t* Base, const std::uint8_t* End, std::uint64_t Mask) {
  for (; Mask != 0; Mask &= Mask - 1) {
    const std::uint8_t* candidate = Base + __builtin_ctzll(Mask);
    if (IsSignature(candidate, End)) return candidate;
  }
  return nullptr;
}

// Sixteen-bit lanes where the big-endian number of their two bytes is a
// multiple of 31, by SSE2's means.
__m128i MultiplesOf31Sse2(__m128i Bytes) {
  const __m128i swapped = _mm_or_si128(_mm_slli_epi16(Bytes, 8), _mm_srli_epi16(Bytes, 8));
  const __m128i product = _mm_mullo_epi16(swapped, _mm_set1_epi16(InverseOf31));
  return _mm_cmpeq_epi16(_mm_subs_epu16(product, _mm_set1_epi16(MultiplesOf31Below)), _mm_setzero_si128());
}

const std::uint8_t* FindSignatureSse2(const std::uint8_t* Begin, const std::uint8_t* End) {
  constexpr int Width = 16;
  const __m128i zero = _mm_setzero_si128();
  const std::uint8_t* p = Begin;
  for (; End - p >= Width + ogg::CapturePatternSize - 1; p += Width) {
    _mm_prefetch(reinterpret_cast<const char*>(p) + PrefetchAhead, _MM_HINT_T0);
    const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 1));
    const __m128i tail = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 3));
    const __m128i pattern = _mm_and_si128(_mm_and_si128(_mm_cmpeq_epi8(head, _mm_set1_epi8('O')),
                                                        _mm_cmpeq_epi8(tail, _mm_set1_epi8('S'))),
                                          _mm_cmpeq_epi8(next, _mm_set1_epi8('g')));
    __m128i magic = zero;
    const std::uint8_t* magics[] = {compressed::ZipSignature, compressed::GzipSignature, compressed::XzSignature,
                                    compressed::Bzip2Signature, compressed::ZstdSignature};
    for (const std::uint8_t* bytes : magics) {
      magic = _mm_or_si128(magic, _mm_and_si128(_mm_cmpeq_epi8(head, _mm_set1_epi8(static_cast<char>(bytes[0]))),
                                                _mm_cmpeq_epi8(next, _mm_set1_epi8(static_cast<char>(bytes[1])))));
    }
    const __m128i zlibBytes =
        _mm_and_si128(_mm_cmpeq_epi8(_mm_and_si128(head, _mm_set1_epi8(ZlibMethodMask)),
                                     _mm_set1_epi8(compressed::ZlibDeflate)),
                      _mm_cmpeq_epi8(_mm_and_si128(next, _mm_set1_epi8(compressed::ZlibDictionaryFlag)), zero));
    const unsigned even = static_cast<unsigned>(_mm_movemask_epi8(MultiplesOf31Sse2(head))) & 0x5555u;
    const unsigned odd = static_cast<unsigned>(_mm_movemask_epi8(MultiplesOf31Sse2(next))) & 0x5555u;
    const unsigned zlib = static_cast<unsigned>(_mm_movemask_epi8(zlibBytes)) & (even | odd << 1);
    const unsigned candidates =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(pattern, magic))) | zlib;
    if (candidates == 0) continue;
    if (const std::uint8_t* match = FirstMatch(p, End, candidates)) return match;
  }
  return FindSignatureScalar(p, End);
}

// SSSE3, which looks bytes up by their nibbles as AVX2 does, 16 at a time.
struct TSsse3Tables {
  __m128i Nibble, FirstLow, FirstHigh, SecondLow, SecondHigh, FlagsHigh, Residue, Divisor, Deflate;
};

__attribute__((target("ssse3"))) inline unsigned Ssse3Candidates(const std::uint8_t* P, const TSsse3Tables& T) {
  const __m128i head = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P));
  const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(P + 1));
  const __m128i headLow = _mm_and_si128(head, T.Nibble);
  const __m128i headHigh = _mm_and_si128(_mm_srli_epi16(head, 4), T.Nibble);
  const __m128i nextLow = _mm_and_si128(next, T.Nibble);
  const __m128i nextHigh = _mm_and_si128(_mm_srli_epi16(next, 4), T.Nibble);
  const __m128i magic =
      _mm_and_si128(_mm_and_si128(_mm_shuffle_epi8(T.FirstLow, headLow), _mm_shuffle_epi8(T.FirstHigh, headHigh)),
                    _mm_and_si128(_mm_shuffle_epi8(T.SecondLow, nextLow), _mm_shuffle_epi8(T.SecondHigh, nextHigh)));
  const __m128i sum = _mm_add_epi8(_mm_shuffle_epi8(T.FlagsHigh, nextHigh), nextLow);
  const __m128i flags = _mm_min_epu8(sum, _mm_sub_epi8(sum, T.Divisor));
  const __m128i zlib = _mm_and_si128(_mm_cmpeq_epi8(flags, _mm_shuffle_epi8(T.Residue, headHigh)),
                                     _mm_cmpeq_epi8(headLow, T.Deflate));
  return ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_or_si128(magic, zlib), _mm_setzero_si128()))) &
         0xFFFFu;
}

__attribute__((target("ssse3"))) const std::uint8_t* FindSignatureSsse3(const std::uint8_t* Begin,
                                                                       const std::uint8_t* End) {
  constexpr int Width = 16;
  const auto table = [](const std::uint8_t* Bytes) { return _mm_load_si128(reinterpret_cast<const __m128i*>(Bytes)); };
  const TSsse3Tables tables{_mm_set1_epi8(0x0F),
                            table(Magics.FirstLow),
                            table(Magics.FirstHigh),
                            table(Magics.SecondLow),
                            table(Magics.SecondHigh),
                            table(Zlib.FlagsHigh),
                            table(Zlib.Residue),
                            _mm_set1_epi8(compressed::ZlibCheckDivisor),
                            _mm_set1_epi8(compressed::ZlibDeflate)};
  const std::uint8_t* p = Begin;
  while (End - p >= Width + ogg::CapturePatternSize - 1) {
    unsigned candidates = 0;
    for (; End - p >= Width + ogg::CapturePatternSize - 1; p += Width) {
      _mm_prefetch(reinterpret_cast<const char*>(p) + PrefetchAhead, _MM_HINT_T0);
      candidates = Ssse3Candidates(p, tables);
      if (candidates != 0) break;
    }
    if (candidates == 0) break;
    if (const std::uint8_t* match = FirstMatch(p, End, candidates)) return match;
    p += Width;
  }
  return FindSignatureScalar(p, End);
}

__attribute__((target("avx2"))) __m256i Table(const std::uint8_t* Bytes) {
  return _mm256_broadcastsi128_si256(_mm_load_si128(reinterpret_cast<const __m128i*>(Bytes)));
}

// The candidates among the 32 bytes from P on, as a mask of their offsets.
// Inlined into a loop that calls nothing, so that the tables stay in the
// vector registers.
struct TAvx2Tables {
  __m256i Nibble, FirstLow, FirstHigh, SecondLow, SecondHigh, FlagsHigh, Residue, Divisor, Deflate;
};

__attribute__((target("avx2"))) inline unsigned Avx2Candidates(const std::uint8_t* P, const TAvx2Tables& T) {
  const __m256i head = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P));
  const __m256i next = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(P + 1));
  const __m256i headLow = _mm256_and_si256(head, T.Nibble);
  const __m256i headHigh = _mm256_and_si256(_mm256_srli_epi16(head, 4), T.Nibble);
  const __m256i nextLow = _mm256_and_si256(next, T.Nibble);
  const __m256i nextHigh = _mm256_and_si256(_mm256_srli_epi16(next, 4), T.Nibble);
  const __m256i magic = _mm256_and_si256(
      _mm256_and_si256(_mm256_shuffle_epi8(T.FirstLow, headLow), _mm256_shuffle_epi8(T.FirstHigh, headHigh)),
      _mm256_and_si256(_mm256_shuffle_epi8(T.SecondLow, nextLow), _mm256_shuffle_epi8(T.SecondHigh, nextHigh)));
  // The flags byte modulo 31, from its nibbles: 16 x high modulo 31 plus
  // low, less 31 where that is more.
  const __m256i sum = _mm256_add_epi8(_mm256_shuffle_epi8(T.FlagsHigh, nextHigh), nextLow);
  const __m256i flags = _mm256_min_epu8(sum, _mm256_sub_epi8(sum, T.Divisor));
  const __m256i zlib = _mm256_and_si256(_mm256_cmpeq_epi8(flags, _mm256_shuffle_epi8(T.Residue, headHigh)),
                                        _mm256_cmpeq_epi8(headLow, T.Deflate));
  return ~static_cast<unsigned>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(_mm256_or_si256(magic, zlib), _mm256_setzero_si256())));
}

__attribute__((target("avx2"))) const std::uint8_t* FindSignatureAvx2(const std::uint8_t* Begin,
                                                                     const std::uint8_t* End) {
  constexpr int Width = 32;
  const TAvx2Tables tables{_mm256_set1_epi8(0x0F),
                           Table(Magics.FirstLow),
                           Table(Magics.FirstHigh),
                           Table(Magics.SecondLow),
                           Table(Magics.SecondHigh),
                           Table(Zlib.FlagsHigh),
                           Table(Zlib.Residue),
                           _mm256_set1_epi8(compressed::ZlibCheckDivisor),
                           _mm256_set1_epi8(compressed::ZlibDeflate)};
  const std::uint8_t* p = Begin;
  while (End - p >= Width + ogg::CapturePatternSize - 1) {
    unsigned candidates = 0;
    for (; End - p >= Width + ogg::CapturePatternSize - 1; p += Width) {
      _mm_prefetch(reinterpret_cast<const char*>(p) + PrefetchAhead, _MM_HINT_T0);
      candidates = Avx2Candidates(p, tables);
      if (candidates != 0) break;
    }
    if (candidates == 0) break;
    if (const std::uint8_t* match = FirstMatch(p, End, candidates)) return match;
    p += Width;
  }
  return FindSignatureSse2(p, End);
}

bool ProcessorHasSsse3() {
  __builtin_cpu_init();  // may run before the runtime has set the processor model up
  return __builtin_cpu_supports("ssse3");
}

bool ProcessorHasAvx2() {
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2");
}

}  // namespace

std::vector<TSignatureKernel> SignatureKernels() {
  std::vector<TSignatureKernel> kernels = {{"scalar", FindSignatureScalar}, {"SSE2", FindSignatureSse2}};
  if (ProcessorHasSsse3()) kernels.push_back({"SSSE3", FindSignatureSsse3});
  if (ProcessorHasAvx2()) kernels.push_back({"AVX2", FindSignatureAvx2});
  return kernels;
}

}  // namespace quillfen
