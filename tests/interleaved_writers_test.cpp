// Rejoining under interleaved writers: disks where several files grew at
// once, their clusters interleaved as a FAT or exFAT allocates them, over
// old data. No output may hold another file's pages, and whole files come
// out exact; one small disk for each way a join went wrong before.
#include <gtest/gtest.h>

#include <map>
#include <string>

#include "tests/support/cluster_image.h"
#include "tests/support/engine_search.h"
#include "tests/support/interleaved_disk.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::ClusterImage;
using test::Fragment;

constexpr std::int64_t Cluster = 512;

const std::vector<test::PoolFile>& Pool() {
  static const std::vector<test::PoolFile> pool =
      test::LoadPool(QUILLFEN_SOUNDS_DIR, QUILLFEN_SAMPLES_DIR, QUILLFEN_FIXTURES_DIR);
  return pool;
}

// A disk laid out by hand: Files stored in their fragments, Deleted copies
// of their first clusters in theirs.
struct HandDisk {
  std::vector<std::pair<Bytes, std::vector<Fragment>>> Files;
  std::vector<std::pair<Bytes, std::vector<Fragment>>> Deleted;
};

test::DiskScore CarveAndScore(const HandDisk& Layout, std::int64_t Clusters) {
  ClusterImage image(Cluster, Clusters);
  test::InterleavedDisk disk;
  disk.Cluster = Cluster;
  for (const auto& [file, fragments] : Layout.Deleted) {
    std::int64_t room = 0;
    for (const Fragment& fragment : fragments) room += fragment.Count * Cluster;
    image.Store(Bytes(file.begin(), file.begin() + std::min<std::int64_t>(room, std::ssize(file))), fragments);
    disk.Files.push_back({"deleted", file, false, true, {}});
  }
  for (const auto& [file, fragments] : Layout.Files) {
    image.Store(file, fragments);
    disk.Files.push_back({"file", file, true, false, {}});
  }
  disk.Image = image.Data();
  return test::ScoreDisk(disk, test::Carve(disk.Image));
}

std::string Problems(const test::DiskScore& Score) {
  std::string problems;
  for (const std::string& problem : Score.Problems) problems += problem + "\n";
  for (const std::string& miss : Score.Misses) problems += "missed " + miss + "\n";
  return problems;
}

// Random interleavings at fixed seeds, every cluster size and run length:
// no output holds another file's pages or junk within a whole file, and
// the share of whole files exact keeps to what these seeds give.
TEST(InterleavedWriters, NoOutputHoldsAnotherFilesPagesAndWholeFilesComeOutExact) {
  // The least share of whole files exact, by cluster size, over these
  // seeds: what the rejoining reaches on them (49 of 56, 70 of 73, then
  // all: 80, 92, 96 and 99).
  const std::map<std::int64_t, double> least = {{512, 0.87}, {1024, 0.95}, {2048, 1.0},
                                                {4096, 1.0}, {16384, 1.0}, {65536, 1.0}};
  for (const auto& [cluster, share] : least) {
    int whole = 0;
    int exact = 0;
    for (const int run : {1, 2, 4, 16}) {
      for (std::uint64_t seed = 1; seed <= 6; ++seed) {
        SCOPED_TRACE("cluster " + std::to_string(cluster) + ", runs up to " + std::to_string(run) + ", seed " +
                     std::to_string(seed));
        const test::InterleavedDisk disk = test::MakeInterleavedDisk(Pool(), {cluster, run, seed});
        const test::DiskScore score = test::ScoreDisk(disk, test::Carve(disk.Image));
        EXPECT_EQ(score.FalseJoins + score.Junk, 0) << Problems(score);
        whole += score.Whole;
        exact += score.Exact;
      }
    }
    EXPECT_GE(exact, share * whole) << "cluster " << cluster << ": " << exact << " of " << whole << " exact";
  }
}

// A video and its copy under other serials carry the same packets at the
// same places. Where the copy's cluster follows the video's first run, the
// video's cut page passes its checksum with it; the video must go on with
// its own cluster and its own pages, and the copy must come back too.
TEST(InterleavedWriters, TwoFilesOfOnePayloadEachKeepTheirOwnPages) {
  const Bytes video = test::DrawnOutVideo(test::ReadFile(std::string(QUILLFEN_FIXTURES_DIR) + "/theora-vorbis.ogv"), 6, 3);
  const Bytes copy = test::WithSerialsMoved(video, 1000);
  const std::int64_t clusters = (std::ssize(video) + Cluster - 1) / Cluster;
  for (std::int64_t head = 3; head < 12; ++head) {
    SCOPED_TRACE("the video's first run of " + std::to_string(head) + " clusters");
    HandDisk layout;
    // The copy's cluster number `head` lies right after the video's first run.
    layout.Files.push_back({video, {{0, head}, {100, clusters - head}}});
    layout.Files.push_back({copy, {{40, head}, {head, 1}, {200, clusters - head - 1}}});
    const test::DiskScore score = CarveAndScore(layout, 320);
    EXPECT_EQ(score.Exact, 2) << Problems(score);
    EXPECT_EQ(score.FalseJoins + score.Junk, 0) << Problems(score);
  }
}

// A deleted copy of a file's first four clusters right after the file's
// first run, and after the copy another file's last cluster, its last page
// whole inside: the copy's page over that cluster reads as a damaged page
// whose next page (the file's own) is real. The file still comes out whole
// from its own clusters, the other file too, and no output holds pages of
// both.
TEST(InterleavedWriters, AStaleCopyOfAHeadLeadsNoWalkAway) {
  // Pages of 228, 1533, 1533, 1533 and 627 bytes: page 2 spans the file's
  // clusters 3 to 6.
  const Bytes file = test::OggFile(7, {200, 1500, 1500, 1500, 600});
  // Pages of 128, 1529 and 329 bytes: the last lies whole in cluster 3.
  const Bytes other = test::OggFile(8, {100, 1500, 300}, 5);
  HandDisk layout;
  layout.Deleted.push_back({file, {{4, 4}}});
  layout.Files.push_back({file, {{0, 4}, {20, 1}, {9, 6}}});
  layout.Files.push_back({other, {{30, 3}, {8, 1}}});
  const test::DiskScore score = CarveAndScore(layout, 40);
  EXPECT_EQ(score.Exact, 2) << Problems(score);
  EXPECT_EQ(score.FalseJoins + score.Junk, 0) << Problems(score);
}

// A header page over four runs, a stale copy of the file's first cluster
// right before the third: the page is put together from the file's own
// clusters, not kept damaged across the copy.
TEST(InterleavedWriters, AHeaderPageOverFourRunsTakesNoStaleCluster) {
  const Bytes& file = Pool()[10].Data;
  const std::int64_t clusters = (std::ssize(file) + Cluster - 1) / Cluster;
  HandDisk layout;
  layout.Deleted.push_back({file, {{9, 1}}});
  layout.Files.push_back({file, {{0, 1}, {5, 1}, {10, 1}, {20, clusters - 3}}});
  const test::DiskScore score = CarveAndScore(layout, 20 + clusters + 4);
  EXPECT_EQ(score.Exact, 1) << Problems(score);
  EXPECT_EQ(score.FalseJoins + score.Junk, 0) << Problems(score);
}

}  // namespace
}  // namespace quillfen
