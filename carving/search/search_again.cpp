#include "carving/search/search_again.h"

#include <algorithm>
#include <optional>
#include <string>
#include <unordered_map>

#include "carving/core/yield_pacer.h"
#include "carving/format/ogg_page.h"

namespace quillfen {
namespace {

// The host as a search taken up again sees it: it yields and may stop it;
// the positions, counts and phases it has are the first search's.
class TQuietProgress final : public TScanProgress {
 public:
  explicit TQuietProgress(TScanProgress& Host) : Host(Host) {}

  void SetBusy(bool) override {}
  void Yield() override { Host.Yield(); }
  bool StopSearch() override {
    Stopped = Stopped || Host.StopSearch();
    return Stopped;
  }

  bool Stopped = false;

 private:
  TScanProgress& Host;
};

struct TChosenSpan {
  TUnreadableArea Span;
  TReadAgain How;
};

// The index of the first of Spans that ends after Offset.
std::size_t FirstEndingAfter(const std::vector<TUnreadableArea>& Spans, std::int64_t Offset) {
  return static_cast<std::size_t>(
      std::partition_point(Spans.begin(), Spans.end(), [Offset](const TUnreadableArea& Span) {
        return Span.End() <= Offset;
      }) -
      Spans.begin());
}

// The skipped spans of Areas to read again, and how, in the input's order
// (see the header). Streams never hold a byte of a span, so each span lies
// between two streams.
std::vector<TChosenSpan> ChooseSpans(const TPieceRecords& Records, const TUnreadableAreas& Areas) {
  std::vector<TUnreadableArea> spans;
  for (const TUnreadableArea& area : Areas.List()) {
    if (area.Skipped) spans.push_back(area);
  }
  std::vector<std::optional<TReadAgain>> how(spans.size());
  // Of each logical stream a piece left open, where that piece ends.
  std::unordered_map<std::uint32_t, std::int64_t> openUntil;
  for (std::size_t r = 0; r < Records.Count() && !spans.empty(); ++r) {
    const TPieceRecord& record = Records[r];
    if (record.Headless) {
      for (const TEntryPoint& entry : Records.EntriesOf(r)) {
        const auto open = openUntil.find(entry.Serial);
        if (open == openUntil.end()) continue;
        for (std::size_t s = FirstEndingAfter(spans, open->second); s < spans.size() && spans[s].End() <= record.Start;
             ++s) {
          how[s] = raWhole;
        }
        openUntil.erase(open);
      }
      // The last span that ends less than a page before the piece.
      std::size_t s = FirstEndingAfter(spans, record.Start);
      if (s > 0 && record.Start - spans[s - 1].End() < ogg::MaxPageSize && !how[s - 1]) how[s - 1] = raFromItsEnd;
    }
    if (!record.StoppedEarly) continue;
    for (const TSerialState& serial : Records.SerialsAtEnd(r)) {
      if (!serial.Ended) openUntil[serial.Serial] = record.End;
    }
  }
  std::vector<TChosenSpan> chosen;
  for (std::size_t s = 0; s < spans.size(); ++s) {
    if (how[s]) chosen.push_back({spans[s], *how[s]});
  }
  return chosen;
}

// The first search's streams, by their starts and ends, in the input's order.
class TFirstStreams {
 public:
  explicit TFirstStreams(const TFoundStreamList& Found) {
    for (const TFoundStream* stream = Found.FoundHead; stream != nullptr; stream = stream->Next) {
      Starts.push_back(stream->Start);
      Ends.push_back(stream->Start + stream->Size);
    }
  }

  // The first start after Offset (Strict) or at it, or -1 when none.
  std::int64_t FirstStart(std::int64_t Offset, bool Strict) const {
    const auto start = Strict ? std::upper_bound(Starts.begin(), Starts.end(), Offset)
                              : std::lower_bound(Starts.begin(), Starts.end(), Offset);
    return start != Starts.end() ? *start : -1;
  }

  // Where a search of Span's sectors from ReadFrom on, which read now, has
  // to start to find what they hold: there, unless it is the span's first
  // sector; then also at the pages before it that may reach into it, from
  // the last stream before it, when that ends less than a page before it,
  // or from where that stream ends or a page before the span.
  std::int64_t SearchFrom(const TUnreadableArea& Span, std::int64_t ReadFrom) const {
    if (ReadFrom > Span.Start) return ReadFrom;
    const auto after = std::upper_bound(Ends.begin(), Ends.end(), Span.Start);
    if (after == Ends.begin()) return std::max<std::int64_t>(0, Span.Start - ogg::MaxPageSize);
    const auto before = static_cast<std::size_t>(after - Ends.begin()) - 1;
    if (Span.Start - Ends[before] < ogg::MaxPageSize) return Starts[before];
    return std::max(Ends[before], Span.Start - ogg::MaxPageSize);
  }

