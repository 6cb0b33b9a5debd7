// The search for the missing clusters of a cut page: they lie in clusters
// no proven page owns, in any number of runs, the last of them holding the
// page's end and, right after it, the stream's next page (or the start of
// its header, where the cluster's end cuts that too; nothing for a last
// page). A file system gives a file's clusters ascending, so the middle of
// the page is a sequence of whole clusters ascending between the page's
// first run and its last cluster (or before both).
//
// The checksum is linear: a cluster's checksum is computed once and carried
// from cluster to cluster by one multiplication. The middle is split in two
// halves met in a table: the checksums of every first half, then each second
// half looked up by the checksum it needs, so that a search costs about the
// square root of the sequences it tries. Each cluster must hold, where the
// page's segment table says a packet begins, a packet start the stream's own
// packets make likely (packet_starts.h); identical clusters (zeros, copies)
// are tried once at each place. The checksum has 32 bits, so each search
// tries at most a budget of sequences, about 4 million at the most, to keep a
// false match improbable; the sequences tried count every pair of halves.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "carving/format/ogg_page.h"
#include "carving/reassembly/cluster_map.h"
#include "carving/reassembly/packet_starts.h"
#include "carving/search/page_walk.h"

namespace quillfen {

// The first bytes of a page as far as they are known: its first run, and
// for a cut header the cluster that completes the header.
struct TPageHead {
  std::vector<std::pair<std::int64_t, std::int64_t>> Pieces;  // start, size
  std::int64_t Size = 0;         // bytes of the page they hold
  std::uint32_t Checksum = 0;    // of those bytes, the checksum field taken as zero
  std::int64_t ForwardFrom = 0;  // the first cluster start a file system would give the page next

  bool Overlaps(std::int64_t Start, std::int64_t End) const;
};

// What a search found: the page's pieces after its head.
struct TRunsFound {
  TPageHead Head;
  std::vector<std::int64_t> Middle;  // cluster starts
  std::int64_t Last = 0;
  std::int64_t LastSize = 0;
};

// How far from a page its missing clusters are looked for, at cluster size Cluster.
std::int64_t SearchSpan(std::int64_t Cluster);

class TRunSearch {
 public:
  // The search for Page, cut at Stop in a walk with State, whose segment
  // table is Table; Bits, unless null, what the page's logical stream's
  // packets begin with. Most is the budget of sequences the search may try.
  // Map, State and Bits must outlive the search.
  TRunSearch(TClusterMap& Map, std::int64_t Stop, const TWalkState& State, const ogg::TPageHeader& Page,
             std::span<const std::uint8_t> Table, const TPacketStartBits* Bits, std::int64_t Cluster,
             std::int64_t Most);

  // The cut page at the stop, Bytes its bytes from there on as the input
  // holds them, its first run ending at any cluster start after its
  // segment table, the latest first. Which boundary ends the first run is
  // not known, and a wrong one costs a whole search: each, the latest
  // first, is given a budget that grows in rounds, so that the search of
  // the right one ends before the wrong ones use the budget, which bounds
  // them all together.
  std::optional<TRunsFound> FindCutPage(std::span<const std::uint8_t> Bytes);
  // The page whose head is Head.
  std::optional<TRunsFound> Find(const TPageHead& Head);
  // Whether Size bytes at At may hold the page's bytes from its offset
  // Offset on, as far as its packet starts tell.
  bool MayHold(std::int64_t At, std::int64_t Offset, std::int64_t Size);

  // Whether a search found nothing because it ended on its budget or on
  // the size of its table of halves (of FindCutPage: in its last round).
  bool Capped() const { return CapReached; }

