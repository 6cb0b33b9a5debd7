// A page cut in three: its middle fragment holds no page start, so no found
// stream holds it. The pass looks at every cluster start for the middle
// that completes the page's checksum between its head, at the stop, and
// its rest right before one of its next pages.
#include "carving/format/page_checksum.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

// The next pages the pass tries a page cut in three against, per stop: the
// nearest ones, as a join takes the nearest.
constexpr std::size_t PassAnchorsPerStop = 4;

class TThreeFragments final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    return Context.FromPass(Stop, this);
  }

  void AskPass(TRuleContext& Context, const TStop& Stop) const override {
    if (!Stop.CutPageTaken) return;
    TPassStop asked = TPassStop::Of(this, Stop.Offset, *Stop.CutPage);
    for (std::size_t i = 0; i < Stop.CutPageAnchors.size() && i < PassAnchorsPerStop; ++i) {
      asked.Anchors.push_back(Stop.CutPageAnchors[i].Offset);
    }
    Context.Asked->push_back(std::move(asked));
  }

  void Plan(const TPassStop& Stop, TPassTargets& Targets) const override {
    const std::int64_t size = Stop.Page.PageSize();
    const std::span<const std::uint8_t> read = Targets.Reader.Read(Stop.Offset, size, Targets.Buffer);
    const std::vector<std::pair<std::int64_t, std::uint32_t>> heads = CutPageHeads(Stop.Offset, Stop.Page, read);
    // Kept for a first page only: the reads below take the buffer over.
    const std::vector<std::uint8_t> head =
        Stop.Page.BeginsStream() ? std::vector(read.begin(), read.end()) : std::vector<std::uint8_t>();
    for (const std::int64_t anchor : Stop.Anchors) {
      if ((anchor - Stop.Offset - size) % ClusterAlignment != 0) continue;
      const std::vector<std::pair<std::int64_t, std::uint32_t>> rests =
          ClusterTails(Targets.Reader.ReadBefore(anchor, size, Targets.Buffer), anchor);
      for (const auto& [boundary, headChecksum] : heads) {
        if (boundary % Targets.Cluster != 0) continue;
        for (const auto& [rest, restChecksum] : rests) {
          if (rest % Targets.Cluster != 0) continue;
          const std::int64_t middle = size - (boundary - Stop.Offset) - (anchor - rest);
          if (middle < ClusterAlignment) continue;
          if (!(anchor <= Stop.Offset || rest >= boundary)) continue;
          Targets.AddMiddle(WithFirstPacket({this, Stop.Offset, boundary, rest, anchor, Stop.Page}, head), headChecksum,
                            restChecksum);
        }
      }
    }
  }
};

}  // namespace

const TRejoinRule& ThreeFragmentsRule() {
  static const TThreeFragments rule;
  return rule;
}

}  // namespace quillfen
