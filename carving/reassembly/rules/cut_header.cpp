// A cut header: a page header that a fragment boundary cuts, whose rest lies
// at a cluster start right before the next page of its stream (or the one
// after it: the cut page may be followed by a page cut too). The header put
// together must make a page whose rest ends there, with the stored
// checksum (page_rebuild.h).
#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

class TCutHeader final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }
  bool Kept() const override { return true; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    if (Stop.CutHeader.empty()) return std::nullopt;
    for (const TAnchor& anchor : Stop.CutHeaderAnchors) {
      const std::span<const std::uint8_t> tail =
          Context.Reader.ReadBefore(anchor.Offset, ogg::MaxPageSize, Context.TailBuffer);
      std::optional<TRebuiltPage> page = RebuildCutHeader(Stop.Offset, Stop.CutHeader, anchor.Offset, tail);
      if (!page || !GoesOn(*Stop.State, page->Header)) continue;
      TWalkState after = *Stop.State;
      after.Take(page->Header);
      if (!Contains(NextPages(after), anchor.Key)) continue;
      return JoinOfRebuilt(std::move(*page), Stop.CutHeader, tail, anchor);
    }
    return std::nullopt;
  }
};

}  // namespace

const TRejoinRule& CutHeaderRule() {
  static const TCutHeader rule;
  return rule;
}

}  // namespace quillfen
