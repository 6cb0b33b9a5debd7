/*
 * Finds the clusters that hold a page's missing bytes by matching the page's checksum. Find picks
 * a last cluster, and Middle chooses the whole clusters before it from free candidates, in
 * ascending order. A checksum of joined bytes follows from its parts' checksums by shift and XOR,
 * so Middle splits the choice: first halves fill a hash table, and second halves look up the key
 * that completes them. FindCutPage repeats this with growing budgets. Answers about clusters are
 * remembered between heads and rounds, so the map's claims must not change during a search.
 */
#include "carving/reassembly/run_search.h"

#include <algorithm>
#include <limits>

#include "carving/format/page_checksum.h"
#include "carving/reassembly/join.h"
#include "carving/reassembly/page_reader.h"
#include "carving/reassembly/page_rebuild.h"

namespace quillfen {
namespace {

// The budget of a head's first round, and how it grows round by round.
constexpr std::int64_t FirstBudget = std::int64_t{1} << 12;
constexpr std::int64_t BudgetGrowth = 16;
// How far from the page its missing clusters are looked for, in bytes and
// in clusters.
constexpr std::int64_t SpanBytes = std::int64_t{8} << 20;
constexpr std::int64_t SpanClustersLeast = 64;
constexpr std::int64_t SpanClustersMost = 4096;
// Last clusters tried where nothing after the page's end proves them: a
// last page, or one that ends at a cluster's end.
constexpr std::size_t UnprovenLasts = 64;
// The most first halves a search keeps (their table's memory), and the
// most steps it takes to make them. Every pair of halves counts against
// the budget, so a table of about the budget's square root costs least: a
// larger one is made and sorted for second halves that the budget never
// lets it meet.
constexpr std::size_t MostFirstHalves = std::size_t{1} << 18;
constexpr std::int64_t MostFirstSteps = std::int64_t{1} << 21;
constexpr std::int64_t LeastFirstSteps = std::int64_t{1} << 10;
constexpr std::int64_t FirstStepsPerRoot = 4;

// Rounds the budget's square root up to a power of two and allows four steps per unit of it,
// within the limits. A budget of 4096 gives root 64 and 256 steps, raised to 1024; a budget of
// 4194304 gives root 2048 and 8192 steps.
std::int64_t FirstStepsFor(std::int64_t Budget) {
  std::int64_t root = 1;
  while (root * root < Budget) root *= 2;
  return std::clamp(root * FirstStepsPerRoot, LeastFirstSteps, MostFirstSteps);
}

// Whether Checksum is among Seen, which takes it where not.
bool SeenBefore(std::vector<std::uint32_t>& Seen, std::uint32_t Checksum) {
  if (std::find(Seen.begin(), Seen.end(), Checksum) != Seen.end()) return true;
  Seen.push_back(Checksum);
  return false;
}

}  // namespace

bool TPageHead::Overlaps(std::int64_t Start, std::int64_t End) const {
  return std::any_of(Pieces.begin(), Pieces.end(),
                     [&](const auto& P) { return Start < P.first + P.second && P.first < End; });
}

std::int64_t SearchSpan(std::int64_t Cluster) {
  // Clusters of 4096 bytes give 2048 clusters, 8 MiB; those of 512 bytes are held to 4096
  // clusters, 2 MiB. The result is a multiple of Cluster, which keeps the searches on the cluster
  // grid.
  return std::clamp(SpanBytes / Cluster, SpanClustersLeast, SpanClustersMost) * Cluster;
}

// Where Bits ends up null, MayHold accepts everything. Budget starts as all of Most; Find neither
// sets it nor resets Tried, which FindCutPage does for each head.
TRunSearch::TRunSearch(TClusterMap& Map, std::int64_t Stop, const TWalkState& State, const ogg::TPageHeader& Page,
                       std::span<const std::uint8_t> Table, const TPacketStartBits* Bits, std::int64_t Cluster,
                       std::int64_t Most)
    : Map(Map), Stop(Stop), Page(Page), After(State), Starts(PacketStartsOf(Page, Table)),
      Bits(Bits != nullptr && Bits->Tells() && Page.GranulePosition != 0 ? Bits : nullptr), Cluster(Cluster),
      Most(Most), ClusterFactor(ShiftFactor(static_cast<std::uint64_t>(Cluster))), Span(SearchSpan(Cluster)),
      Budget(Most) {
  After.Take(Page);
}

std::optional<TRunsFound> TRunSearch::FindCutPage(std::span<const std::uint8_t> Bytes) {
  const std::vector<std::pair<std::int64_t, std::uint32_t>> heads = CutPageHeads(Stop, Page, Bytes);
  std::int64_t total = 0;
  // The rounds allow 4096, 65536, 1048576 tries per head and so on, so that one costly head does
  // not use up Most before the others had a turn. Work repeated in a later round counts towards
  // the total again.
  for (std::int64_t level = FirstBudget;; level *= BudgetGrowth) {
    // Only a search that used its budget (or its table, which the budget
    // sizes) may find more with a larger one.
    bool spent = false;
    CapReached = false;
    for (auto head = heads.rbegin(); head != heads.rend() && total < Most; ++head) {
      if (head->first % Cluster != 0) continue;
      const std::int64_t size = head->first - Stop;
      Tried = 0;
      Budget = std::min(level, Most - total);
      std::optional<TRunsFound> found = Find({{{Stop, size}}, size, head->second, head->first + Cluster});
      total += Tried;
      if (found) return found;
      spent |= Spent();
    }
    if (!spent || level >= Most || total >= Most) break;
  }
  return std::nullopt;
}

std::optional<TRunsFound> TRunSearch::Find(const TPageHead& Head) {
  const std::int64_t missing = Page.PageSize() - Head.Size;
  if (missing <= 0) return std::nullopt;
  // Subtracting one keeps the last part between 1 and Cluster bytes. With clusters of 4096, 8000
  // missing bytes make one whole cluster and 3904 bytes; 8192 make one whole cluster and a last
  // part of 4096, not two and an empty one.
  const std::int64_t wholeClusters = (missing - 1) / Cluster;
  const std::int64_t lastSize = missing - wholeClusters * Cluster;
  TableFull = false;
  ++HeadNumber;
  for (const std::int64_t last : LastClusters(Head, lastSize)) {
    std::optional<std::vector<std::int64_t>> middle = Middle(Head, wholeClusters, last, lastSize);
    if (middle) return TRunsFound{Head, std::move(*middle), last, lastSize};
    if (Spent()) break;
  }
  CapReached |= Spent();
  return std::nullopt;
}

// At is a place in the input, while Offset and Size lie within the page. The callers must know
// that the bytes exist: LastFits and FreeCluster test Inside first.
bool TRunSearch::MayHold(std::int64_t At, std::int64_t Offset, std::int64_t Size) {
  if (Bits == nullptr) return true;
  auto start = std::lower_bound(Starts.begin(), Starts.end(), Offset,
                                [](const TPacketStart& S, std::int64_t O) { return S.Offset < O; });
  // The bits learnt are those the stream's proven packets shared, and a
  // later packet may differ in one of them (a stream of few distinct
  // packets teaches too many): of several starts, a minority may differ.
  int starts = 0;
  int unlike = 0;
  for (; start != Starts.end() && start->Offset < Offset + Size; ++start) {
    const std::int64_t count = std::min({std::int64_t{2}, start->Held, Offset + Size - start->Offset});
    const std::span<const std::uint8_t> bytes = Map.Bytes(At + (start->Offset - Offset), count);
    ++starts;
    unlike += Bits->MayBegin(bytes.data(), count) ? 0 : 1;
  }
  // One unlike start out of one or two fails, one out of three passes, and a range where no packet
  // starts passes.
  return 2 * unlike < starts || unlike == 0;
}

std::vector<std::int64_t> TRunSearch::LastClusters(const TPageHead& Head, std::int64_t Size) {
  std::vector<std::int64_t> lasts;
  // Where a stream goes on and the page ends inside the cluster, the next page's header must
  // follow at once, so LastFits can demand it.
  const bool proven = !After.AllEnded() && Size < Cluster;
  std::size_t unproven = 0;
  const auto consider = [&](std::int64_t At) {
    if (Head.Overlaps(At, At + Cluster) || !LastFits(At, Size, proven)) return;
    if (!proven && ++unproven > UnprovenLasts) return;
    lasts.push_back(At);
  };
  for (std::int64_t at = Head.ForwardFrom; at < Head.ForwardFrom + Span && at < Map.InputSize(); at += Cluster) {
    consider(at);
  }
  // Each direction has its own allowance of unproven clusters. Backwards, the nearest come first;
  // the loop above goes upwards, which lets Gather extend its candidates.
  unproven = 0;
  const std::int64_t before = Stop - Stop % Cluster;
  for (std::int64_t at = before - Cluster; at >= 0 && at >= before - Span; at -= Cluster) consider(at);
  return lasts;
}

bool TRunSearch::LastFits(std::int64_t At, std::int64_t Size, bool Proven) {
  const auto fits = [&] {
    if (!Inside(At, At + Size) || Map.Claimed(At, At + Size) || !MayHold(At, Page.PageSize() - Size, Size)) {
      return false;
    }
    if (!Proven) return true;
    const std::int64_t room = std::min(Map.InputSize(), At + Cluster) - (At + Size);
    const std::span<const std::uint8_t> next = Map.Bytes(At + Size, std::min<std::int64_t>(room, LongestHeader));
    return NextPageFits(After, next.data(), std::ssize(next));
  };
  MakeWindow();
  const std::int64_t index = (At - FreeFrom) / Cluster;
  if (At % Cluster != FreeFrom % Cluster || index < 0 || index >= std::ssize(Free)) return fits();
  // Proven needs no place in the memo: LastClusters derives it from After and Size, so it is the
  // same for one size.
  if (LastFitSize != Size) {
    LastFit.assign(Free.size(), 0);
    LastFitSize = Size;
  }
  std::int8_t& known = LastFit[static_cast<std::size_t>(index)];
  if (known == 0) known = fits() ? 1 : -1;
  return known > 0;
}

// Makes the table that FreeCluster and LastFits index, so both call it before they use FreeFrom.
// FreeFrom is a multiple of Cluster even when held at zero; places off that grid or outside the
// window are worked out afresh.
void TRunSearch::MakeWindow() {
  if (!Free.empty()) return;
  // Every search of this page looks at the clusters within a few spans of it.
  FreeFrom = std::max<std::int64_t>(0, Stop - Stop % Cluster - 3 * Span);
  Free.resize(static_cast<std::size_t>((Stop + Page.PageSize() + 3 * Span - FreeFrom) / Cluster + 1));
}

void TRunSearch::Gather(const TPageHead& Head, std::int64_t Depths, std::int64_t Last) {
  const std::int64_t from = Last >= Head.ForwardFrom ? Head.ForwardFrom : std::max<std::int64_t>(0, Last - Span);
  // The lasts after the head come ascending: each one's candidates are the
  // last one's and those up to it.
  if (GatheredHead != HeadNumber || GatheredFrom != from || GatheredTo > Last) {
    // Candidates are added but not taken back, so a last that lies before GatheredTo needs a fresh
    // start, as do another head and another starting place.
    Candidates.clear();
    Sums.clear();
    Repeated.clear();
    FirstOfSum.clear();
    Fit.clear();
    GatheredHead = HeadNumber;
    GatheredFrom = from;
    GatheredTo = from;
  }
  std::uint32_t sum = 0;
  std::int64_t at = GatheredTo;
  for (; at < Last; at += Cluster) {
    if (Head.Overlaps(at, at + Cluster) || !FreeCluster(at, sum)) continue;
    const auto [first, added] = FirstOfSum.try_emplace(sum, Candidates.size());
    Repeated.push_back(!added);
    // The first candidate with a sum is marked once a second turns up. Unmarked sums are unique so
    // far, and the searches skip the seen list for them.
    if (!added) Repeated[first->second] = true;
    Candidates.push_back(at);
    Sums.push_back(sum);
  }
  GatheredTo = at;
  // A head's middle has one length: what is known of the candidates so far holds.
  Fit.resize(Candidates.size() * static_cast<std::size_t>(Depths), 0);
}

bool TRunSearch::FreeCluster(std::int64_t At, std::uint32_t& Sum) {
  const auto free = [&] {
    return Inside(At, At + Cluster) && !Map.Claimed(At, At + Cluster) && !Map.HoldsPattern(At, At + Cluster);
  };
  MakeWindow();
  const std::int64_t index = (At - FreeFrom) / Cluster;
  if (At % Cluster != FreeFrom % Cluster || index < 0 || index >= std::ssize(Free)) {
    if (!free()) return false;
    Sum = Map.Checksum(At, Cluster);
    return true;
  }
  auto& [known, sum] = Free[static_cast<std::size_t>(index)];
  if (known == 0) {
    // 0 means not yet looked at, 1 free and -1 not free. The checksum is kept too, so other heads
    // and rounds need not compute it again.
    known = free() ? 1 : -1;
    if (known > 0) sum = Map.Checksum(At, Cluster);
  }
  Sum = sum;
  return known > 0;
}

bool TRunSearch::Fits(std::size_t Candidate, std::int64_t Depth) {
  // One row per candidate with a column per depth, so candidates that Gather appends leave the
  // earlier answers in place.
  std::int8_t& fit = Fit[Candidate * static_cast<std::size_t>(Count) + static_cast<std::size_t>(Depth)];
  if (fit == 0) fit = MayHold(Candidates[Candidate], HeadSize + Depth * Cluster, Cluster) ? 1 : -1;
  return fit > 0;
}

std::optional<std::vector<std::int64_t>> TRunSearch::Middle(const TPageHead& Head, std::int64_t Depths,
                                                            std::int64_t Last, std::int64_t LastSize) {
  // Shifting Wanted by LastSize bytes and XORing this checksum gives Page.Checksum; the line below
  // solves that for Wanted.
  const std::uint32_t lastChecksum = Map.Checksum(Last, LastSize);
  // What the checksum before the last bytes must be.
  Wanted = UnshiftChecksum(Page.Checksum ^ lastChecksum, static_cast<std::uint64_t>(LastSize));
  if (Depths == 0) {
    ++Tried;
    if (Head.Checksum != Wanted) return std::nullopt;
    return std::vector<std::int64_t>{};
  }
  Count = Depths;
  // Five clusters split into two and three. One splits into none and one, and the bare head is
  // then the single first half, with end 0.
  Half = Depths / 2;
  HeadSize = Head.Size;
  HeadChecksum = Head.Checksum;
  Gather(Head, Depths, Last);
  if (std::ssize(Candidates) < Depths) return std::nullopt;
  if (std::optional<std::vector<std::int64_t>> zeros = ZeroMiddle()) return zeros;
  SecondFactor = ShiftFactor(static_cast<std::uint64_t>((Depths - Half) * Cluster));
  Firsts.clear();
  FirstSteps = 0;
  FirstStepLimit = FirstStepsFor(Budget);
  if (Half == 0) {
    Firsts.emplace_back(ShiftByFactor(Head.Checksum, SecondFactor), 0);
  } else {
    FirstHalves(0, 0, Head.Checksum);
  }
  TableFirsts();
  // After the running sum, EndingBefore[i] counts the first halves that use only candidates below
  // i. Ends 2, 3 and 3 give 1 at index 2 and 3 at index 3.
  EndingBefore.assign(Candidates.size() + 1, 0);
  for (const auto& first : Firsts) ++EndingBefore[first.second];
  for (std::size_t i = 1; i < EndingBefore.size(); ++i) EndingBefore[i] += EndingBefore[i - 1];
  Chosen.clear();
  SecondPath.clear();
  if (!SecondHalves(Half, static_cast<std::size_t>(Half), 0, 0)) return std::nullopt;
  std::vector<std::int64_t> middle;
  for (const std::size_t chosen : Chosen) middle.push_back(Candidates[chosen]);
  return middle;
}

std::optional<std::vector<std::int64_t>> TRunSearch::ZeroMiddle() {
  std::vector<std::int64_t> middle;
  std::uint32_t checksum = HeadChecksum;
  for (std::size_t i = 0; i < Candidates.size() && std::ssize(middle) < Count; ++i) {
    // A cluster of zeros has checksum 0, but so may other bytes, hence the look at the bytes
    // below. Appending zeros then only shifts the checksum.
    if (Sums[i] != 0 || !Fits(i, std::ssize(middle))) continue;
    const std::span<const std::uint8_t> bytes = Map.Bytes(Candidates[i], Cluster);
    if (std::any_of(bytes.begin(), bytes.end(), [](std::uint8_t Byte) { return Byte != 0; })) continue;
    middle.push_back(Candidates[i]);
    checksum = ShiftByFactor(checksum, ClusterFactor);
  }
  if (std::ssize(middle) < Count) return std::nullopt;
  ++Tried;
  if (checksum != Wanted) return std::nullopt;
  return middle;
}

void TRunSearch::TableFirsts() {
  // The table has at least twice as many slots as entries, so every probe meets an empty slot and
  // ends. A hundred first halves get 256 slots.
  std::size_t size = 16;
  while (size < 2 * Firsts.size()) size *= 2;
  TableMask = size - 1;
  FirstTable.assign(size, {0, 0});
  for (const auto& [key, end] : Firsts) {
    for (std::size_t at = SlotOf(key);; at = (at + 1) & TableMask) {
      auto& slot = FirstTable[at];
      if (slot.second == 0) {
        // The end is stored plus one, since 0 marks an empty slot and a bare head ends at 0. Of
        // equal keys the earliest end is kept, as it fits before the most second halves.
        slot = {key, end + 1};
        break;
      }
      if (slot.first == key) {
        slot.second = std::min(slot.second, end + 1);
        break;
      }
    }
  }
}

std::uint32_t TRunSearch::EarliestFirst(std::uint32_t Key) const {
  for (std::size_t at = SlotOf(Key);; at = (at + 1) & TableMask) {
    const auto& slot = FirstTable[at];
    // This value is larger than any candidate index, so the caller's comparison fails.
    if (slot.second == 0) return std::numeric_limits<std::uint32_t>::max();
    if (slot.first == Key) return slot.second - 1;
  }
}

void TRunSearch::FirstHalves(std::int64_t Depth, std::size_t From, std::uint32_t Checksum) {
  std::vector<std::uint32_t> seen;
  const std::uint32_t shifted = ShiftByFactor(Checksum, ClusterFactor);
  // The bound leaves room for the whole rest of the middle, not just this half. With 10
  // candidates, Count 4 and Depth 1, i stops at 7, leaving 8 and 9.
  for (std::size_t i = From; i + static_cast<std::size_t>(Count - Depth) <= Candidates.size(); ++i) {
    if (TableFull || ++FirstSteps > FirstStepLimit) {
      TableFull = true;
      return;
    }
    // Of candidates with equal sums the earliest that fits will do: it gives the same checksum and
    // leaves at least as many to follow. Fits comes first, so one that does not fit is not noted
    // as seen.
    if (!Fits(i, Depth) || (Repeated[i] && SeenBefore(seen, Sums[i]))) continue;
    const std::uint32_t next = shifted ^ Sums[i];
    if (Depth + 1 < Half) {
      FirstHalves(Depth + 1, i + 1, next);
      continue;
    }
    Firsts.emplace_back(ShiftByFactor(next, SecondFactor), static_cast<std::uint32_t>(i + 1));
    TableFull = Firsts.size() >= MostFirstHalves;
  }
}

bool TRunSearch::SecondHalves(std::int64_t Depth, std::size_t From, std::size_t First, std::uint32_t Checksum) {
  std::vector<std::uint32_t> seen;
  const std::uint32_t shifted = ShiftByFactor(Checksum, ClusterFactor);
  for (std::size_t i = From; i + static_cast<std::size_t>(Count - Depth) <= Candidates.size(); ++i) {
    if (Tried >= Budget) return false;
    // A second half must begin after some first half ends.
    if (Depth == Half && EndingBefore[i] == 0) continue;
    // At the half's first depth equal sums are all tried, because a later start lets in first
    // halves that end later.
    if (!Fits(i, Depth) || (Depth > Half && Repeated[i] && SeenBefore(seen, Sums[i]))) continue;
    // A complete second half counts one here and EndingBefore[first] - 1 below, so as many tries
    // as the pairs it stands for.
    ++Tried;
    const std::size_t first = Depth == Half ? i : First;
    const std::uint32_t next = shifted ^ Sums[i];
    SecondPath.push_back(i);
    if (Depth + 1 < Count) {
      if (SecondHalves(Depth + 1, i + 1, first, next)) return true;
    } else {
      // Every first half that ends before this one begins is tried with it.
      Tried += EndingBefore[first] - 1;
      const std::uint32_t key = Wanted ^ next;
      const std::uint32_t earliest = EarliestFirst(key);
      if (earliest <= first &&
          (Half == 0 || FirstHalfOf(0, 0, HeadChecksum, key, first))) {
        Chosen.insert(Chosen.end(), SecondPath.begin(), SecondPath.end());
        return true;
      }
    }
    SecondPath.pop_back();
  }
  return false;
}

// The table keeps ends but no paths, so the first half is found again by the walk of FirstHalves,
// with the same skips, among candidates below Before. Failed branches pop what they pushed; on
// success Chosen holds the path, and SecondHalves appends its own.
bool TRunSearch::FirstHalfOf(std::int64_t Depth, std::size_t From, std::uint32_t Checksum, std::uint32_t Key,
                             std::size_t Before) {
  std::vector<std::uint32_t> seen;
  const std::uint32_t shifted = ShiftByFactor(Checksum, ClusterFactor);
  for (std::size_t i = From; i + static_cast<std::size_t>(Count - Depth) <= Candidates.size() && i < Before; ++i) {
    if (!Fits(i, Depth) || (Repeated[i] && SeenBefore(seen, Sums[i]))) continue;
    const std::uint32_t next = shifted ^ Sums[i];
    Chosen.push_back(i);
    if (Depth + 1 < Half ? FirstHalfOf(Depth + 1, i + 1, next, Key, Before)
                         : ShiftByFactor(next, SecondFactor) == Key) {
      return true;
    }
    Chosen.pop_back();
  }
  return false;
}

}  // namespace quillfen
