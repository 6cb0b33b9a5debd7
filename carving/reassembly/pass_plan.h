// The pass plan: what the rejoining's one extra pass over the input
// (cluster_scan.h) looks for, and which join each stop gets from what it
// finds. The join rules that need the pass ask for it at their stops on the
// first build (rules/rejoin_rule.h); the plan turns each request into
// targets of the scan through the rule that asked, runs the scan once for
// them all, and keeps the best match of each stop: one proven up to a next
// page before one that only the page's own checksum proves, then as
// cluster_scan.h prefers them.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

#include "carving/format/ogg_page.h"
#include "carving/reassembly/cluster_scan.h"
#include "carving/reassembly/join.h"
#include "carving/reassembly/page_reader.h"
#include "carving/reassembly/piece_table.h"
#include "carving/core/yield_pacer.h"

namespace quillfen {

class TRejoinRule;

// A stop that only the pass can mend, as the rule that asked describes it.
struct TPassStop {
  const TRejoinRule* Rule = nullptr;
  std::int64_t Offset = 0;
  ogg::TPageHeader Page;              // the cut page, where there is one
  std::vector<std::int64_t> Anchors;  // next pages it may be proven against
  std::vector<TSerialState> Serials;  // what the stream held there
  bool Headless = false;
  bool Leading = false;

  // A stop at Offset that Rule asked for, with its cut page, if any.
  static TPassStop Of(const TRejoinRule* Rule, std::int64_t Offset, const ogg::TPageHeader& Page = {}) {
    TPassStop stop;
    stop.Rule = Rule;
    stop.Offset = Offset;
    stop.Page = Page;
    return stop;
  }
};

// What one target of the scan stands for: the stop, the boundary of its
// first piece, for a page whose rest lies right before a next page the
// rest's start and that page (the anchor), and the page.
struct TPlannedTarget {
  const TRejoinRule* Rule = nullptr;
  std::int64_t Stop = 0;
  std::int64_t Boundary = 0;
  std::int64_t Rest = 0;
  std::int64_t Anchor = -1;
  ogg::TPageHeader Page;
  bool Foreign = false;  // a damaged page a walk took, its next page the anchor
  // Of a first page, its first packet as far as its bytes before Boundary hold it.
  TFirstPacket FirstPacket{};
};

// Planned, with the first packet of its page from Head, the input's bytes
// from its stop on.
TPlannedTarget WithFirstPacket(TPlannedTarget Planned, std::span<const std::uint8_t> Head);

// The targets of one scan, each with what it stands for. The scan numbers
// window targets first, header rests after them.
class TPassTargets {
 public:
  TPassTargets(TPageReader& Reader, std::int64_t Cluster) : Reader(Reader), Cluster(Cluster) {}

  TPageReader& Reader;
  const std::int64_t Cluster;  // every boundary a target assumes is a multiple of it
  std::vector<TWindowTarget> Windows;
  std::vector<THeaderRestTarget> Rests;
  std::vector<std::uint8_t> Buffer;

  void AddWindow(const TWindowTarget& Target, const TPlannedTarget& Planned);
  void AddHeaderRest(THeaderRestTarget Target, const TPlannedTarget& Planned);
  // The window that completes Planned's page between its head, up to its
  // boundary, whose checksum is HeadChecksum, and its rest, from Rest to
  // the anchor, whose checksum is RestChecksum.
  void AddMiddle(const TPlannedTarget& Planned, std::uint32_t HeadChecksum, std::uint32_t RestChecksum);

  bool Empty() const { return Windows.empty() && Rests.empty(); }
  std::size_t Count() const { return Windows.size() + Rests.size(); }
  const TPlannedTarget& PlanOf(std::size_t Target) const;
  const TScanPreference& PreferenceOf(std::size_t Target) const;

 private:
  std::vector<TPlannedTarget> WindowPlans;
  std::vector<TPlannedTarget> RestPlans;
};

// A join the pass found, with the rule whose target it matched.
struct TPassJoin {
  TJoin Join;
  const TRejoinRule* Rule = nullptr;
};

struct TPassResult {
  std::map<std::int64_t, TPassJoin> Joins;  // by stop, and by damaged page for each foreign stretch
  std::vector<TForeignStretch> Stretches;
};

// Plans the targets of Stops at multiples of Cluster, scans the gaps
// between Streams for them once, and returns the best join of each stop.
// Yields through Pacer; throws EReadError when a read fails, and what
// Pacer throws.
TPassResult RunPass(TPageReader& Reader, const std::vector<TPassStop>& Stops, const std::vector<TScanGap>& Streams,
                    std::int64_t Cluster, TYieldPacer& Pacer);

}  // namespace quillfen
