// A page mended in place: a damaged page a walk took (its next page real,
// of the same logical stream) may hold a whole cluster of another file
// where the file's own cluster lies elsewhere (its clusters n, m, n + 2;
// another file's at n + 1). The pass looks at each cluster start for a
// cluster of each size that completes the page's checksum in place of such
// a stretch; the stream takes it, and the stretch is searched again as the
// search would have. Where none does, or the one that does holds mostly
// the bytes in place (a copy of the cluster with a flipped bit elsewhere),
// the page stays as the walk took it.
#include <functional>
#include <numeric>

#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

class TMendedPage final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }

  // A refused page is every rule's: it is not taken as it lies.
  bool Claims(const TRuleContext& Context, const TStop& Stop) const override {
    return Context.Pieces.IsMendedPage(Stop.Offset) && !Context.Pieces.IsRefused(Stop.Offset);
  }

  // That cluster, else the page as it lies, as the search took it.
  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    if (!Context.Pieces.IsMendedPage(Stop.Offset)) return std::nullopt;
    if (std::optional<TJoin> join = Context.FromPass(Stop, this)) return join;
    if (Context.Pieces.IsRefused(Stop.Offset)) return std::nullopt;
    const std::optional<ogg::TPageHeader> page = Context.Reader.Header(Stop.Offset);
    if (!page || !GoesOn(*Stop.State, *page)) return std::nullopt;
    const std::int64_t next = Stop.Offset + page->PageSize();
    TJoin asItLies{{{Stop.Offset, page->PageSize(), jrNone}}, page, next, next, 0, jrNone};
    asItLies.Damaged = true;
    if (page->BeginsStream()) asItLies.FirstPacket = FirstPacketOf(Context.Reader.HeaderBytes(), *page);
    return asItLies;
  }

  void AskPassFromRecords(const TPieceRecords& Records, std::vector<TPassStop>& Asked) const override {
    for (std::size_t i = 0; i < Records.Count(); ++i) {
      for (const std::int64_t page : Records.DamagedPagesOf(i)) Asked.push_back(TPassStop::Of(this, page));
    }
  }

  void Plan(const TPassStop& Stop, TPassTargets& Targets) const override {
    const std::optional<ogg::TPageHeader> header = Targets.Reader.Header(Stop.Offset);
    if (!header) return;
    const std::int64_t anchor = Stop.Offset + header->PageSize();
    const std::span<const std::uint8_t> page = Targets.Reader.Read(Stop.Offset, header->PageSize(), Targets.Buffer);
    if (std::ssize(page) != header->PageSize()) return;
    const std::vector<std::pair<std::int64_t, std::uint32_t>> rests = ClusterTails(page, anchor);
    for (const auto& [boundary, headChecksum] : CutPageHeads(Stop.Offset, *header, page)) {
      for (std::int64_t cluster = Targets.Cluster; cluster <= LargestCluster && boundary % cluster == 0; cluster *= 2) {
        const std::int64_t rest = boundary + cluster;
        const std::optional<std::uint32_t> restChecksum = TailChecksum(rests, rest, anchor);
        if (rest > anchor || !restChecksum) continue;
        TPlannedTarget planned = WithFirstPacket({this, Stop.Offset, boundary, rest, anchor, *header, true}, page);
        Targets.AddMiddle(planned, headChecksum, *restChecksum);
      }
    }
  }

  // Not where the bytes in place are mostly the match's own: then the page
  // is that cluster with a few bytes gone wrong, not another file's cluster.
  bool Accepts(const TPlannedTarget& Planned, const TScanMatch& Match, TPageReader& Reader) const override {
    std::vector<std::uint8_t> buffer;
    const std::span<const std::uint8_t> held = Reader.Read(Planned.Boundary, Planned.Rest - Planned.Boundary, buffer);
    const std::vector<std::uint8_t> inPlace(held.begin(), held.end());
    const std::span<const std::uint8_t> found = Reader.Read(Match.Offset, Match.Length, buffer);
    if (found.size() != inPlace.size()) return true;
    const auto same = std::inner_product(inPlace.begin(), inPlace.end(), found.begin(), std::size_t{0}, std::plus<>(),
                                         std::equal_to<>());
    return 2 * same < inPlace.size();
  }
};

}  // namespace

const TRejoinRule& MendedPageRule() {
  static const TMendedPage rule;
  return rule;
}

}  // namespace quillfen
