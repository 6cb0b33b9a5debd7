/*
 * Runs one pass over the input's unclaimed gaps for the bytes that cut pages lack. Each stop's
 * rule plans its targets into TPassTargets, a single scan of cluster starts serves them all, and
 * the best accepted match of each stop goes back to its rule to become a join. Targets are
 * numbered windows first and header rests after, and the scan's matches are read by the same
 * numbers, so a target and its plan must be added together.
 */
#include "carving/reassembly/pass_plan.h"

#include <algorithm>

#include "carving/format/page_checksum.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

// The gaps between found streams, where the pass looks.
std::vector<TScanGap> GapsBetween(const std::vector<TScanGap>& Streams, std::int64_t InputSize) {
  // Streams must come ordered by start but may overlap or nest: [100, 300), [150, 200) and [400,
  // 500) in 600 bytes leave [0, 100), [300, 400) and [500, 600). The maximum keeps a nested stream
  // from moving the position back.
  std::vector<TScanGap> gaps;
  std::int64_t from = 0;
  for (const TScanGap& stream : Streams) {
    if (stream.Start > from) gaps.push_back({from, stream.Start});
    from = std::max(from, stream.End);
  }
  if (InputSize > from) gaps.push_back({from, InputSize});
  return gaps;
}

// The best match of each stop, by the stop: the target's number and its match.
using TBestMatches = std::map<std::int64_t, std::pair<std::size_t, TScanMatch>>;

TBestMatches BestOfEachStop(const TPassTargets& Targets, const std::vector<std::optional<TScanMatch>>& Matches) {
  TBestMatches best;
  for (std::size_t i = 0; i < Matches.size(); ++i) {
    if (!Matches[i]) continue;
    const TPlannedTarget& planned = Targets.PlanOf(i);
    // A rule can still turn down a match the scan found, and a refused one never competes for its
    // stop.
    if (!planned.Rule->Accepts(planned, *Matches[i], Targets.Reader)) continue;
    const auto current = best.find(planned.Stop);
    // A page proven up to its next page beats a rest that only its own
    // checksum proves.
    bool better = true;
    if (current != best.end()) {
      const bool anchored = planned.Anchor >= 0;
      const bool currentAnchored = Targets.PlanOf(current->second.first).Anchor >= 0;
      // Preferred decides only between two matches of the same kind, both anchored or both not.
      better = anchored != currentAnchored ? anchored
                                           : Preferred(Targets.PreferenceOf(i), Matches[i], current->second.second);
    }
    if (better) best[planned.Stop] = {i, *Matches[i]};
  }
  return best;
}

}  // namespace

TPlannedTarget WithFirstPacket(TPlannedTarget Planned, std::span<const std::uint8_t> Head) {
  if (!Planned.Page.BeginsStream()) return Planned;
  // Bytes of Head past the boundary are not the page's, so they must not reach the packet.
  const auto held = std::min<std::size_t>(Head.size(), static_cast<std::size_t>(Planned.Boundary - Planned.Stop));
  Planned.FirstPacket = FirstPacketOf(Head.first(held), Planned.Page);
  return Planned;
}

void TPassTargets::AddWindow(const TWindowTarget& Target, const TPlannedTarget& Planned) {
  Windows.push_back(Target);
  WindowPlans.push_back(Planned);
}

void TPassTargets::AddHeaderRest(THeaderRestTarget Target, const TPlannedTarget& Planned) {
  Rests.push_back(std::move(Target));
  RestPlans.push_back(Planned);
}

void TPassTargets::AddMiddle(const TPlannedTarget& Planned, std::uint32_t HeadChecksum, std::uint32_t RestChecksum) {
  const std::int64_t restSize = Planned.Anchor - Planned.Rest;
  const std::int64_t middle = Planned.Page.PageSize() - (Planned.Boundary - Planned.Stop) - restSize;
  // Solves the page's checksum for its middle by XORing out the two known parts. For a page of
  // 5000 bytes with 1000 at the stop and 1500 before the anchor, the middle is 2500: the head is
  // shifted by 4000, and the result is then unshifted by the 1500 that follow the middle.
  const std::uint32_t wanted = Planned.Page.Checksum ^
                               ShiftChecksum(HeadChecksum, static_cast<std::uint64_t>(middle + restSize)) ^
                               RestChecksum;
  TWindowTarget target;
  target.Length = middle;
  target.Checksum = UnshiftChecksum(wanted, static_cast<std::uint64_t>(restSize));
  target.Preference = {Planned.Stop, std::min(AlignmentOf(Planned.Boundary), AlignmentOf(Planned.Rest)), true,
                       {{{Planned.Stop, Planned.Boundary}, {Planned.Rest, Planned.Anchor}}}};
  AddWindow(target, Planned);
}

const TPlannedTarget& TPassTargets::PlanOf(std::size_t Target) const {
  // With three windows, target 3 is the first header rest. Adding a window renumbers the rests, so
  // numbers hold only once planning is over.
  return Target < WindowPlans.size() ? WindowPlans[Target] : RestPlans[Target - WindowPlans.size()];
}

const TScanPreference& TPassTargets::PreferenceOf(std::size_t Target) const {
  return Target < Windows.size() ? Windows[Target].Preference : Rests[Target - Windows.size()].Preference;
}

TPassResult RunPass(TPageReader& Reader, const std::vector<TPassStop>& Stops, const std::vector<TScanGap>& Streams,
                    std::int64_t Cluster, TYieldPacer& Pacer) {
  TPassTargets targets(Reader, Cluster);
  // Every stop plans before the scan, so the input's gaps are read once for all of them.
  for (const TPassStop& stop : Stops) stop.Rule->Plan(stop, targets);
  TPassResult result;
  if (targets.Empty()) return result;
  const std::vector<std::optional<TScanMatch>> matches =
      ScanClusterStarts(Reader.Stream(), GapsBetween(Streams, Reader.Size()), targets.Windows, targets.Rests, Cluster,
                        Pacer);
  for (const auto& [stop, chosen] : BestOfEachStop(targets, matches)) {
    const TPlannedTarget& planned = targets.PlanOf(chosen.first);
    // The rule is kept beside its join, so the caller can tell which one made it.
    result.Joins[stop] = {planned.Rule->JoinOf(planned, chosen.second, Reader), planned.Rule};
    if (planned.Foreign) result.Stretches.push_back({stop, planned.Anchor, planned.Boundary, planned.Rest});
  }
  return result;
}

}  // namespace quillfen
