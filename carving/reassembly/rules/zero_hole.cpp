// A zero hole: a cut page whose missing bytes are a run of zero clusters
// that the file system left unstored (ext4 leaves such holes), followed by
// the rest of them right before its next page. The rebuilt page's checksum
// decides (page_rebuild.h).
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

class TZeroHole final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrZeros; }
  bool Kept() const override { return true; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    return JoinOfCutPage(Context, Stop, RebuildCutPageOverZeros);
  }
};

}  // namespace

const TRejoinRule& ZeroHoleRule() {
  static const TZeroHole rule;
  return rule;
}

}  // namespace quillfen
