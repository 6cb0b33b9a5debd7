/*
 * Searches byte by byte, which also serves the vector kernels for their last bytes, and sends
 * general callers to the last kernel listed.
 */
#include "carving/search/capture_pattern.h"

#include <cstring>

#include "carving/format/ogg_page.h"

namespace quillfen {

const std::uint8_t* FindCapturePatternScalar(const std::uint8_t* Begin, const std::uint8_t* End) {
  // A range shorter than the pattern, even an empty one, gives End without a read.
  for (const std::uint8_t* p = Begin; End - p >= ogg::CapturePatternSize; ++p) {
    if (std::memcmp(p, ogg::CapturePatternText, ogg::CapturePatternSize) == 0) return p;
  }
  return End;
}

namespace {
// Set during static initialization; another file's static initializer that searches may find it
// still null.
const TPatternFinder ChosenFinder = PatternKernels().back().Find;
}  // namespace

const std::uint8_t* FindCapturePattern(const std::uint8_t* Begin, const std::uint8_t* End) {
  return ChosenFinder(Begin, End);
}

}  // namespace quillfen
