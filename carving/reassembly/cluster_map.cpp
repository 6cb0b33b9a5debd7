/*
 * Keeps which byte ranges of the input are claimed, and serves its bytes and checksums to searches
 * over clusters. The ranges found streams take are claimed on construction; Claim and Release then
 * change them. Reads go through Bytes, which draws on a small store of blocks, and Checksum and
 * HoldsPattern build on it. Ranges are half-open, and those in Claims neither overlap nor touch,
 * which the lookups rely on.
 */
#include "carving/reassembly/cluster_map.h"

#include <algorithm>

#include "carving/format/page_checksum.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/search/capture_pattern.h"

namespace quillfen {
namespace {

constexpr std::int64_t BlockSize = std::int64_t{1} << 20;
constexpr std::size_t BlocksKept = 16;
constexpr int StartsNeeded = 3;

}  // namespace

TClusterMap::TClusterMap(TPageReader& Reader, const std::vector<TScanGap>& Streams, std::int64_t Cluster)
    : Reader(Reader), Size(Cluster) {
  for (const TScanGap& stream : Streams) Claim(stream.Start, stream.End);
}

// Only the last claim starting at or before From can cover From, as claims are disjoint; otherwise
// the next one must start before To.
bool TClusterMap::Claimed(std::int64_t From, std::int64_t To) const {
  auto after = Claims.upper_bound(From);
  if (after != Claims.begin() && std::prev(after)->second > From) return true;
  return after != Claims.end() && after->first < To;
}

void TClusterMap::Claim(std::int64_t From, std::int64_t To) {
  if (From >= To) return;
  auto at = Claims.upper_bound(From);
  if (at != Claims.begin() && std::prev(at)->second >= From) --at;
  // Touching claims merge too: with [0, 10) and [20, 30) held, claiming [10, 20) leaves the single
  // claim [0, 30).
  while (at != Claims.end() && at->first <= To) {
    From = std::min(From, at->first);
    To = std::max(To, at->second);
    at = Claims.erase(at);
  }
  Claims.emplace(From, To);
}

void TClusterMap::Release(std::int64_t From, std::int64_t To) {
  if (From >= To) return;
  auto at = Claims.upper_bound(From);
  if (at != Claims.begin()) --at;
  std::vector<std::pair<std::int64_t, std::int64_t>> kept;
  while (at != Claims.end() && at->first < To) {
    if (at->second <= From) {
      ++at;
      continue;
    }
    // Releasing [40, 60) from [0, 100) keeps [0, 40) and [60, 100). They wait in kept because the
    // left rest can share its key with the entry not yet erased, and emplace would then drop it.
    if (at->first < From) kept.emplace_back(at->first, From);
    if (at->second > To) kept.emplace_back(To, at->second);
    at = Claims.erase(at);
  }
  for (const auto& [start, end] : kept) Claims.emplace(start, end);
}

std::span<const std::uint8_t> TClusterMap::Block(std::int64_t Index) {
  const auto found = Blocks.find(Index);
  if (found != Blocks.end()) return found->second;
  // The block read in longest ago goes first, however recently it was used; spans into it end with
  // it.
  if (Blocks.size() >= BlocksKept) {
    Blocks.erase(BlockOrder.back());
    BlockOrder.pop_back();
  }
  std::vector<std::uint8_t>& block = Blocks[Index];
  Reader.Read(Index * BlockSize, BlockSize, block);
  BlockOrder.push_front(Index);
  return block;
}

std::span<const std::uint8_t> TClusterMap::Bytes(std::int64_t From, std::int64_t Count) {
  const std::int64_t first = From / BlockSize;
  if ((From + Count - 1) / BlockSize == first) {
    return Block(first).subspan(static_cast<std::size_t>(From - first * BlockSize), static_cast<std::size_t>(Count));
  }
  // A range across blocks is copied together, so its span holds only until the next such call.
  Joined.clear();
  for (std::int64_t at = From; at < From + Count;) {
    const std::int64_t index = at / BlockSize;
    const std::int64_t end = std::min(From + Count, (index + 1) * BlockSize);
    const std::span<const std::uint8_t> block = Block(index);
    Joined.insert(Joined.end(), block.begin() + (at - index * BlockSize), block.begin() + (end - index * BlockSize));
    at = end;
  }
  return Joined;
}

std::uint32_t TClusterMap::Checksum(std::int64_t From, std::int64_t Count) {
  // Only whole, aligned clusters are remembered, since the key is the start alone and says nothing
  // of the length.
  const bool cluster = Count == Size && From % Size == 0;
  if (cluster) {
    if (const auto found = ClusterChecksums.find(From); found != ClusterChecksums.end()) return found->second;
  }
  const std::span<const std::uint8_t> bytes = Bytes(From, Count);
  const std::uint32_t checksum = UpdateChecksum(0, bytes.data(), bytes.size());
  if (cluster) ClusterChecksums.emplace(From, checksum);
  return checksum;
}

bool TClusterMap::HoldsPattern(std::int64_t From, std::int64_t To) {
  // Reaches past To so that a pattern beginning at the last byte before To is still found whole.
  const std::int64_t end = std::min(InputSize(), To + ogg::CapturePatternSize - 1);
  if (end - From < ogg::CapturePatternSize) return false;
  const std::span<const std::uint8_t> bytes = Bytes(From, end - From);
  return FindCapturePattern(bytes.data(), bytes.data() + bytes.size()) != bytes.data() + bytes.size();
}

std::int64_t ClusterSizeOf(const std::vector<std::int64_t>& FileStarts) {
  std::int64_t size = LargestCluster;
  int aligned = 0;
  for (const std::int64_t start : FileStarts) {
    if (start % ClusterAlignment != 0) continue;
    ++aligned;
    size = std::min(size, AlignmentOf(start));
  }
  // Fewer than three aligned starts prove too little, so the size falls back to ClusterAlignment.
  return aligned >= StartsNeeded ? size : ClusterAlignment;
}

}  // namespace quillfen
