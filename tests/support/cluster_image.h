// Disk images made in code: Ogg files stored in clusters at chosen places,
// as a file system stores a fragmented file, and filler bytes without a
// capture pattern everywhere else.
#pragma once

#include <cstdint>
#include <vector>

#include "tests/support/ogg_builder.h"

namespace quillfen::test {

// An Ogg file of one logical stream with a page for each body, every page
// with its true sequence number, granule position (1000 per page) and
// checksum, the first marked first page, the last last page.
Bytes OggFile(std::uint32_t Serial, const std::vector<Bytes>& Bodies);
// The same with bodies of pseudo-random bytes of the given sizes.
Bytes OggFile(std::uint32_t Serial, const std::vector<int>& BodySizes, std::uint32_t Seed = 1);

// Count pseudo-random bytes without a capture pattern.
Bytes Noise(std::size_t Count, std::uint32_t Seed);

// A run of a file's clusters: Count of them, stored from cluster At of the
// image on.
struct Fragment {
  std::int64_t At = 0;
  std::int64_t Count = 0;
};

class ClusterImage {
 public:
  ClusterImage(std::int64_t ClusterSize, std::int64_t Clusters, std::uint32_t Seed = 7);

  // Stores File's clusters in order into Fragments, which must hold them
  // all; the last cluster's slack keeps the filler.
  void Store(const Bytes& File, const std::vector<Fragment>& Fragments);

  // Overwrites the clusters of Run with Noise, as a file system gives a lost
  // run of a file's clusters to other data.
  void Lose(const Fragment& Run, std::uint32_t Seed);

  const Bytes& Data() const { return Image; }
  std::int64_t Offset(std::int64_t Cluster) const { return Cluster * ClusterSize; }

 private:
  std::int64_t ClusterSize;
  Bytes Image;
};

}  // namespace quillfen::test
