// The chain walk: builds the rejoined streams once, heads first, in input
// order, then from the pieces no head took. A chain starts with a piece
// that stopped early and walks on from its end through the pages it can
// take (whole pieces at once where their logical streams are the chain's,
// page by page where they may not be, taking apart a piece it leaves
// partway); where the walk stops, the join rules find where it goes on
// (stop_joins.h), and it walks on from there, until each logical stream has
// ended or nothing continues it.
//
// A walk that runs on at a cluster start into a page of a logical stream it
// holds whose sequence number jumps may have run from one file's fragment,
// ended by a whole page, into another file's pages of the same serial. It
// stops there, as between pages, when both sides are claimed: a piece that
// begins at a cluster start with the page it goes on with (the boundary
// join), and a stream that stopped early with the jumped-to page as its
// next one. Else it walks on as the search did, so that a whole file whose
// page numbers jump stays as it is. A walk without its head stops, too,
// before a page at a cluster start of a serial it does not hold that a
// stream that stopped early goes on with.
#pragma once

#include <cstdint>
#include <optional>
#include <unordered_set>
#include <vector>

#include "carving/reassembly/anchor_index.h"
#include "carving/reassembly/cluster_map.h"
#include "carving/reassembly/pass_plan.h"
#include "carving/reassembly/piece_table.h"
#include "carving/reassembly/stop_joins.h"
#include "carving/core/yield_pacer.h"

namespace quillfen {

// One stream being put together.
struct TChain {
  TStreamPieces Pieces;
  std::optional<TWalkState> State;
  std::int64_t End = 0;         // where its walk stopped
  std::int64_t RunStart = -1;   // a page start from which the input holds its pages in place up to End
  TJoinRule NextRule = jrNone;  // the rule of the next piece not contiguous with the last
  std::int64_t Length = 0;      // of its pieces
  // A damaged page its walk met outside the found streams stops it first,
  // for the rules to find its own bytes; the walk takes it as it lies at
  // DamagedTaken only where none does.
  std::int64_t DamagedStop = -1;
  std::int64_t DamagedTaken = -1;
  std::vector<std::int64_t> DamagedPages;  // the damaged pages it holds as they lie
  TPacketModels Packets;                   // what its proven packets begin with
  std::int64_t LearnedTo = -1;             // the page start up to which its run taught Packets
  std::vector<TStreamPieces> PagesToLearn;  // pages it joined that have not taught Packets yet
  TContentBuilder Content;      // of its pages, where the streams are described

  void Append(std::int64_t Start, std::int64_t Size, TJoinRule Rule);
  void AppendZeros(const TStreamPiece& Zeros);
  void AppendWalked(std::int64_t Start, std::int64_t Size);
  // Where its pages from the input's offset At on lie in it, as its
  // description counts: right after its pieces so far.
  TWalkDescription DescriptionAt(std::int64_t At) { return {Content, At - Length}; }
};

// Joins whose boundaries tell the file system's cluster size: each
// boundary is aligned to it.
class TClusterEvidence {
 public:
  void Note(const TJoin& Join, std::int64_t Stop);
  // The cluster size the pass looks at: that of the file system, as the
  // joins found show it, when they are several; else the smallest.
  std::int64_t Cluster() const;

 private:
  std::int64_t Smallest = 65536;  // the smallest alignment of the boundaries joined
  int Joins = 0;
};

class TChainWalk {
 public:
  // Pass, when given, is what the pass found: its joins mend stops, and
  // each damaged page that held a foreign stretch is taken out of its
  // stream before the build, to be mended like a stop. Without it, the
  // rules ask for the pass into Asked. Everything given must outlive the
  // walk.
  // Streams are the extents of the found streams of Found, FoundRecords
  // their records beside them; where Found holds the streams'
  // descriptions, each stream made is described too: from the
  // descriptions of the found streams it takes whole, and from the pages
  // the rejoining reads for the rest. Cluster is the file system's cluster
  // size as the files' starts tell it; Claimed, the bytes that joins of a
  // build before proved (whose clusters the searches of this one leave
  // alone); Budget, the sequences a search of one page's clusters may try;
  // Refused, damaged pages no stream takes as they lie.
  TChainWalk(TPageReader& Reader, const TPieceRecords& Records, const TFoundStreamList& Found,
             const std::vector<TScanGap>& Streams, const std::vector<const TFoundStream*>& FoundRecords,
             std::int64_t Cluster, const std::vector<TScanGap>& Claimed, std::int64_t Budget, const TPassResult* Pass,
             std::vector<TPassStop>* Asked, TJoinCache& Cache, TGiveBackCache& GivenBack,
             const std::vector<std::int64_t>& Refused, TYieldPacer& Pacer);

  // Ends early where the host asks to stop (the pacer's Stopped).
  void Build();

  // The damaged pages the streams built hold as they lie whose bytes after
  // their header's cluster another stream built, or a piece written as it
  // was found, holds too: each output's bytes are its own.
  std::vector<std::int64_t> DamagedOverlaps();

