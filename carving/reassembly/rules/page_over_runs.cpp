// A page over any number of runs: a cut page whose missing bytes lie in
// clusters no proven page owns, in any number of runs, the last of them
// holding the page's end and, right after it, the stream's next page (or
// the start of its header, where the cluster's end cuts that too; nothing
// for a last page). The clusters are tried nearest first, after the page's
// first run and then before it, in the order a file system gives them (a
// file's clusters ascending), their checksums carried from cluster to
// cluster without reading them again: the checksum is linear, so that the
// last cluster of a sequence is looked up among all candidates at once by
// the checksum it would need. The checksum has 32 bits: each page's search
// stops after about 4 million sequences, to keep a false match improbable.
#include <algorithm>

#include "carving/format/page_checksum.h"
#include "carving/format/page_recogniser.h"
#include "carving/reassembly/cluster_map.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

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

// The first bytes of a page as far as they are known: its first run, and
// for a cut header the cluster that completes the header.
struct THead {
  std::vector<std::pair<std::int64_t, std::int64_t>> Pieces;  // start, size
  std::int64_t Size = 0;                                      // bytes of the page they hold
  std::uint32_t Checksum = 0;  // of those bytes, the checksum field taken as zero
  std::int64_t ForwardFrom = 0;  // the first cluster start a file system would give the page next

  bool Overlaps(std::int64_t Start, std::int64_t End) const {
    return std::any_of(Pieces.begin(), Pieces.end(),
                       [&](const auto& P) { return Start < P.first + P.second && P.first < End; });
  }
};

// What the search found: the page's pieces after its head, and where the
// stream goes on.
struct TFound {
  THead Head;
  std::vector<std::int64_t> Middle;  // cluster starts
  std::int64_t Last = 0;
  std::int64_t LastSize = 0;
};

std::int64_t SpanOf(std::int64_t Cluster) {
  return std::clamp(SpanBytes / Cluster, SpanClustersLeast, SpanClustersMost) * Cluster;
}

// Cluster starts no proven page owns, nearest after From first, then
// nearest before Stop, Limit of them at most.
std::vector<std::int64_t> FreeClustersAround(const TClusterMap& Map, std::int64_t Stop, std::int64_t From,
                                             std::int64_t Cluster, std::size_t Limit) {
  const std::int64_t span = SpanOf(Cluster);
  std::vector<std::int64_t> found;
  for (std::int64_t at = From; at < From + span && at + Cluster <= Map.InputSize() && found.size() < Limit;
       at += Cluster) {
    if (!Map.Claimed(at, at + Cluster)) found.push_back(at);
  }
  const std::int64_t before = Stop - Stop % Cluster;
  for (std::int64_t at = before - Cluster; at >= 0 && at >= before - span && found.size() < Limit; at -= Cluster) {
    if (!Map.Claimed(at, at + Cluster)) found.push_back(at);
  }
  return found;
}

// One page's search at one cluster size.
class TRunSearch {
 public:
  // Most is the budget of sequences the search may try.
  TRunSearch(TClusterMap& Map, const TStop& Stop, const ogg::TPageHeader& Page, std::int64_t Cluster,
             std::int64_t Most)
      : Map(Map), Stop(Stop), Page(Page), After(*Stop.State), Cluster(Cluster), Most(Most),
        ClusterFactor(ShiftFactor(static_cast<std::uint64_t>(Cluster))),
        Span(SpanOf(Cluster)), Budget(Most) {
    After.Take(Page);
  }

