// Rejoining fragmented files, on disk images made in code: one image for
// each way a fragment boundary can cut a stream, the joins that must be
// refused, a multiplexed video and two copies of one file.
#include "carving/reassembly/reassembly.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "tests/support/cluster_image.h"
#include "tests/support/engine_search.h"
#include "tests/support/ogg_builder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Carve;
using test::CarvedStream;
using test::ClusterImage;
using test::Fragment;
using test::OggFile;

constexpr std::int64_t Cluster = 512;

// Each piece's rule, in order: what the listing calls them.
std::string Rules(const TStreamPieces& Pieces) {
  static const char* const names[] = {"first", "checksum", "zeros", "boundary"};
  std::string rules;
  for (const TStreamPiece& piece : Pieces) rules += std::string(rules.empty() ? "" : " ") + names[piece.JoinedBy];
  return rules;
}

struct FragmentCase {
  const char* Name;
  Bytes File;
  std::vector<Fragment> Fragments;
  const char* Rules;  // of the one stream expected
};

// Page sizes are 27 + segments + body: the bodies put page starts where each
// case wants them relative to 512-byte clusters.
std::vector<FragmentCase> FragmentCases() {
  return {
      // Page 1 spans 228..1761; the boundary at 1024 cuts it.
      {"a cut page", OggFile(7, {200, 1500, 1500, 1500, 600}), {{2, 2}, {40, 20}}, "first checksum"},
      // Page 2 starts at 1014 = 1024 - 10: the boundary cuts its header.
      {"a cut header", OggFile(7, {200, 756, 1500, 1500, 600}), {{3, 2}, {30, 20}}, "first checksum"},
      // Page 1 spans 228..2263; cluster 2 lies wholly inside it.
      {"a page cut in three", OggFile(7, {200, 2000, 1500, 1500, 600}), {{1, 2}, {50, 1}, {20, 10}},
       "first checksum checksum"},
      // The last page spans 4827..6059; the boundary at 5120 cuts it.
      {"a cut last page", OggFile(7, {200, 1500, 1500, 1500, 1200}), {{0, 10}, {30, 2}}, "first checksum"},
      // Page 2 starts at 2048, right at the boundary.
      {"pages that end at a boundary", OggFile(7, {200, 1785, 1500, 1500, 600}), {{5, 4}, {30, 20}},
       "first boundary"},
      {"fragments out of order", OggFile(7, {200, 1500, 1500, 1500, 600}), {{40, 2}, {3, 20}}, "first checksum"},
      {"three fragments, two cut pages", OggFile(7, {200, 1500, 1500, 1500, 600}), {{9, 3}, {1, 4}, {30, 20}},
       "first checksum checksum"},
  };
}

TEST(Reassembly, EachCutComesBackWhole) {
  for (const FragmentCase& c : FragmentCases()) {
    SCOPED_TRACE(c.Name);
    ClusterImage image(Cluster, 64);
    image.Store(c.File, c.Fragments);
    const std::vector<CarvedStream> carved = Carve(image.Data());
    ASSERT_EQ(carved.size(), 1u);
    EXPECT_EQ(carved[0].Data, c.File);
    EXPECT_EQ(Rules(carved[0].Pieces), c.Rules);
    EXPECT_EQ(carved[0].Pieces.front().Start, image.Offset(c.Fragments.front().At));
    // Without rejoining, the same image gives the plain pieces.
    EXPECT_NE(Carve(image.Data(), false).front().Data, c.File);
  }
}

// A block of zeros inside a page that the file system left unstored: the
// page's bytes after the hole follow right on.
TEST(Reassembly, AHoleOfZerosIsPutBack) {
  std::vector<Bytes> bodies = {test::Noise(200, 1), test::Noise(3000, 2), test::Noise(1500, 3), test::Noise(600, 4)};
  // Page 1's body starts at 228 + 27 + 12 = 267; zeros over the file's bytes 1024..2048.
  std::fill(bodies[1].begin() + (1024 - 267), bodies[1].begin() + (2048 - 267), 0);
  const Bytes file = OggFile(7, bodies);
  Bytes image = test::Noise(4 * Cluster, 9);
  image.insert(image.end(), file.begin(), file.begin() + 1024);
  image.insert(image.end(), file.begin() + 2048, file.end());
  image.insert(image.end(), 700, 0x55);

  const std::vector<CarvedStream> carved = Carve(image);
  ASSERT_EQ(carved.size(), 1u);
  EXPECT_EQ(carved[0].Data, file);
  EXPECT_EQ(Rules(carved[0].Pieces), "first zeros zeros");
  EXPECT_EQ(carved[0].Pieces[1].Size, 1024);
}

