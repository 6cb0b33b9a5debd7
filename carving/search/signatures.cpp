/*
 * Tells where a capture pattern or compressed data may start: a table of first bytes rules
 * positions out cheaply, and the full check runs only on those left.
 */
#include "carving/search/signatures.h"

#include <array>
#include <cstring>

#include "carving/format/compressed_heads.h"
#include "carving/format/ogg_page.h"

namespace quillfen {
namespace {

// The bytes a signature can start with: 'O', the first bytes of the magic
// numbers, and a zlib header's first byte (deflate, any window).
constexpr std::array<bool, 256> FirstBytes = [] {
  std::array<bool, 256> first{};
  first['O'] = true;
  for (const std::uint8_t byte : {compressed::ZipSignature[0], compressed::GzipSignature[0],
                                  compressed::XzSignature[0], compressed::Bzip2Signature[0],
                                  compressed::ZstdSignature[0]}) {
    first[byte] = true;
  }
  for (int window = 0; window <= compressed::ZlibLargestWindow; ++window) {
    // The window goes in the high four bits, the method in the low four: window 7 with method 8
    // gives 0x78.
    first[window << 4 | compressed::ZlibDeflate] = true;
  }
  return first;
}();

// Needs a non-empty list with the fastest kernel last.
const TSignatureFinder ChosenFinder = SignatureKernels().back().Find;

}  // namespace

// Compares four bytes without looking at End, so the caller must leave that many.
bool IsSignature(const std::uint8_t* At, const std::uint8_t* End) {
  if (std::memcmp(At, ogg::CapturePatternText, ogg::CapturePatternSize) == 0) return true;
  return compressed::MayStartContainer(At, End);
}

const std::uint8_t* FindSignatureScalar(const std::uint8_t* Begin, const std::uint8_t* End) {
  // Of ten bytes, the last start tried is offset 6; fewer than four give End at once.
  for (const std::uint8_t* p = Begin; End - p >= ogg::CapturePatternSize; ++p) {
    if (FirstBytes[*p] && IsSignature(p, End)) return p;
  }
  return End;
}

const std::uint8_t* FindSignature(const std::uint8_t* Begin, const std::uint8_t* End) {
  return ChosenFinder(Begin, End);
}

}  // namespace quillfen
