#include "carving/search/search.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <limits>
#include <optional>

#include "carving/core/errors.h"
#include "carving/format/ogg_page.h"
#include "carving/search/capture_pattern.h"
#include "carving/search/page_checker.h"
#include "carving/search/page_scouts.h"
#include "carving/search/page_walk.h"
#include "carving/search/signatures.h"

namespace quillfen {
namespace {

// Holes of sparse files are looked for when the search moves on to bytes it
// does not hold yet, but not more often than this: the question costs a
// system call, and holes are whole blocks of the file system anyway.
constexpr std::int64_t HoleProbeInterval = std::int64_t{64} << 10;

class TCandidateFinder {
 public:
  // Finds patterns that start before To, with what Scouts found, unless
  // null; with Containers, what may start compressed data too.
  TCandidateFinder(TFileStream& Input, TYieldPacer& Pacer, std::int64_t To, TPageScouts* Scouts, bool Containers)
      : Input(Input),
        Pacer(Pacer),
        Scouts(Scouts),
        Find(Containers ? FindSignature : FindCapturePattern),
        LastStart(To < 0 ? std::numeric_limits<std::int64_t>::max() : To - 1) {}

  // The offset of the first capture pattern (or start of compressed data)
  // at or after From that leaves room for a page header before the input's
  // end, or -1 when there is none or the pacer answered stop.
  std::int64_t Next(std::int64_t From);

