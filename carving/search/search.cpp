#include "carving/search/search.h"

#include <algorithm>

#include "carving/errors.h"
#include "carving/format/ogg_page.h"
#include "carving/scan_news.h"
#include "carving/search/capture_pattern.h"
#include "carving/search/page_checker.h"
#include "carving/search/page_walk.h"

namespace quillfen {
namespace {

// Holes of sparse files are looked for when the search moves on to bytes it
// does not hold yet, but not more often than this: the question costs a
// system call, and holes are whole blocks of the file system anyway.
constexpr std::int64_t HoleProbeInterval = std::int64_t{64} << 10;

class TCandidateFinder {
 public:
  TCandidateFinder(TFileStream& Input, TYieldPacer& Pacer) : Input(Input), Pacer(Pacer) {}

  // The offset of the first capture pattern at or after From that leaves
  // room for a page header before the input's end, or -1 when there is none.
  std::int64_t Next(std::int64_t From);

 private:
  TFileStream& Input;
  TYieldPacer& Pacer;
  std::int64_t NextHoleProbe = 0;
};

std::int64_t TCandidateFinder::Next(std::int64_t From) {
  std::int64_t lastStart = Input.Size() - ogg::HeaderSize;
  std::int64_t position = From;
  while (position <= lastStart) {
    if (!Input.Holds(position, ogg::CapturePatternSize) && position >= NextHoleProbe) {
      // About to read on: a capture pattern holds no zero byte, so none can
      // start in a hole of a sparse file.
      position = Input.NextData(position);
      NextHoleProbe = position + HoleProbeInterval;
      if (position > lastStart) break;
    }
    const std::span<const std::uint8_t> held = Input.View(position, ogg::CapturePatternSize);
    // An input read once tells its size only once a view has met its end.
    lastStart = Input.Size() - ogg::HeaderSize;
    if (position > lastStart) break;
    if (held.size() < static_cast<std::size_t>(ogg::CapturePatternSize)) throw EReadError();
    // An interval at a time, so that the host hears from the search as often
    // in a window of junk as anywhere else.
    const std::int64_t searchable =
        std::min({static_cast<std::int64_t>(held.size()), TYieldPacer::Interval + ogg::CapturePatternSize - 1,
                  lastStart + ogg::CapturePatternSize - position});
    const std::uint8_t* begin = held.data();
    const std::uint8_t* match = FindCapturePattern(begin, begin + searchable);
    if (match != begin + searchable) return position + (match - begin);
    // A pattern may straddle the end of the bytes held: look at its first
    // three bytes again with the next window.
    position += searchable - (ogg::CapturePatternSize - 1);
    Pacer.Advance(position);
  }
  return -1;
}

void SearchToTheEnd(TFileStream& Input, TFoundStreamList& Found, TScanProgress& Progress, TYieldPacer& Pacer,
                    TPieceRecords* Records, TSearchWatcher* Watcher, std::int64_t& Walking) {
  TCandidateFinder candidates(Input, Pacer);
  TPageChecker pages(Input);
  TWalkNotes notes;
  std::int64_t from = 0;
  for (;;) {
    const std::int64_t start = candidates.Next(from);
    if (start < 0) break;
    Input.Seek(start, TSeekOrigin::soFromBeginning);
    notes.Clear();
    Input.HoldFrom(start);
    Walking = start;
    const TWalkedStream walked = WalkStream(Input, pages, Pacer, Records != nullptr ? &notes : nullptr);
    const std::int64_t end = walked.End;
    Input.Release(end);
    if (end == start) {
      Walking = -1;
      from = start + 1;
      continue;
    }
    // Bytes that came from a file shrinking under the map prove nothing.
    Input.CheckMappedBytes();
    Found.AddFoundStream(start, end - start);
    ++Found.FoundCount;
    Walking = -1;
    if (Watcher != nullptr) Watcher->Found(start, end);
    if (Records != nullptr) Records->Add(start, end, *walked.State, notes);
    TellFoundCount(Progress, Found.FoundCount);
    Pacer.YieldAt(end);
    from = end;
  }
}

}  // namespace

void SearchStreams(TFileStream& Input, TFoundStreamList& Found, TScanProgress& Progress, TPieceRecords* Records,
                   TSearchWatcher* Watcher) {
  TYieldPacer pacer(Progress, Input.SizeKnown() ? Input.Size() : -1, true);
  std::int64_t walking = -1;  // the start of the stream being walked
  if (Watcher != nullptr) {
    pacer.OnYield = [&](std::int64_t Done) {
      if (walking >= 0 && Done > walking) Watcher->Walking(walking, Done);
    };
  }
  // A walk the host stops or a failing read ends is no stream.
  const auto dropWalk = [&] {
    if (Watcher != nullptr && walking >= 0) Watcher->Dropped(walking);
  };
  try {
    SearchToTheEnd(Input, Found, Progress, pacer, Records, Watcher, walking);
  } catch (const TSearchStopped&) {
    dropWalk();
    // The stream being walked, if any, is not complete: it is left out. The
    // host heard the position it stopped at with its last yield.
    Input.CheckIntact();
    return;
  } catch (...) {
    dropWalk();
    throw;
  }
  Input.CheckIntact();
  Progress.ShowPosition(Input.Size(), Input.Size());
}

}  // namespace quillfen
