#include "search.h"

#include "capture_pattern.h"
#include "errors.h"
#include "ogg_page.h"
#include "page_walk.h"

namespace quillfen {
namespace {

// The offset of the first capture pattern at or after the position that the
// search may try, or -1 when there is none. A pattern is tried only while it
// ends at least one byte before the input's end. Moves the position along
// the bytes it has looked at.
std::int64_t FindNextCandidate(TFileStream& Input, TYieldPacer& Pacer) {
  const std::int64_t lastTried = Input.Size() - ogg::CapturePatternSize - 1;
  while (Input.Position() <= lastTried) {
    if (Input.BytesHeld() < static_cast<std::size_t>(ogg::CapturePatternSize)) {
      // About to read on: a capture pattern holds no zero byte, so none can
      // start in a hole of a sparse file.
      Input.Seek(Input.NextData(Input.Position()), TSeekOrigin::soFromBeginning);
      if (Input.Position() > lastTried) break;
    }
    const std::span<const std::uint8_t> held = Input.Peek(ogg::CapturePatternSize);
    if (held.size() < static_cast<std::size_t>(ogg::CapturePatternSize)) throw EReadError();
    // Only bytes up to the input's last-but-one may hold a tried pattern.
    const std::int64_t searchable = std::min<std::int64_t>(
        static_cast<std::int64_t>(held.size()), lastTried + ogg::CapturePatternSize - Input.Position());
    const std::uint8_t* begin = held.data();
    const std::uint8_t* match = FindCapturePattern(begin, begin + searchable);
    if (match != begin + searchable) return Input.Seek(match - begin, TSeekOrigin::soFromCurrent);
    // A pattern may straddle the end of the bytes held: look at its first
    // three bytes again with the next block.
    Input.Seek(searchable - (ogg::CapturePatternSize - 1), TSeekOrigin::soFromCurrent);
    Pacer.Advance(Input.Position());
  }
  return -1;
}

}  // namespace

void SearchStreams(TFileStream& Input, TFoundStreamList& Found, TScanProgress& Progress) {
  TYieldPacer pacer(Progress, Input.Size());
  for (;;) {
    const std::int64_t start = FindNextCandidate(Input, pacer);
    if (start < 0) return;
    const std::int64_t end = FindStreamEnd(Input, pacer);
    Found.AddFoundStream(start, end - start);
    ++Found.FoundCount;
    Progress.ShowNumber(Found.FoundCount);
    pacer.YieldAt(std::min(end, Input.Size()));
  }
}

}  // namespace quillfen
