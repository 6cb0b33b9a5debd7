// A cut page: a page of the stream's whose bytes a fragment boundary cut
// off, its header and segment table readable, whose next page (S, k+1)
// begins at Q: its missing bytes lie right before Q. The rebuilt page's
// checksum decides (page_rebuild.h). In a multiplexed stream the page after
// the cut one may be any held serial's next page.
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

class TCutPage final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }
  bool Kept() const override { return true; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    return JoinOfCutPage(Context, Stop, RebuildCutPage);
  }
};

}  // namespace

const TRejoinRule& CutPageRule() {
  static const TCutPage rule;
  return rule;
}

}  // namespace quillfen
