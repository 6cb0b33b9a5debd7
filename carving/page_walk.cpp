/*
 * Finds a stream's end by hopping from page to page on the lengths each header gives. All steps
 * are relative to Input's position, so SkipPage must consume exactly one page.
 */
#include "page_walk.h"

#include <array>
#include <numeric>

#include "ogg_page.h"

namespace quillfen {
namespace {

std::uint8_t ReadByte(TFileStream& Input) {
  std::uint8_t value = 0;
  Input.ReadBuffer(&value, 1);
  return value;
}

// Steps over the page at the position; returns its header type flags.
std::uint8_t SkipPage(TFileStream& Input) {
  Input.Seek(ogg::FlagsOffset, TSeekOrigin::soFromCurrent);
  const std::uint8_t flags = ReadByte(Input);
  Input.Seek(ogg::FlagsToSegmentCount, TSeekOrigin::soFromCurrent);
  const std::uint8_t segmentCount = ReadByte(Input);
  std::array<std::uint8_t, 255> lacing{};
  Input.ReadBuffer(lacing.data(), segmentCount);
  // Lacing values are segment lengths: 255, 255 and 10 make a body of 520 bytes.
  const std::int64_t bodySize = std::accumulate(lacing.begin(), lacing.begin() + segmentCount, std::int64_t{0});
  Input.Seek(bodySize, TSeekOrigin::soFromCurrent);
  return flags;
}

}  // namespace

std::int64_t FindStreamEnd(TFileStream& Input, TYieldPacer& Pacer) {
  for (;;) {
    const std::uint8_t flags = SkipPage(Input);
    Pacer.Advance(Input.Position());
    // Even a page without segments moves the position on by 27 bytes, so the loop cannot stand
    // still.
    if ((flags & ogg::EndOfStreamFlag) != 0 || Input.Position() >= Input.Size()) return Input.Position();
  }
}

}  // namespace quillfen
