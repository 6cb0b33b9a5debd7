// A cut header whose next page is found nowhere: the pass looks at every
// cluster start for the header's rest, which must make a page that goes on
// with the stream, fits in the gap and has the stored checksum.
#include "carving/format/page_recogniser.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

class TCutHeaderRest final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    return Context.FromPass(Stop, this);
  }

  void AskPass(TRuleContext& Context, const TStop& Stop) const override {
    if (Stop.CutHeader.empty() || !Stop.CutHeaderAnchors.empty()) return;
    const TWalkState& state = *Stop.State;
    TPassStop asked = TPassStop::Of(this, Stop.Offset);
    asked.Serials = state.Serials();
    asked.Headless = state.Headless();
    asked.Leading = state.Leading();
    Context.Asked->push_back(std::move(asked));
  }

  void Plan(const TPassStop& Stop, TPassTargets& Targets) const override {
    const std::int64_t boundary = NextClusterStart(Stop.Offset);
    if (boundary % Targets.Cluster != 0) return;
    const std::span<const std::uint8_t> head = Targets.Reader.Read(Stop.Offset, boundary - Stop.Offset, Targets.Buffer);
    THeaderRestTarget target;
    target.Head.assign(head.begin(), head.end());
    target.Accepts = [state = TWalkState(Stop.Serials, Stop.Headless, Stop.Leading)](const ogg::TPageHeader& Page) {
      return GoesOn(state, Page);
    };
    target.Preference = {Stop.Offset, AlignmentOf(boundary), false, {{{Stop.Offset, boundary}, {}}}};
    Targets.AddHeaderRest(std::move(target), {this, Stop.Offset, boundary, 0, -1, {}});
  }

  // The page's header is read from its two pieces.
  TJoin JoinOf(const TPlannedTarget& Planned, const TScanMatch& Match, TPageReader& Reader) const override {
    TJoin join;
    join.Pieces.push_back({Planned.Stop, Planned.Boundary - Planned.Stop, jrNone});
    join.Pieces.push_back({Match.Offset, Match.Length, Name()});
    join.ContinueAt = Match.Offset + Match.Length;
    std::vector<std::uint8_t> buffer;
    const std::span<const std::uint8_t> head = Reader.Read(Planned.Stop, Planned.Boundary - Planned.Stop, buffer);
    std::vector<std::uint8_t> header(head.begin(), head.end());
    const std::span<const std::uint8_t> rest = Reader.Read(Match.Offset, LongestHeader, buffer);
    header.insert(header.end(), rest.begin(), rest.end());
    join.Page = ogg::RecognisePage(header.data(), std::ssize(header)).Header;
    if (join.Page->BeginsStream()) join.FirstPacket = FirstPacketOf(header, *join.Page);
    return join;
  }
};

}  // namespace

const TRejoinRule& CutHeaderRestRule() {
  static const TCutHeaderRest rule;
  return rule;
}

}  // namespace quillfen