 private:
  bool Spent() const { return Tried >= Budget || TableFull; }
  bool Inside(std::int64_t Start, std::int64_t End) const { return Start >= 0 && End <= Map.InputSize(); }
  std::vector<std::int64_t> LastClusters(const TPageHead& Head, std::int64_t Size);
  std::optional<std::vector<std::int64_t>> Middle(const TPageHead& Head, std::int64_t Count, std::int64_t Last,
                                                  std::int64_t LastSize);
  // The middle's candidates between the head and Last, with their checksums.
  void Gather(const TPageHead& Head, std::int64_t Count, std::int64_t Last);
  // Whether the cluster at At is owned by no proven page and holds no page
  // start, and its checksum; remembered for the search's clusters.
  bool FreeCluster(std::int64_t At, std::uint32_t& Sum);
  // Whether Size bytes at At may end the page, followed by the stream's
  // next page where Proven; remembered for one Size at a time.
  bool LastFits(std::int64_t At, std::int64_t Size, bool Proven);
  // The clusters whose verdicts are remembered, from FreeFrom on.
  void MakeWindow();
  bool Fits(std::size_t Candidate, std::int64_t Depth);
  // The halves: every first half of Half clusters into Firsts; each second
  // half looked up; the first half of a match found again.
  void FirstHalves(std::int64_t Depth, std::size_t From, std::uint32_t Checksum);
  bool SecondHalves(std::int64_t Depth, std::size_t From, std::size_t First, std::uint32_t Checksum);
  // The nearest clusters of zeros for the whole middle, where they make
  // the page: padding, or a hole a file system left, in the clusters a
  // file was given.
  std::optional<std::vector<std::int64_t>> ZeroMiddle();
  // Firsts into FirstTable; the least end of the first halves with Key, or
  // the largest number where none has it.
  void TableFirsts();
  std::uint32_t EarliestFirst(std::uint32_t Key) const;
  std::size_t SlotOf(std::uint32_t Key) const { return (Key * std::size_t{0x9E3779B1}) >> 7 & TableMask; }
  bool FirstHalfOf(std::int64_t Depth, std::size_t From, std::uint32_t Checksum, std::uint32_t Key, std::size_t Before);

  TClusterMap& Map;
  const std::int64_t Stop;
  const ogg::TPageHeader Page;
  TWalkState After;  // the walk with the page taken
  std::vector<TPacketStart> Starts;
  const TPacketStartBits* Bits;
  const std::int64_t Cluster;
  const std::int64_t Most;
  const std::uint32_t ClusterFactor;
  const std::int64_t Span;
  std::int64_t Tried = 0;
  std::int64_t Budget;
  bool TableFull = false;
  std::int64_t FreeFrom = 0;
  std::vector<std::pair<std::int8_t, std::uint32_t>> Free;  // from FreeFrom on: unknown, free, not; checksum
  std::vector<std::int8_t> LastFit;                         // from FreeFrom on: unknown, fits, not
  std::int64_t LastFitSize = -1;
  bool CapReached = false;

  // Of the search of one middle.
  std::int64_t Count = 0;
  std::int64_t Half = 0;
  std::int64_t HeadSize = 0;
  std::uint32_t HeadChecksum = 0;
  std::int64_t FirstSteps = 0;
  std::int64_t FirstStepLimit = 0;
  std::uint32_t Wanted = 0;         // the checksum the middle must end with
  std::uint32_t SecondFactor = 0;   // shifts a first half's checksum over the second half
  std::vector<std::int64_t> Candidates;
  std::vector<std::uint32_t> Sums;  // of each candidate cluster
  std::vector<bool> Repeated;       // another candidate has the same checksum
  std::unordered_map<std::uint32_t, std::size_t> FirstOfSum;  // the first candidate of each checksum
  // What the candidates were gathered for: the head's number, and the
  // clusters from GatheredFrom up to GatheredTo.
  std::int64_t HeadNumber = 0;
  std::int64_t GatheredHead = -1;
  std::int64_t GatheredFrom = -1;
  std::int64_t GatheredTo = -1;
  std::vector<std::int8_t> Fit;     // by candidate and depth: unknown, fits, does not
  std::vector<std::pair<std::uint32_t, std::uint32_t>> Firsts;  // key, one past its last candidate
  // Firsts by key, open addressing: key, one more than the least of its
  // ends (0 for an empty slot).
  std::vector<std::pair<std::uint32_t, std::uint32_t>> FirstTable;
  std::size_t TableMask = 0;
  std::vector<std::int64_t> EndingBefore;                       // first halves ending before each candidate
  std::vector<std::size_t> Chosen;      // candidates, of a match
  std::vector<std::size_t> SecondPath;  // of the second half being tried
};

}  // namespace quillfen