  // The cut page at the stop, its first run ending at any cluster start
  // after its segment table, the latest first.
  // Which boundary ends the first run is not known, and a wrong one costs
  // a whole search: each, the latest first, is given a budget that grows in
  // rounds, so that the search of the right one ends before the wrong ones
  // use the cap, which bounds them all together.
  std::optional<TFound> FindCutPage() {
    const std::vector<std::pair<std::int64_t, std::uint32_t>> heads =
        CutPageHeads(Stop.Offset, Page, Stop.CutPageBytes);
    std::int64_t total = 0;
    for (std::int64_t level = FirstBudget; total < Most; level *= BudgetGrowth) {
      bool capped = false;
      for (auto head = heads.rbegin(); head != heads.rend() && total < Most; ++head) {
        if (head->first % Cluster != 0) continue;
        const std::int64_t size = head->first - Stop.Offset;
        Tried = 0;
        Budget = std::min(level, Most - total);
        std::optional<TFound> found = Find({{{Stop.Offset, size}}, size, head->second, head->first + Cluster});
        total += Tried;
        if (found) return found;
        capped |= Capped();
      }
      if (!capped) break;
    }
    return std::nullopt;
  }

  // The page whose head is Head.
  std::optional<TFound> Find(const THead& Head) {
    const std::int64_t missing = Page.PageSize() - Head.Size;
    if (missing <= 0) return std::nullopt;
    const std::int64_t wholeClusters = (missing - 1) / Cluster;
    const std::int64_t lastSize = missing - wholeClusters * Cluster;
    for (const std::int64_t last : LastClusters(Head, lastSize)) {
      std::optional<std::vector<std::int64_t>> middle = Middle(Head, wholeClusters, last, lastSize);
      if (middle) return TFound{Head, std::move(*middle), last, lastSize};
      if (Capped()) break;
    }
    return std::nullopt;
  }

  bool Capped() const { return Tried >= Budget; }

 private:
  bool Inside(std::int64_t Start, std::int64_t End) const { return Start >= 0 && End <= Map.InputSize(); }

  // Cluster starts whose first Size bytes may end the page, nearest after
  // the head first, then nearest before the page.
  std::vector<std::int64_t> LastClusters(const THead& Head, std::int64_t Size) {
    std::vector<std::int64_t> lasts;
    const bool proven = !After.AllEnded() && Size < Cluster;
    std::size_t unproven = 0;
    const auto consider = [&](std::int64_t At) {
      if (!Inside(At, At + Size) || Head.Overlaps(At, At + Cluster) || Map.Claimed(At, At + Size)) return;
      if (proven) {
        const std::int64_t room = std::min(Map.InputSize(), At + Cluster) - (At + Size);
        const std::span<const std::uint8_t> next = Map.Bytes(At + Size, std::min<std::int64_t>(room, LongestHeader));
        if (!NextPageFits(After, next.data(), std::ssize(next))) return;
      } else if (++unproven > UnprovenLasts) {
        return;
      }
      lasts.push_back(At);
    };
    for (std::int64_t at = Head.ForwardFrom; at < Head.ForwardFrom + Span && at < Map.InputSize(); at += Cluster) {
      consider(at);
    }
    unproven = 0;
    const std::int64_t before = Stop.Offset - Stop.Offset % Cluster;
    for (std::int64_t at = before - Cluster; at >= 0 && at >= before - Span; at -= Cluster) consider(at);
    return lasts;
  }

  // Count whole clusters ascending between the head and Last (or, where
  // Last lies before the head, before Last) that no proven page owns and
  // that hold no page start, which with Last's first LastSize bytes
  // complete the page's checksum.
  std::optional<std::vector<std::int64_t>> Middle(const THead& Head, std::int64_t Count, std::int64_t Last,
                                                  std::int64_t LastSize) {
    const std::uint32_t lastChecksum = Map.Checksum(Last, LastSize);
    // What the checksum before the last bytes must be.
    const std::uint32_t wanted = UnshiftChecksum(Page.Checksum ^ lastChecksum, static_cast<std::uint64_t>(LastSize));
    if (Count == 0) {
      ++Tried;
      if (Head.Checksum != wanted) return std::nullopt;
      return std::vector<std::int64_t>{};
    }
    const std::int64_t from = Last >= Head.ForwardFrom ? Head.ForwardFrom : std::max<std::int64_t>(0, Last - Span);
    Candidates.clear();
    for (std::int64_t at = from; at < Last; at += Cluster) {
      if (Inside(at, at + Cluster) && !Head.Overlaps(at, at + Cluster) && !Map.Claimed(at, at + Cluster) &&
          !Map.HoldsPattern(at, at + Cluster)) {
        Candidates.push_back(at);
      }
    }
    if (std::ssize(Candidates) < Count) return std::nullopt;
    Sums.clear();
    ByChecksum.clear();
    for (std::size_t i = 0; i < Candidates.size(); ++i) {
      Sums.push_back(Map.Checksum(Candidates[i], Cluster));
      ByChecksum.emplace_back(Sums.back(), i);
    }
    std::sort(ByChecksum.begin(), ByChecksum.end());
    Chosen.clear();
    if (!Descend(0, Count, Head.Checksum, wanted)) return std::nullopt;
    return Chosen;
  }

