// A cut last page, or a cut page whose next page is cut too: no next page
// anchors its rest, so the pass looks at every cluster start for the rest
// that its own checksum alone proves. A next page that does not go on
// from the rest makes a rest of its own too unlikely to look for.
#include "carving/format/page_checksum.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

class TCutLastPage final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    return Context.FromPass(Stop, this);
  }

  void AskPass(TRuleContext& Context, const TStop& Stop) const override {
    if (!Stop.CutPageTaken || !(Stop.CutPageAnchors.empty() || Stop.CutPage->EndsStream())) return;
    Context.Asked->push_back(TPassStop::Of(this, Stop.Offset, *Stop.CutPage));
  }

  void Plan(const TPassStop& Stop, TPassTargets& Targets) const override {
    const std::span<const std::uint8_t> head = Targets.Reader.Read(Stop.Offset, Stop.Page.PageSize(), Targets.Buffer);
    for (const auto& [boundary, checksum] : CutPageHeads(Stop.Offset, Stop.Page, head)) {
      if (boundary % Targets.Cluster != 0) continue;
      const std::int64_t missing = Stop.Offset + Stop.Page.PageSize() - boundary;
      TWindowTarget target;
      target.Length = missing;
      target.Checksum = Stop.Page.Checksum ^ ShiftChecksum(checksum, static_cast<std::uint64_t>(missing));
      target.Preference = {Stop.Offset, AlignmentOf(boundary), false, {{{Stop.Offset, boundary}, {}}}};
      Targets.AddWindow(target, WithFirstPacket({this, Stop.Offset, boundary, 0, -1, Stop.Page}, head));
    }
  }
};

}  // namespace

const TRejoinRule& CutLastPageRule() {
  static const TCutLastPage rule;
  return rule;
}

}  // namespace quillfen