 private:
  std::vector<std::int64_t> Starts;
  std::vector<std::int64_t> Ends;
};

// Searches again from each of Froms (in the input's order) until the search
// meets a start of the first search's streams without walking past it,
// appending what it finds to Fresh. Returns the stretches searched, or
// nothing when the host stopped the search.
std::optional<std::vector<TSearchRange>> SearchStretches(TFileStream& Input, const std::vector<std::int64_t>& Froms,
                                          const TFirstStreams& First, TQuietProgress& Quiet, TFoundStreamList& Fresh,
                                          TPieceRecords& FreshRecords, const TSearchRange& Range, bool Describe) {
  const std::int64_t rangeEnd = Range.EndIn(Input.Size());
  std::vector<TSearchRange> stretches;
  for (std::size_t i = 0; i < Froms.size();) {
    const std::int64_t from = std::max(Froms[i], Range.From);
    if (from >= rangeEnd) break;
    std::int64_t at = from;
    std::int64_t to = rangeEnd;
    // A first stream that starts where the stretch does is walked again.
    for (bool strict = true;; strict = false) {
      const std::int64_t next = First.FirstStart(at, strict);
      to = next < 0 ? rangeEnd : std::min(next, rangeEnd);
      const std::int32_t count = Fresh.FoundCount();
      SearchStreams(Input, Fresh, Quiet, &FreshRecords, {at, to}, nullptr, 0, Describe);
      if (Quiet.Stopped) return std::nullopt;
      const std::int64_t end = Fresh.FoundCount() > count ? Fresh.FoundTail->Start + Fresh.FoundTail->Size : at;
      if (to == rangeEnd || end <= to) break;
      at = end;
    }
    stretches.push_back({from, to});
    while (i < Froms.size() && std::max(Froms[i], Range.From) < to) ++i;
  }
  return stretches;
}

// Tells whether offsets, asked in order, lie outside every one of Stretches.
class TOutside {
 public:
  explicit TOutside(const std::vector<TSearchRange>& Stretches) : Stretches(Stretches) {}
  bool operator()(std::int64_t Offset) {
    while (Next < Stretches.size() && Stretches[Next].To <= Offset) ++Next;
    return Next == Stretches.size() || Offset < Stretches[Next].From;
  }

 private:
  const std::vector<TSearchRange>& Stretches;
  std::size_t Next = 0;
};

// Appends Record of From, with its description where From holds it, to To.
void AddFrom(TFoundStreamList& To, const TFoundStreamList& From, const TFoundStream& Record) {
  const std::optional<TContentBuilder> content = From.DescriptionOf(Record);
  To.AddFoundStream(Record.Start, Record.Size, content ? &*content : nullptr);
}

// Puts Fresh's streams in place of Found's in Stretches, in the input's order.
void MergeStreams(TFoundStreamList& Found, const TFoundStreamList& Fresh, const std::vector<TSearchRange>& Stretches) {
  TFoundStreamList merged;
  TOutside outside(Stretches);
  const TFoundStream* fresh = Fresh.FoundHead;
  for (const TFoundStream* first = Found.FoundHead; first != nullptr || fresh != nullptr;) {
    if (first != nullptr && !outside(first->Start)) {
      first = first->Next;
    } else if (fresh != nullptr && (first == nullptr || fresh->Start < first->Start)) {
      AddFrom(merged, Fresh, *fresh);
      fresh = fresh->Next;
    } else {
      AddFrom(merged, Found, *first);
      first = first->Next;
    }
  }
  Found.Swap(merged);
}

// The same for the records of the walks.
void MergeRecords(TPieceRecords& Records, const TPieceRecords& Fresh, const std::vector<TSearchRange>& Stretches) {
  TPieceRecords merged;
  TOutside outside(Stretches);
  std::size_t fresh = 0;
  for (std::size_t first = 0; first < Records.Count() || fresh < Fresh.Count();) {
    if (first < Records.Count() && !outside(Records[first].Start)) {
      ++first;
    } else if (fresh < Fresh.Count() && (first == Records.Count() || Fresh[fresh].Start < Records[first].Start)) {
      merged.AddFrom(Fresh, fresh++);
    } else {
      merged.AddFrom(Records, first++);
    }
  }
  Records = std::move(merged);
}

}  // namespace

std::vector<TSearchRange> SearchAgainAroundSkippedSpans(TFileStream& Input, TFoundStreamList& Found,
                                                        TPieceRecords& Records, TUnreadableAreas& Areas,
                                                        TScanProgress& Progress, const TSearchRange& Range) {
  const std::vector<TChosenSpan> chosen = ChooseSpans(Records, Areas);
  if (chosen.empty()) return {};
  const TUnreadableAreas before = Areas;
  const TFirstStreams first(Found);
  TQuietProgress quiet(Progress);
  TYieldPacer pacer(quiet, -1, true);
  TFoundStreamList fresh;
  TPieceRecords freshRecords;
  std::optional<std::vector<TSearchRange>> stretches;
  try {
    std::vector<std::int64_t> froms;
    {
      const TAfterSlowReads yields(Input, [&pacer] { return pacer.Yield(); });
      for (const TChosenSpan& span : chosen) {
        const std::int64_t readFrom = Input.ReadAgain(span.Span, span.How);
        if (readFrom >= 0) froms.push_back(first.SearchFrom(span.Span, readFrom));
      }
    }
    std::sort(froms.begin(), froms.end());
    stretches = SearchStretches(Input, froms, first, quiet, fresh, freshRecords, Range, Found.HoldsContents());
  } catch (const TReadAbandoned&) {
    // The host stopped the search inside a read: as below.
  } catch (...) {
    Areas = before;
    Input.ForgetWindow();
    throw;
  }
  // A search the host stopped leaves everything as the first search found it.
  if (!stretches) {
    Areas = before;
    Input.ForgetWindow();
    return {};
  }
  if (stretches->empty()) return {};
  MergeStreams(Found, fresh, *stretches);
  MergeRecords(Records, freshRecords, *stretches);
  return *stretches;
}

}  // namespace quillfen