// The one join no checksum proves is kept strict: each of these leaves the
// stream and the piece apart.
TEST(Reassembly, APageBoundaryJoinNeedsAlignmentASerialAndAGranuleThatGoesOn) {
  // Page 2 starts at 2048.
  const Bytes file = OggFile(7, {200, 1785, 1500, 1500, 600});
  const Bytes head(file.begin(), file.begin() + 2048);
  const Bytes tail(file.begin() + 2048, file.end());
  // The tail's pages again, changed and given true checksums.
  const auto changed = [&](std::size_t Offset, std::uint8_t Value) {
    Bytes pages;
    for (std::size_t at = 0; at < tail.size();) {
      std::size_t size = 27 + tail[at + 26];
      for (std::size_t i = 0; i < tail[at + 26]; ++i) size += tail[at + 27 + i];
      Bytes page(tail.begin() + static_cast<std::ptrdiff_t>(at), tail.begin() + static_cast<std::ptrdiff_t>(at + size));
      page[Offset] = Value;
      test::SetChecksum(page);
      pages = test::Join({pages, page});
      at += size;
    }
    return pages;
  };
  struct Case {
    const char* Name;
    Bytes Tail;
    std::int64_t Gap;  // bytes between the head's end and the tail
    std::size_t Streams;
  };
  const std::vector<Case> cases = {
      {"aligned, next page, granule going on: joined", tail, 20 * Cluster, 1},
      {"the tail not at a cluster start", tail, 20 * Cluster + 100, 2},
      {"granule going back", changed(13, 0x80), 20 * Cluster, 2},  // a negative granule position
      {"another file's serial", changed(14, 8), 20 * Cluster, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const Bytes image = test::Join({test::Noise(4 * Cluster, 3), head, test::Noise(static_cast<std::size_t>(c.Gap), 4),
                                    c.Tail, test::Noise(Cluster, 5)});
    const std::vector<CarvedStream> carved = Carve(image);
    ASSERT_EQ(carved.size(), c.Streams);
    EXPECT_EQ(carved[0].Data, c.Streams == 1 ? file : head);
  }
}

// A video with its sound, its two logical streams interleaved, in fragments
// out of order: each cut page of one serial is mended by the next page,
// which is the other serial's.
TEST(Reassembly, AMultiplexedVideoInFragmentsComesBackWhole) {
  const Bytes video = test::ReadFile(std::string(QUILLFEN_FIXTURES_DIR) + "/theora-vorbis.ogv");
  ClusterImage image(Cluster, 80);
  // The sound's page 1 spans 3420..5982 and the video's page 2 follows it;
  // the sound's page 2 spans 6237..6906 and the video's page 3 follows it.
  image.Store(video, {{60, 7}, {10, 6}, {33, 3}});
  const std::vector<CarvedStream> carved = Carve(image.Data());
  ASSERT_EQ(carved.size(), 1u);
  EXPECT_EQ(carved[0].Data, video);
}

// Two copies of one file, each fragmented its own way: each comes back from
// its own fragments, and no piece is written twice.
TEST(Reassembly, TwoCopiesFragmentedDifferentlyBothComeBack) {
  const Bytes file = OggFile(9, {200, 1500, 1500, 1500, 1500, 600});
  ClusterImage image(Cluster, 96);
  image.Store(file, {{2, 3}, {50, 4}, {20, 10}});
  image.Store(file, {{30, 5}, {70, 12}});
  const std::vector<CarvedStream> carved = Carve(image.Data());
  ASSERT_EQ(carved.size(), 2u);
  EXPECT_EQ(carved[0].Data, file);
  EXPECT_EQ(carved[1].Data, file);
  EXPECT_EQ(carved[0].Pieces.front().Start, image.Offset(2));
  EXPECT_EQ(carved[1].Pieces.front().Start, image.Offset(30));
}

// A file whose middle fragment is lost: its head comes out rejoined as far
// as it goes, the rest as a piece of its own, and nothing is joined wrongly.
TEST(Reassembly, ALostFragmentLeavesTheHeadAndTheRest) {
  const Bytes file = OggFile(7, {200, 1500, 1500, 1500, 1500, 600});
  ClusterImage image(Cluster, 64);
  image.Store(file, {{2, 3}, {50, 3}, {20, 20}});
  Bytes data = image.Data();
  const Bytes lost = test::Noise(3 * Cluster, 77);
  std::copy(lost.begin(), lost.end(), data.begin() + 50 * Cluster);
  const std::vector<CarvedStream> carved = Carve(data);
  ASSERT_EQ(carved.size(), 2u);
  // The head fragment ends inside page 1, whose rest was lost.
  const Bytes head(file.begin(), file.begin() + 228);
  EXPECT_EQ(carved[0].Data, head);
  // The rest starts at the first page whose start survived: page 3.
  const Bytes rest(file.begin() + 228 + 2 * 1533, file.end());
  EXPECT_EQ(carved[1].Data, rest);
}

}  // namespace
}  // namespace quillfen

