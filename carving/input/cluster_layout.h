// Where a file system's clusters may start in the input.
//
// A file system stores a file in clusters. Every cluster size in use, 512
// to 65,536 bytes, is a power of two and a multiple of 512, and a file's
// clusters start at offsets aligned to it counted from the start of the
// volume, so that a fragment boundary always lies at a multiple of
// ClusterAlignment counted from the input's start; its alignment (the
// largest power of two, up to LargestCluster, that divides it) is the
// largest cluster size it may belong to.
#pragma once

#include <algorithm>
#include <cstdint>

namespace quillfen {

inline constexpr std::int64_t ClusterAlignment = 512;
inline constexpr std::int64_t LargestCluster = 65536;

inline bool IsClusterStart(std::int64_t Offset) { return Offset % ClusterAlignment == 0; }
// The first cluster start after Offset.
inline std::int64_t NextClusterStart(std::int64_t Offset) {
  return (Offset / ClusterAlignment + 1) * ClusterAlignment;
}
// The largest power of two up to LargestCluster that divides Offset.
inline std::int64_t AlignmentOf(std::int64_t Offset) {
  if (Offset == 0) return LargestCluster;
  return std::min<std::int64_t>(Offset & -Offset, LargestCluster);
}

}  // namespace quillfen
