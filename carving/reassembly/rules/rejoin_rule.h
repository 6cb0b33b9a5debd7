// A join rule: one way for a stream whose walk stopped to go on elsewhere
// in the input. Each rule is one file of this folder, and rule_list.cpp
// lists them in the order they are tried at a stop; the first that joins
// wins. A rule may try a stop now, from what the input holds; where it
// finds nothing on the first build it may ask the rejoining's one extra
// pass (pass_plan.h) to look for what it needs, and take what the pass
// found on the build after it. Its joins' pieces carry its name in the
// report (TJoinRule, found_streams.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "carving/reassembly/anchor_index.h"
#include "carving/reassembly/cluster_map.h"
#include "carving/reassembly/join.h"
#include "carving/reassembly/packet_starts.h"
#include "carving/reassembly/page_reader.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/pass_plan.h"
#include "carving/reassembly/piece_table.h"

namespace quillfen {

// Where a walk stopped, and what lies there, read once for every rule.
struct TStop {
  std::int64_t Offset = 0;
  const TWalkState* State = nullptr;
  bool AfterJump = false;  // the walk stopped before a page whose sequence number jumps (chain_walk.h)
  TPacketSource* Packets = nullptr;  // what the stream's packets begin with, where known

  // A page header at Offset whose page fails its checksum or is cut by the
  // input's end; its bytes as far as the input holds them.
  std::optional<ogg::TPageHeader> CutPage;
  std::vector<std::uint8_t> CutPageBytes;
  bool CutPageTaken = false;   // the walk may take it
  bool CutPageGoesOn = false;  // it is the next page of a logical stream State holds
  // Where a page that would follow the cut page lies, nearest first.
  std::vector<TAnchor> CutPageAnchors;

  // The first bytes of a page header that the next cluster start cuts,
  // up to that boundary, where they may begin a page State may take next;
  // empty where none.
  std::vector<std::uint8_t> CutHeader;
  // Where a page that would follow it, or the one after, lies.
  std::vector<TAnchor> CutHeaderAnchors;
};

// What the rules of one build may use.
struct TRuleContext {
  TPageReader& Reader;
  TPieceTable& Pieces;
  const TAnchorIndex& Anchors;
  const TPassResult* Pass = nullptr;          // what the pass found; null on the first build
  std::vector<TPassStop>* Asked = nullptr;    // where rules ask for the pass; null after it
  TClusterMap* Clusters = nullptr;            // which clusters proven pages own
  std::int64_t Budget = 0;                    // sequences a search of a page's clusters may try
  std::vector<std::uint8_t> TailBuffer;
  std::vector<std::int64_t> CappedStops;      // where a search ended on its budget, finding nothing

  void NoteCapped(std::int64_t Stop) { CappedStops.push_back(Stop); }

  // The join the pass found at Stop for Rule, where it still fits.
  std::optional<TJoin> FromPass(const TStop& Stop, const TRejoinRule* Rule) const;
};

// The most sequences of clusters a search for one page's missing bytes
// tries: the checksum has 32 bits, so that a false match stays improbable.
inline constexpr std::int64_t SequenceCap = std::int64_t{4} << 20;

// Whether Join, found before, still goes on with State: its page is the
// next State may take, and the next page it relies on is still free and
// still the next one of a logical stream.
bool StillFits(const TJoin& Join, const TWalkState& State, const TPieceTable& Pieces);

class TRejoinRule {
 public:
  virtual ~TRejoinRule() = default;

  // How its joins are named in the report.
  virtual TJoinRule Name() const = 0;
  // Whether Stop is this rule's alone: no rule after it is tried there,
  // nor a join kept from the build before.
  virtual bool Claims(const TRuleContext& Context, const TStop& Stop) const;
  // The join it makes at Stop, or none.
  virtual std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const = 0;
  // Whether a join it found now holds for the build after the pass too, so
  // that it is kept rather than found again.
  virtual bool Kept() const { return false; }

  // Before the first build: adds what it asks the pass to look for from
  // the search's records alone to Asked.
  virtual void AskPassFromRecords(const TPieceRecords& Records, std::vector<TPassStop>& Asked) const;
  // On the first build, where it found no join at Stop: adds what it asks
  // the pass to look for to Context.Asked.
  virtual void AskPass(TRuleContext& Context, const TStop& Stop) const;
  // The targets of the pass for a stop it asked for.
  virtual void Plan(const TPassStop& Stop, TPassTargets& Targets) const;
  // Whether a match of one of its targets may be taken.
  virtual bool Accepts(const TPlannedTarget& Planned, const TScanMatch& Match, TPageReader& Reader) const;
  // The join a match of one of its targets makes.
  virtual TJoin JoinOf(const TPlannedTarget& Planned, const TScanMatch& Match, TPageReader& Reader) const;
};

// The join of Page, put together from Head, the input's bytes from the
// stop on, and Tail, those right before Anchor, where the walk goes on.
TJoin JoinOfRebuilt(TRebuiltPage Page, std::span<const std::uint8_t> Head, std::span<const std::uint8_t> Tail,
                    const TAnchor& Anchor);

// How a cut page is rebuilt from its head and the tail before an anchor
// (RebuildCutPage, RebuildCutPageOverZeros).
using TCutPageRebuild = std::optional<TRebuiltPage> (*)(std::int64_t Offset, const ogg::TPageHeader& Header,
                                                        std::span<const std::uint8_t> Head, std::int64_t Anchor,
                                                        std::span<const std::uint8_t> Tail);

// The join of Stop's cut page rebuilt by Rebuild against the bytes before
// each of its anchors in turn, the first whose checksum passes; nothing
// where the stop took no cut page or none passes.
std::optional<TJoin> JoinOfCutPage(TRuleContext& Context, const TStop& Stop, TCutPageRebuild Rebuild);

// The rules in the order they are tried, one instance of each
// (rule_list.cpp).
const std::vector<const TRejoinRule*>& RejoinRules();

}  // namespace quillfen