 private:
  TFileStream& Input;
  TYieldPacer& Pacer;
  TPageScouts* const Scouts;
  const TSignatureFinder Find;
  const std::int64_t LastStart;
  std::int64_t NextHoleProbe = 0;
  std::int64_t OwnLookTo = -1;  // the scouts left the bytes up to here to this search
};

std::int64_t TCandidateFinder::Next(std::int64_t From) {
  std::int64_t lastStart = std::min(Input.Size() - ogg::HeaderSize, LastStart);
  std::int64_t position = From;
  while (position <= lastStart) {
    // Where the scouts have been, their word; else this search's own look,
    // as far as what they will know next.
    if (Scouts != nullptr && position >= OwnLookTo) {
      const TPageScouts::TReport report = Scouts->Look(position, [this] { Pacer.Yield(); });
      if (Pacer.Stopped()) return -1;
      if (report.Known && report.PageStart >= 0) return report.PageStart <= lastStart ? report.PageStart : -1;
      if (report.Known) {
        // An interval at a time here too, for the host's sake.
        position = std::min(report.End, position + TYieldPacer::Interval);
        if (!Pacer.Advance(position)) return -1;
        continue;
      }
      // Asked once a chunk: forged pages give a pattern every few bytes.
      OwnLookTo = report.End;
    }
    const std::int64_t lookTo = position < OwnLookTo ? OwnLookTo : -1;
    if (!Input.Holds(position, ogg::CapturePatternSize) && position >= NextHoleProbe) {
      // About to read on: a capture pattern holds no zero byte, so none can
      // start in a hole of a sparse file.
      position = Input.NextData(position);
      NextHoleProbe = position + HoleProbeInterval;
      if (position > lastStart) break;
      if (lookTo >= 0 && position >= lookTo) continue;
    }
    const std::span<const std::uint8_t> held = Input.View(position, ogg::CapturePatternSize);
    // An input read once tells its size only once a view has met its end.
    lastStart = std::min(Input.Size() - ogg::HeaderSize, LastStart);
    if (position > lastStart) break;
    if (held.size() < static_cast<std::size_t>(ogg::CapturePatternSize)) throw EReadError();
    // An interval at a time, so that the host hears from the search as often
    // in a window of junk as anywhere else.
    std::int64_t searchable =
        std::min({static_cast<std::int64_t>(held.size()), TYieldPacer::Interval + ogg::CapturePatternSize - 1,
                  lastStart + ogg::CapturePatternSize - position});
    if (lookTo >= 0) searchable = std::min(searchable, lookTo - position + ogg::CapturePatternSize - 1);
    const std::uint8_t* begin = held.data();
    const std::uint8_t* match = Find(begin, begin + searchable);
    if (match != begin + searchable) return position + (match - begin);
    // A pattern may straddle the end of the bytes held: look at its first
    // three bytes again with the next window.
    position += searchable - (ogg::CapturePatternSize - 1);
    if (!Pacer.Advance(position)) return -1;
  }
  return -1;
}

// How far a search has come: every stream that starts before Settled is
// found; Walking is the start of the stream being walked, or -1. Up to
// Checked, the end of the last stream found, the bytes looked at were
// checked to have come from the input, not from a page lost under the map.
struct TSearchState {
  std::int64_t Settled = 0;
  std::int64_t Walking = -1;
  std::int64_t Checked = 0;
  std::int64_t Told = -1;  // the stream the watcher heard of as walked, not found yet
  // Bytes ahead that a damaged container gave out as they are, searched as
  // it unpacked them: passed over here (unpacking.h).
  std::deque<std::pair<std::int64_t, std::int64_t>> PassOver;
};

// Whether the capture pattern, not compressed data, starts at Offset.
bool StartsPage(TFileStream& Input, std::int64_t Offset) {
  const std::span<const std::uint8_t> held = Input.View(Offset, ogg::CapturePatternSize);
  return held.size() >= static_cast<std::size_t>(ogg::CapturePatternSize) &&
         std::memcmp(held.data(), ogg::CapturePatternText, ogg::CapturePatternSize) == 0;
}

// Hands the container that may start at Offset to Unpack, and goes on where
// it says; false where the host stopped the search inside the container.
bool UnpackAt(TFileStream& Input, std::int64_t Offset, TUnpacking& Unpack, TSearchState& State) {
  State.Walking = Offset;
  TUnpacking::TOutcome unpacked = Unpack.Unpack(Input, Offset);
  if (unpacked.Stopped) return false;
  State.Walking = -1;
  State.Settled = unpacked.Next;
  if (unpacked.Found) State.Checked = unpacked.Next;
  State.PassOver.insert(State.PassOver.end(), unpacked.PassOver.begin(), unpacked.PassOver.end());
  return true;
}

// True, and the search moved past it, where Offset lies in bytes it passes over.
bool PassedOver(std::int64_t Offset, TSearchState& State) {
  while (!State.PassOver.empty() && State.PassOver.front().second <= Offset) State.PassOver.pop_front();
  if (State.PassOver.empty() || Offset < State.PassOver.front().first) return false;
  State.Settled = State.PassOver.front().second;
  return true;
}

// Searches on to the end; false where a container's search stopped, the
// stream being walked and the container at State.Walking, as a walk the
// pacer stops.
bool SearchToTheEnd(TFileStream& Input, TFoundStreamList& Found, TScanProgress& Progress, TYieldPacer& Pacer,
                    std::int64_t To, TSearchState& State, TPieceRecords* Records, TSearchWatcher* Watcher,
                    TPageScouts* Scouts, TContentBuilder* Content, TUnpacking* Unpack) {
  TCandidateFinder candidates(Input, Pacer, To, Scouts, Unpack != nullptr);
  TPageChecker pages(Input);
  TWalkNotes notes;
  for (;;) {
    const std::int64_t start = candidates.Next(State.Settled);
    if (start < 0) break;
    if (PassedOver(start, State)) continue;
    if (Unpack != nullptr && !StartsPage(Input, start)) {
      if (!UnpackAt(Input, start, *Unpack, State)) return false;
      continue;
    }
    Input.Seek(start, TSeekOrigin::soFromBeginning);
    State.Walking = start;
    notes.Clear();
    Input.HoldFrom(start);
    State.Told = start;
    if (Content != nullptr) Content->Clear();
    const TWalkedStream walked = WalkStream(Input, pages, Pacer, Records != nullptr ? &notes : nullptr, Content);
    // A walk the host stopped is no stream: the search ends with it.
    if (Pacer.Stopped()) return true;
    const std::int64_t end = walked.End;
    State.Walking = -1;
    Input.Release(end);
    if (end == start) {
      if (Watcher != nullptr) Watcher->Dropped(start);
      State.Told = -1;
      State.Settled = start + 1;
      continue;
    }
    // Bytes that read as zeros from a page lost under the map prove nothing.
    Input.CheckMappedBytes();
    Found.AddFoundStream(start, end - start, Content);
    State.Told = -1;
    if (Watcher != nullptr) Watcher->Found(start, end);
    if (Records != nullptr) Records->Add(start, end, *walked.State, notes);
    State.Settled = State.Checked = end;
    Progress.ShowFoundCount(Found.FoundCount() + (Unpack != nullptr ? Unpack->FoundCount() : 0));
    if (!Pacer.YieldAt(end)) return true;
  }
  return true;
}

// Where a search that stops now has to be taken up again.
std::int64_t StopPosition(const TSearchState& State, const TYieldPacer& Pacer) {
  if (State.Walking >= 0) return State.Walking;
  return std::max(State.Settled, Pacer.LastPosition());
}

// Tells the host how far a search it stopped came: up to the stream being
// walked, which is left out, and no further than the bytes checked to have
// come from the input.
void TellStop(TFileStream& Input, const TSearchState& State, const TYieldPacer& Pacer, TScanProgress& Progress,
              std::int64_t Size) {
  std::int64_t stop = StopPosition(State, Pacer);
  try {
    Input.CheckIntact();
  } catch (const TMappedBytesUnread&) {
    stop = State.Checked;
  }
  Progress.ShowPosition(stop, Size);
}

// Reads around an unreadable area, which on a failing disk may take long,
// and reading the input in pieces, yield through the search's pacer between
// their reads, for as long as the search runs, so that it stops within a
// read however slow the device.
class TReadingYields {
 public:
  TReadingYields(TFileStream& Input, TYieldPacer& Pacer) : Input(Input) {
    Input.AfterSlowReads([&Pacer] { return Pacer.Yield(); });
    Input.BetweenReads([&Pacer] { return Pacer.Yield(); });
  }
  ~TReadingYields() {
    Input.AfterSlowReads({});
    Input.BetweenReads({});
  }
  TReadingYields(const TReadingYields&) = delete;
  TReadingYields& operator=(const TReadingYields&) = delete;

