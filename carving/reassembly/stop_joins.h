// Joins at stops: where a chain's walk stopped, the join rules
// (rules/rejoin_rule.h) are asked in their order, once what lies at the
// stop has been read for them all.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_map>

#include "carving/reassembly/join.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {

// Joins found at stops without the pass, by their stop: the build after the
// pass finds them again at no cost.
using TJoinCache = std::unordered_map<std::int64_t, TJoin>;
// The same for the clusters given back (chain_walk.h), by the stop: the
// cluster that took their place.
using TGiveBackCache = std::unordered_map<std::int64_t, std::int64_t>;

class TStopJoiner {
 public:
  // Context and Cache must outlive the joiner.
  TStopJoiner(TRuleContext& Context, TJoinCache& Cache) : Context(Context), Cache(Cache) {}

  // The join at Offset for a walk that stopped there with State (before a
  // jump in its page numbers when AfterJump; Packets, unless null, what its
  // packets begin with), or none. On the first build the rules that find
  // none ask for the pass.
  std::optional<TJoin> JoinAt(const TWalkState& State, std::int64_t Offset, bool AfterJump,
                              TPacketSource* Packets = nullptr);

 private:
  // Reads what lies at Stop for the rules: a cut page, a cut header.
  void Describe(TStop& Stop);
  void DescribeCutHeader(TStop& Stop);
  // The page at Offset, where its checksum holds as it lies but a cluster
  // it reads through is another stream's: its bytes there are not its own,
  // and it is cut at that cluster as a page whose checksum fails.
  std::optional<ogg::TPageHeader> PageTakenFrom(std::int64_t Offset);

  TRuleContext& Context;
  TJoinCache& Cache;
};

}  // namespace quillfen