  // Chooses the next Left clusters from candidate First on, the checksum so
  // far being Checksum; the last of them is looked up by the checksum it needs.
  bool Descend(std::size_t First, std::int64_t Left, std::uint32_t Checksum, std::uint32_t Wanted) {
    const std::uint32_t shifted = ShiftByFactor(Checksum, ClusterFactor);
    if (Left == 1) {
      Tried += std::ssize(Candidates) - static_cast<std::ptrdiff_t>(First);
      const std::uint32_t needed = shifted ^ Wanted;
      std::size_t best = Candidates.size();
      for (auto match = std::lower_bound(ByChecksum.begin(), ByChecksum.end(), std::make_pair(needed, First));
           match != ByChecksum.end() && match->first == needed; ++match) {
        best = std::min(best, match->second);
      }
      if (best == Candidates.size()) return false;
      Chosen.push_back(Candidates[best]);
      return true;
    }
    for (std::size_t i = First; i + static_cast<std::size_t>(Left) <= Candidates.size() && !Capped(); ++i) {
      Chosen.push_back(Candidates[i]);
      if (Descend(i + 1, Left - 1, shifted ^ Sums[i], Wanted)) return true;
      Chosen.pop_back();
    }
    return false;
  }

  TClusterMap& Map;
  const TStop& Stop;
  const ogg::TPageHeader Page;
  TWalkState After;  // the walk with the page taken
  const std::int64_t Cluster;
  const std::int64_t Most;
  const std::uint32_t ClusterFactor;
  const std::int64_t Span;
  std::int64_t Tried = 0;
  std::int64_t Budget;
  std::vector<std::int64_t> Candidates;
  std::vector<std::uint32_t> Sums;  // of each candidate cluster
  std::vector<std::pair<std::uint32_t, std::size_t>> ByChecksum;  // checksum, candidate; ordered
  std::vector<std::int64_t> Chosen;
};

// Clusters tried as the rest of a cut header, nearest first.
constexpr std::size_t HeaderRests = 256;