  // Whether any stream was rejoined.
  bool AnyRejoined() const;
  const std::vector<TChain>& Chains() const { return Made; }
  const TPieceTable& Pieces() const { return Table; }
  const TClusterEvidence& Evidence() const { return Seen; }
  // The bytes the joins of this build proved, and how many joins it made.
  const std::vector<TScanGap>& Joined() const { return JoinedBytes; }
  // Where a search for a page's clusters ended on its cap or budget, finding nothing.
  const std::vector<std::int64_t>& CappedStops() const { return Context.CappedStops; }
  int Joins() const { return static_cast<int>(JoinedBytes.size()); }

 private:
  // Bytes that a proven page of another stream owns are never an output's:
  // each damaged page a walk took that holds a real page of another serial
  // is taken out of its stream, the real pages inside it searched again.
  void RefuseDamagedPages(const TPieceRecords& Records);
  void Start(std::size_t Head);
  // Chain Id learns what its packets begin with from the pages of its run
  // in place that it did not learn from yet.
  void Learn(int Id);
  void LearnJoinedPages(TChain& Chain);
  // What chain Id's packets begin with, learnt when a rule asks.
  class TChainPackets final : public TPacketSource {
   public:
    TChainPackets(TChainWalk& Walk, int Id) : Walk(Walk), Id(Id) {}
    const TPacketModels& Models() override;

   private:
    TChainWalk& Walk;
    int Id;
  };
  void Extend(int Id);
  // Chain, which ends at its last stop, tells where a search for the
  // clusters of its cut page there ended on its cap.
  void NoteCapped(TChain& Chain) const;
  // Whether the bytes after Join's page show the next page of a walk with
  // State, as far as they show one.
  bool ContinuationHolds(const TWalkState& State, const TJoin& Join);
  // Where chain Id stopped before no page of its own, the page before the
  // stop may have ended in another file's cluster that holds the same
  // bytes (two files of one payload): its own such cluster, followed by
  // its next page, takes their place. False where there is none.
  bool GiveBack(int Id);
  // The cluster start whose first Size bytes are Bytes, followed by a page
  // that goes on with State, nearest to Near first; -1 where none is.
  std::int64_t ClusterAlike(std::span<const std::uint8_t> Bytes, std::int64_t Near, const TWalkState& State);
  // Takes Join into chain Id; false when the join is refused.
  bool Take(int Id, const TJoin& Join);
  void WalkFrom(int Id);
  // Whether the walk takes the piece at Index whole from its start.
  bool TakesWhole(const TWalkState& State, const TPiece& Piece) const;
  // Notes in chain Id the damaged pages of the pieces it took in [From, To).
  void NoteDamaged(int Id, std::int64_t From, std::int64_t To);
  // Whether a walk with State stops before the page Page at At, which it
  // could take (see above).
  bool StopsAtJump(const TWalkState& State, std::int64_t At, const ogg::TPageHeader& Page);
  bool StopsAtJump(const TWalkState& State, std::int64_t At);
  // Whether Page, of a serial State does not hold, numbers its page as the
  // next of one it holds, its granule position not going back: a file of
  // the same payload under other serials (a copy of a video remuxed), whose
  // pages a walk without its head reached through a cluster the two hold
  // alike.
  static bool ContinuesAnother(const TWalkState& State, const ogg::TPageHeader& Page);
  // The piece Index ends where its own walk would stop at a jump; what
  // lies after is searched again into pieces.
  void EndAtJump(std::size_t Index);
  // Where a piece without its head, its pages [Start, Stop), read on into
  // a file of the same payload under other serials, whose page Page at
  // Stop goes on with the numbering of a serial it holds: right after that
  // serial's last page, where every page after it is of a serial taken up
  // after it; else Stop.
  std::int64_t BeforeOtherPayload(std::int64_t Start, std::int64_t Stop, const ogg::TPageHeader& Page);
  void StartFrom(std::size_t Index);
  // Yields now and then; whether to go on.
  bool YieldNow();

  TPageReader& Reader;
  TAnchorIndex Anchors;
  TPieceTable Table;
  TClusterMap Clusters;
  TRuleContext Context;
  TStopJoiner Joiner;
  TGiveBackCache& GivenBack;
  TYieldPacer& Pacer;
  std::vector<TChain> Made;
  std::vector<std::uint64_t> Wanted;           // the next pages of the streams the search found stopped early, ordered
  std::unordered_set<std::int64_t> JumpStops;  // where StopsAtJump stopped a walk
  // Where BeforeOtherPayload ended a piece: no walk without its head goes on there.
  std::unordered_set<std::int64_t> PayloadCuts;
  TEndsBefore AtJumps;
  TClusterEvidence Seen;
  std::vector<TScanGap> JoinedBytes;
  std::size_t Steps = 0;
};

}  // namespace quillfen
