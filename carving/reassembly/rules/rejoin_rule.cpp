/*
 * Turns what a rule or the extra pass found at a stop into a join the walk can follow. A pass join
 * was found for an earlier walk, so FromPass hands it out only after StillFits has checked it
 * against the present state and pieces. JoinOf builds a join from a pass match, JoinOfCutPage from
 * the first anchor whose rebuild succeeds, and both list the pieces in page order.
 */
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {

std::optional<TJoin> TRuleContext::FromPass(const TStop& Stop, const TRejoinRule* Rule) const {
  if (Pass == nullptr) return std::nullopt;
  const auto found = Pass->Joins.find(Stop.Offset);
  // Joins are keyed by the stop's offset alone, so one that belongs to another rule is turned away
  // here.
  if (found == Pass->Joins.end() || found->second.Rule != Rule) return std::nullopt;
  if (!StillFits(found->second.Join, *Stop.State, Pieces)) return std::nullopt;
  return found->second.Join;
}

bool StillFits(const TJoin& Join, const TWalkState& State, const TPieceTable& Pieces) {
  if (!Join.Page || !GoesOn(State, *Join.Page)) return false;
  if (Join.Anchor < 0) return true;
  if (!Pieces.FreeAt(Join.Anchor)) return false;
  if (Join.AnchorKey == 0) return true;
  // The anchor must be a page that may follow Join's page, so that page is taken first, on a copy
  // of the state.
  TWalkState after = State;
  after.Take(*Join.Page);
  return Contains(NextPages(after), Join.AnchorKey);
}

// By default a rule claims no stop, asks the pass for nothing and takes
// every match of its targets.
bool TRejoinRule::Claims(const TRuleContext&, const TStop&) const { return false; }
void TRejoinRule::AskPassFromRecords(const TPieceRecords&, std::vector<TPassStop>&) const {}
void TRejoinRule::AskPass(TRuleContext&, const TStop&) const {}
void TRejoinRule::Plan(const TPassStop&, TPassTargets&) const {}
bool TRejoinRule::Accepts(const TPlannedTarget&, const TScanMatch&, TPageReader&) const { return true; }

TJoin TRejoinRule::JoinOf(const TPlannedTarget& Planned, const TScanMatch& Match, TPageReader&) const {
  TJoin join;
  join.Pieces.push_back({Planned.Stop, Planned.Boundary - Planned.Stop, jrNone});
  join.Pieces.push_back({Match.Offset, Match.Length, Name()});
  join.Page = Planned.Page;
  join.FirstPacket = Planned.FirstPacket;
  if (Planned.Anchor < 0) {
    join.ContinueAt = Match.Offset + Match.Length;
    return join;
  }
  // An empty rest adds no piece; with Rest 8192 and Anchor 9000 the piece is 808 bytes long.
  if (Planned.Rest < Planned.Anchor) join.Pieces.push_back({Planned.Rest, Planned.Anchor - Planned.Rest, Name()});
  join.ContinueAt = Planned.Anchor;
  join.Anchor = Planned.Anchor;
  return join;
}

TJoin JoinOfRebuilt(TRebuiltPage Page, std::span<const std::uint8_t> Head, std::span<const std::uint8_t> Tail,
                    const TAnchor& Anchor) {
  TJoin join{{}, Page.Header, Anchor.Offset, Anchor.Offset, Anchor.Key};
  // Page is passed whole here, so this must come before its pieces are moved out.
  if (Page.Header.BeginsStream()) join.FirstPacket = RebuiltFirstPacket(Page, Head, Tail, Anchor.Offset);
  join.Pieces = std::move(Page.Pieces);
  return join;
}

std::optional<TJoin> JoinOfCutPage(TRuleContext& Context, const TStop& Stop, TCutPageRebuild Rebuild) {
  if (!Stop.CutPageTaken) return std::nullopt;
  for (const TAnchor& anchor : Stop.CutPageAnchors) {
    const std::span<const std::uint8_t> tail =
        Context.Reader.ReadBefore(anchor.Offset, Stop.CutPage->PageSize(), Context.TailBuffer);
    if (std::optional<TRebuiltPage> page = Rebuild(Stop.Offset, *Stop.CutPage, Stop.CutPageBytes, anchor.Offset, tail)) {
      return JoinOfRebuilt(std::move(*page), Stop.CutPageBytes, tail, anchor);
    }
  }
  return std::nullopt;
}

}  // namespace quillfen
