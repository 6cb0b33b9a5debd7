/*
 * Proposes a join from page keys, offsets and granule positions alone, reading no page bytes. The
 * rule passes its stop to the free function, which takes the first candidate to pass every filter,
 * so the order Candidates returns them in decides between copies.
 */
#include "carving/reassembly/rules/boundary_join.h"

#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

class TBoundaryJoin final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrBoundary; }

  // Not where the stop is a cut page of the stream's own: its rest is lost.
  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    if (Stop.CutPageGoesOn) return std::nullopt;
    return BoundaryJoinAt(Context.Anchors, Context.Pieces, *Stop.State, Stop.Offset, Stop.AfterJump);
  }
};

}  // namespace

std::optional<TJoin> BoundaryJoinAt(const TAnchorIndex& Anchors, const TPieceTable& Pieces, const TWalkState& State,
                                    std::int64_t Stop, bool PieceStartsOnly) {
  if (!IsClusterStart(Stop)) return std::nullopt;
  for (const TAnchor& anchor : Anchors.Candidates(NextPages(State), Stop, Pieces, AnchorsPerStop)) {
    if (!IsClusterStart(anchor.Offset)) continue;
    if (PieceStartsOnly) {
      const TPiece& piece = Pieces[static_cast<std::size_t>(Pieces.PieceAt(anchor.Offset))];
      if (piece.Start != anchor.Offset || piece.Described() == nullptr || !piece.Described()->Headless) continue;
    }
    const TSerialState* serial = State.Find(SerialOfKey(anchor.Key));
    // In Ogg, -1 means no packet ends on the page, so there is nothing to compare and the
    // candidate passes. After 5000, a page at 4800 is refused and one at 5000 accepted.
    if (serial != nullptr && serial->LastGranule != -1 && anchor.Granule != -1 && anchor.Granule < serial->LastGranule) {
      continue;
    }
    // No pieces and no rebuilt page, since the stop cuts nothing: the stream just continues at the
    // anchor.
    return TJoin{{}, std::nullopt, anchor.Offset, anchor.Offset, anchor.Key, jrBoundary};
  }
  return std::nullopt;
}

const TRejoinRule& BoundaryJoinRule() {
  static const TBoundaryJoin rule;
  return rule;
}

}  // namespace quillfen