namespace quillfen {
namespace {

// Files of distinct serials laid out as a file system lays them out, each
// fragment long enough to hold a whole page: each file comes back exact, and
// no stream holds a byte from outside the file it comes from.
TEST(Reassembly, RandomLayoutsComeBackExactWithNoForeignByte) {
  std::uint64_t state = 12345;
  const auto next = [&](std::uint64_t Below) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    return (state >> 33) % Below;
  };
  for (int round = 0; round < 60; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::int64_t cluster = std::int64_t{512} << next(4);
    std::vector<Bytes> files;
    std::int64_t longestPage = 0;
    std::int64_t clusters = 0;
    for (std::uint64_t f = 0, count = 2 + next(4); f < count; ++f) {
      std::vector<int> bodies;
      for (std::uint64_t p = 0, pages = 3 + next(12); p < pages; ++p) {
        bodies.push_back(static_cast<int>(1 + next(3000)));
        longestPage = std::max<std::int64_t>(longestPage, 27 + 12 + bodies.back());
      }
      files.push_back(OggFile(static_cast<std::uint32_t>(100 + f), bodies, static_cast<std::uint32_t>(round * 16 + f)));
      clusters += static_cast<std::int64_t>(files.back().size()) / cluster + 1;
    }
    // Fragments of at least two whole pages' length, in clusters shuffled
    // about an image with room to spare.
    const std::int64_t shortest = (2 * longestPage) / cluster + 1;
    const std::int64_t total = clusters * 2 + 64;
    std::vector<std::int64_t> runs;  // free runs of `shortest` clusters, shuffled
    for (std::int64_t at = 0; at + shortest <= total; at += shortest) runs.push_back(at);
    for (std::size_t i = runs.size(); i > 1; --i) std::swap(runs[i - 1], runs[next(i)]);
    ClusterImage image(cluster, total, static_cast<std::uint32_t>(round));
    std::size_t run = 0;
    for (const Bytes& file : files) {
      std::vector<Fragment> fragments;
      for (std::int64_t left = static_cast<std::int64_t>(file.size()) / cluster + 1; left > 0; left -= shortest) {
        ASSERT_LT(run, runs.size());
        fragments.push_back({runs[run++], shortest});
      }
      image.Store(file, fragments);
    }

    const std::vector<CarvedStream> carved = Carve(image.Data());
    EXPECT_EQ(test::RejoinedStreamsProblem(carved, test::EngineSearch(image.Data(), TFileStream::DefaultWindowSize),
                                           image.Data().size()),
              "");
    for (const CarvedStream& stream : carved) {
      const bool inAFile = std::any_of(files.begin(), files.end(), [&](const Bytes& File) {
        return std::search(File.begin(), File.end(), stream.Data.begin(), stream.Data.end()) != File.end();
      });
      EXPECT_TRUE(inAFile) << "a stream of " << stream.Data.size() << " bytes from " << stream.Pieces.front().Start;
    }
    for (const Bytes& file : files) {
      EXPECT_TRUE(std::any_of(carved.begin(), carved.end(), [&](const CarvedStream& S) { return S.Data == file; }))
          << "a file of " << file.size() << " bytes";
    }
  }
}

}  // namespace
}  // namespace quillfen