class TPageOverRuns final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }
  bool Kept() const override { return true; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    if (Context.Clusters == nullptr || (!Stop.CutPageTaken && Stop.CutHeader.empty())) return std::nullopt;
    TClusterMap& map = *Context.Clusters;
    for (std::int64_t cluster = map.Cluster(); cluster >= ClusterAlignment; cluster /= 2) {
      std::optional<TFound> found;
      if (Stop.CutPageTaken) found = TRunSearch(map, Stop, *Stop.CutPage, cluster, Context.Budget).FindCutPage();
      std::optional<ogg::TPageHeader> page = Stop.CutPage;
      if (!found && !Stop.CutHeader.empty()) found = FindCutHeader(map, Stop, cluster, Context.Budget, page);
      if (found) return JoinOf(Context, *found, *page, cluster);
    }
    return std::nullopt;
  }

 private:
  // A header that the cluster start after the stop cuts: each cluster no
  // proven page owns may hold its rest, which makes the page's header.
  static std::optional<TFound> FindCutHeader(TClusterMap& Map, const TStop& Stop, std::int64_t Cluster,
                                             std::int64_t Budget, std::optional<ogg::TPageHeader>& Page) {
    const std::int64_t cut = std::ssize(Stop.CutHeader);
    const std::int64_t boundary = Stop.Offset + cut;
    if (boundary % Cluster != 0) return std::nullopt;
    std::vector<std::uint8_t> bytes;
    for (const std::int64_t rest : FreeClustersAround(Map, Stop.Offset, boundary + Cluster, Cluster, HeaderRests)) {
      bytes.assign(Stop.CutHeader.begin(), Stop.CutHeader.end());
      const std::span<const std::uint8_t> cluster = Map.Bytes(rest, Cluster);
      bytes.insert(bytes.end(), cluster.begin(), cluster.end());
      const ogg::TRecognisedPage seen = ogg::RecognisePage(bytes.data(), std::ssize(bytes));
      if (seen.Kind != ogg::rcPage || seen.Header.HeaderAndTableSize() <= cut || !GoesOn(*Stop.State, seen.Header)) {
        continue;
      }
      const std::int64_t held = std::min<std::int64_t>(seen.Length, std::ssize(bytes));
      bytes.resize(static_cast<std::size_t>(held));
      std::fill_n(bytes.begin() + ogg::ChecksumOffset, ogg::ChecksumSize, 0);
      THead head{{{Stop.Offset, cut}, {rest, held - cut}}, held, UpdateChecksum(0, bytes.data(), bytes.size()),
                 rest + Cluster};
      TRunSearch search(Map, Stop, seen.Header, Cluster, Budget);
      if (seen.Length <= std::ssize(bytes)) {
        // The page ends in the rest's cluster: its checksum and the next page tell.
        if (head.Checksum != seen.Header.Checksum) continue;
        Page = seen.Header;
        return TFound{head, {}, rest, 0};
      }
      if (std::optional<TFound> found = search.Find(head)) {
        Page = seen.Header;
        return found;
      }
      if (search.Capped()) break;
    }
    return std::nullopt;
  }

  std::optional<TJoin> JoinOf(TRuleContext& Context, const TFound& Found, const ogg::TPageHeader& Page,
                              std::int64_t Cluster) const {
    TJoin join;
    const auto add = [&](std::int64_t Start, std::int64_t Size) {
      if (Size <= 0) return;
      TStreamPiece& last = join.Pieces.back();
      if (last.Start + last.Size == Start) {
        last.Size += Size;
      } else {
        join.Pieces.push_back({Start, Size, Name()});
      }
    };
    join.Pieces.push_back({Found.Head.Pieces.front().first, Found.Head.Pieces.front().second, jrNone});
    for (std::size_t i = 1; i < Found.Head.Pieces.size(); ++i) add(Found.Head.Pieces[i].first, Found.Head.Pieces[i].second);
    for (const std::int64_t cluster : Found.Middle) add(cluster, Cluster);
    add(Found.Last, Found.LastSize);
    // The page as the pieces hold it, checked whole once.
    std::vector<std::uint8_t> page;
    std::vector<std::uint8_t> buffer;
    for (const TStreamPiece& piece : join.Pieces) {
      const std::span<const std::uint8_t> bytes = Context.Reader.Read(piece.Start, piece.Size, buffer);
      page.insert(page.end(), bytes.begin(), bytes.end());
    }
    if (std::ssize(page) != Page.PageSize() || ChecksumOfPage(page) != Page.Checksum) return std::nullopt;
    join.Page = Page;
    if (Page.BeginsStream()) join.FirstPacket = FirstPacketOf(page, Page);
    const TStreamPiece& last = join.Pieces.back();
    join.ContinueAt = last.Start + last.Size;
    return join;
  }
};

}  // namespace

const TRejoinRule& PageOverRunsRule() {
  static const TPageOverRuns rule;
  return rule;
}

}  // namespace quillfen
