// Rejoining fragmented files, on disk images made in code: one image for
// each way a fragment boundary can cut a stream, the joins that must be
// refused, a multiplexed video and two copies of one file.
#include "reassembly.h"

#include <gtest/gtest.h>

#include <string>

#include "support/cluster_image.h"
#include "support/ogg_builder.h"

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