 private:
  TFileStream& Input;
};

}  // namespace

void SearchStreams(TFileStream& Input, TFoundStreamList& Found, TScanProgress& Progress, TPieceRecords* Records,
                   const TSearchRange& Range, TSearchWatcher* Watcher, std::optional<std::size_t> Scouts,
                   bool Describe, TUnpacking* Unpack) {
  const std::int64_t from = std::max<std::int64_t>(Range.From, 0);
  // An input read once tells its size only at its end.
  const auto size = [&Input] { return Input.SizeKnown() ? Input.Size() : -1; };
  TYieldPacer pacer(Progress, size(), true, from);
  const TReadingYields reading(Input, pacer);
  TSearchState state{from, -1, from, -1, {}};
  std::optional<TPageScouts> scouts;
  if (Input.SizeKnown()) {
    scouts.emplace(Input, from, Range.EndIn(Input.Size()), ScoutingThreads(Scouts), Unpack != nullptr);
  }
  if (Watcher != nullptr) {
    pacer.OnYield = [&](std::int64_t Done) {
      if (state.Told >= 0 && Done > state.Told) Watcher->Walking(state.Told, Done);
    };
  }
  // A walk the host stops, a failing read ends or a lost page sends back is
  // no stream.
  const auto dropWalk = [&] {
    if (Watcher != nullptr && state.Told >= 0) Watcher->Dropped(state.Told);
    state.Told = -1;
  };
  std::optional<TContentBuilder> content;
  if (Describe) content.emplace();
  for (;;) {
    try {
      const bool ended = SearchToTheEnd(Input, Found, Progress, pacer, Range.To, state, Records, Watcher,
                                        scouts ? &*scouts : nullptr, content ? &*content : nullptr, Unpack);
      if (ended && !pacer.Stopped()) {
        Input.CheckIntact();
        break;
      }
    } catch (const TMappedBytesUnread&) {
      dropWalk();
      // What was looked at since the last check may have been zeros: it is
      // looked at again, now read, the stream being walked with it.
      state = {state.Checked, -1, state.Checked, -1, {}};
      pacer.GoBack(state.Checked);
      continue;
    } catch (const TReadAbandoned&) {
      // The pacer answered stop inside a read.
    } catch (...) {
      dropWalk();
      throw;
    }
    dropWalk();
    TellStop(Input, state, pacer, Progress, size());
    return;
  }
  Progress.ShowPosition(Range.EndIn(Input.Size()), Input.Size());
}

}  // namespace quillfen
