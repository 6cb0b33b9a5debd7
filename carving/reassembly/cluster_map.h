// The cluster map: which bytes of the input proven pages own, and the
// input's clusters as the searches for a page's missing runs read them.
// A file system gives each cluster to one file, so a cluster that holds a
// byte of a proven page (a found stream's, or one a join put together) is
// that page's file's: a page of another stream never takes it whole.
#pragma once

#include <cstdint>
#include <list>
#include <map>
#include <span>
#include <unordered_map>
#include <vector>

#include "carving/reassembly/cluster_scan.h"
#include "carving/reassembly/page_reader.h"

namespace quillfen {

class TClusterMap {
 public:
  // Claims the bytes of every found stream of Streams (in input order) for
  // it. Cluster is the file system's cluster size as far as it can be told
  // (ClusterSizeOf). Reader must outlive the map.
  TClusterMap(TPageReader& Reader, const std::vector<TScanGap>& Streams, std::int64_t Cluster);

  std::int64_t Cluster() const { return Size; }
  std::int64_t InputSize() const { return Reader.Size(); }

  // Whether a proven page owns a byte of [From, To).
  bool Claimed(std::int64_t From, std::int64_t To) const;
  // The bytes [From, To) are a proven page's from now on.
  void Claim(std::int64_t From, std::int64_t To);
  // They are no proven page's any more.
  void Release(std::int64_t From, std::int64_t To);

  // The input's Count bytes from From on, which must lie inside it; valid
  // until the next call. Read in blocks that a few are kept of.
  std::span<const std::uint8_t> Bytes(std::int64_t From, std::int64_t Count);
  // Their checksum (UpdateChecksum from 0), kept for whole clusters.
  std::uint32_t Checksum(std::int64_t From, std::int64_t Count);
  // Whether a capture pattern begins in [From, To).
  bool HoldsPattern(std::int64_t From, std::int64_t To);

 private:
  std::span<const std::uint8_t> Block(std::int64_t Index);

  TPageReader& Reader;
  const std::int64_t Size;
  std::map<std::int64_t, std::int64_t> Claims;  // start: end, not overlapping, not touching
  std::unordered_map<std::int64_t, std::vector<std::uint8_t>> Blocks;
  std::list<std::int64_t> BlockOrder;  // most recently read first
  std::vector<std::uint8_t> Joined;    // bytes that cross a block boundary
  std::unordered_map<std::int64_t, std::uint32_t> ClusterChecksums;
};

// The cluster size that the starts of files show: every file starts at a
// cluster start, so the largest power of two from 512 to 65,536 that
// divides each start that 512 divides, where at least three such starts
// tell; 512 otherwise.
std::int64_t ClusterSizeOf(const std::vector<std::int64_t>& FileStarts);

}  // namespace quillfen
