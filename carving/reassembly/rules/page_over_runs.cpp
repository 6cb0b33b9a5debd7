// A page over any number of runs: a cut page whose missing bytes lie in
// clusters no proven page owns, in any number of runs, found by the search
// of run_search.h, nearest first, after the page's first run and then
// before it. A cut header's rest is looked for in the clusters nearest the
// stop first, each making the header whole and so telling the page's
// length, its packet starts and where its next page must begin.
#include <algorithm>

#include "carving/format/page_checksum.h"
#include "carving/format/page_recogniser.h"
#include "carving/reassembly/cluster_map.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"
#include "carving/reassembly/run_search.h"

namespace quillfen {
namespace {

// Clusters tried as the rest of a cut header, nearest first.
constexpr std::size_t HeaderRests = 256;

// Cluster starts no proven page owns, nearest after From first, then
// nearest before Stop, Limit of them at most.
std::vector<std::int64_t> FreeClustersAround(const TClusterMap& Map, std::int64_t Stop, std::int64_t From,
                                             std::int64_t Cluster, std::size_t Limit) {
  const std::int64_t span = SearchSpan(Cluster);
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

// The segment table of a page whose bytes from its start are Bytes.
std::span<const std::uint8_t> TableOf(std::span<const std::uint8_t> Bytes, const ogg::TPageHeader& Page) {
  const auto held = std::min<std::size_t>(Bytes.size() - std::min<std::size_t>(Bytes.size(), ogg::HeaderSize),
                                          static_cast<std::size_t>(Page.SegmentCount));
  return Bytes.subspan(std::min<std::size_t>(Bytes.size(), ogg::HeaderSize), held);
}

class TPageOverRuns final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }
  bool Kept() const override { return true; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    if (Context.Clusters == nullptr || (!Stop.CutPageTaken && Stop.CutHeader.empty())) return std::nullopt;
    TClusterMap& map = *Context.Clusters;
    for (std::int64_t cluster = map.Cluster(); cluster >= ClusterAlignment; cluster /= 2) {
      std::optional<TRunsFound> found;
      bool capped = false;
      if (Stop.CutPageTaken) {
        const ogg::TPageHeader& page = *Stop.CutPage;
        TRunSearch search(map, Stop.Offset, *Stop.State, page, TableOf(Stop.CutPageBytes, page),
                          BitsOf(Stop, page), cluster, Context.Budget);
        found = search.FindCutPage(Stop.CutPageBytes);
        capped = search.Capped();
      }
      std::optional<ogg::TPageHeader> page = Stop.CutPage;
      if (!found && !Stop.CutHeader.empty()) found = FindCutHeader(map, Stop, cluster, Context.Budget, page, capped);
      if (found) return JoinOfFound(Context, *found, *page, cluster);
      if (capped) Context.NoteCapped(Stop.Offset);
    }
    return std::nullopt;
  }

 private:
  static const TPacketStartBits* BitsOf(const TStop& Stop, const ogg::TPageHeader& Page) {
    return Stop.Packets == nullptr ? nullptr : Stop.Packets->Models().Of(Page.SerialNumber);
  }

  // A header that the cluster start after the stop cuts: each cluster no
  // proven page owns may hold its rest, which makes the page's header.
  static std::optional<TRunsFound> FindCutHeader(TClusterMap& Map, const TStop& Stop, std::int64_t Cluster,
                                                 std::int64_t Budget, std::optional<ogg::TPageHeader>& Page,
                                                 bool& Capped) {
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
      TRunSearch search(Map, Stop.Offset, *Stop.State, seen.Header, TableOf(bytes, seen.Header),
                        BitsOf(Stop, seen.Header), Cluster, Budget);
      if (!search.MayHold(rest, cut, held - cut)) continue;
      std::fill_n(bytes.begin() + ogg::ChecksumOffset, ogg::ChecksumSize, 0);
      TPageHead head{{{Stop.Offset, cut}, {rest, held - cut}}, held, UpdateChecksum(0, bytes.data(), bytes.size()),
                     rest + Cluster};
      if (seen.Length <= std::ssize(bytes)) {
        // The page ends in the rest's cluster: its checksum and the next page tell.
        if (head.Checksum != seen.Header.Checksum) continue;
        Page = seen.Header;
        return TRunsFound{head, {}, rest, 0};
      }
      if (std::optional<TRunsFound> found = search.Find(head)) {
        Page = seen.Header;
        return found;
      }
      if (search.Capped()) {
        Capped = true;
        break;
      }
    }
    return std::nullopt;
  }

  std::optional<TJoin> JoinOfFound(TRuleContext& Context, const TRunsFound& Found, const ogg::TPageHeader& Page,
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
