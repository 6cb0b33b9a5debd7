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

// A file's pages, each as its bytes.
std::vector<Bytes> Pages(const Bytes& File) {
  std::vector<Bytes> pages;
  for (std::size_t at = 0; at < File.size();) {
    std::size_t size = 27 + File[at + 26];
    for (std::size_t i = 0; i < File[at + 26]; ++i) size += File[at + 27 + i];
    pages.emplace_back(File.begin() + static_cast<std::ptrdiff_t>(at),
                       File.begin() + static_cast<std::ptrdiff_t>(at + size));
    at += size;
  }
  return pages;
}

Bytes Concatenated(const std::vector<Bytes>& Parts) {
  Bytes all;
  for (const Bytes& part : Parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// Each stream's pieces as start+size, a stream to a line.
std::string Listing(const std::vector<CarvedStream>& Streams) {
  std::string listing;
  for (const CarvedStream& stream : Streams) {
    for (const TStreamPiece& piece : stream.Pieces) {
      listing += std::to_string(piece.Start) + "+" + std::to_string(piece.Size) + " ";
    }
    listing += "\n";
  }
  return listing;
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
      // Page 2 spans 1014..2547, its header cut at 1024; page 3 spans
      // 2547..4080, cut at 3072: no page that follows page 1 starts a
      // fragment, so the header's rest is found at a cluster start alone.
      {"a cut header whose next page is cut too", OggFile(7, {200, 756, 1500, 1500, 600}), {{3, 2}, {30, 4}, {50, 20}},
       "first checksum checksum"},
      // Page 1 spans 228..2263: a cluster of it in each of four runs, its
      // end in a fifth before page 2.
      {"a page over five runs", OggFile(7, {200, 2000, 1500, 1500, 600}), {{1, 1}, {10, 1}, {20, 1}, {30, 1}, {40, 20}},
       "first checksum checksum checksum checksum"},
      // Page 1 spans 228..5275: a middle of eight clusters in three runs,
      // old data between them, the page's end in a fifth run.
      {"a long middle in runs over old data", OggFile(7, {200, 5000, 1500, 600}),
       {{2, 2}, {6, 3}, {11, 3}, {16, 2}, {19, 20}}, "first checksum checksum checksum checksum"},
      // Pages of 730 bytes, each cut, a run of one cluster holding the end
      // of one and the start of the next: no page starts a run.
      {"a chain of cut pages", OggFile(7, {200, 700, 700, 700, 600}), {{2, 1}, {5, 1}, {9, 1}, {12, 1}, {20, 1}, {25, 1}},
       "first checksum checksum checksum checksum checksum"},
  };
}

TEST(Reassembly, EachCutComesBackWhole) {
  for (const FragmentCase& c : FragmentCases()) {
    SCOPED_TRACE(c.Name);
    ClusterImage image(Cluster, 64);
    image.Store(c.File, c.Fragments);
    const std::vector<CarvedStream> carved = Carve(image.Data());
    EXPECT_EQ(test::DescriptionProblem(carved), "");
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
  EXPECT_EQ(test::DescriptionProblem(carved), "");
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
    std::vector<Bytes> pages = Pages(tail);
    for (Bytes& page : pages) {
      page[Offset] = Value;
      test::SetChecksum(page);
    }
    return Concatenated(pages);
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
    EXPECT_EQ(test::DescriptionProblem(carved), "");
    ASSERT_EQ(carved.size(), c.Streams);
    EXPECT_EQ(carved[0].Data, c.Streams == 1 ? file : head);
  }
}

// The bytes of each stream.
std::vector<Bytes> Contents(const std::vector<CarvedStream>& Streams) {
  std::vector<Bytes> contents;
  for (const CarvedStream& stream : Streams) contents.push_back(stream.Data);
  return contents;
}

// A file's clusters n, m, n + 2 with another file's cluster at n + 1: the
// page across them reads as a damaged page whose next page is real, which
// the walk takes. The file's own cluster is found for it, and the other
// file's cluster, no longer inside it, rejoins its own file. Where no
// cluster completes the page, the page stays apart from the other file's
// cluster; where the cluster that does is the one in place but for a
// flipped bit, the page stays as the walk took it.
TEST(Reassembly, AForeignClusterInATakenPageMakesWayForTheFilesOwn) {
  // Page 1 spans 228..2263, over the file's clusters 0 to 4.
  const Bytes file = OggFile(7, {200, 2000, 1500, 1500, 600});
  // Page 1 spans 128..1661: cut where the other file's first cluster ends.
  const Bytes other = OggFile(8, {100, 1500, 600}, 5);
  ClusterImage image(Cluster, 64);
  image.Store(file, {{10, 2}, {50, 1}, {13, 10}});
  image.Store(other, {{12, 1}, {30, 4}});

  const std::vector<CarvedStream> carved = Carve(image.Data());
  EXPECT_EQ(test::DescriptionProblem(carved), "");
  ASSERT_EQ(carved.size(), 2u);
  EXPECT_EQ(carved[0].Data, file);
  ASSERT_EQ(Rules(carved[0].Pieces), "first checksum checksum");
  EXPECT_EQ(carved[0].Pieces[1].Start, image.Offset(50));
  EXPECT_EQ(carved[1].Data, other);

  // A page damaged besides, in the fragment after the mended page (page 3,
  // from 3796 on, a flipped bit at 4500, in the file's cluster 8): the
  // stream comes back with it as it lies, and tells it damaged.
  Bytes alsoDamaged = image.Data();
  alsoDamaged[static_cast<std::size_t>(image.Offset(13 + 5) + 4500 % Cluster)] ^= 0x08;
  Bytes damagedFile = file;
  damagedFile[4500] ^= 0x08;
  const std::vector<CarvedStream> mended = Carve(alsoDamaged);
  EXPECT_EQ(test::DescriptionProblem(mended), "");
  ASSERT_EQ(mended.size(), 2u);
  EXPECT_EQ(mended[0].Data, damagedFile);
  ASSERT_EQ(mended[0].Content.Damaged.size(), 1u);
  EXPECT_EQ(mended[0].Content.Damaged[0].FirstSequence, 3u);

  // The file's own cluster lost: the other file's cluster, whose pages
  // are proven, is no part of the file's page, which stays apart; each
  // output holds one file's bytes.
  Bytes lost = image.Data();
  const Bytes noise = test::Noise(Cluster, 51);
  std::copy(noise.begin(), noise.end(), lost.begin() + image.Offset(50));
  const std::vector<CarvedStream> parts = Carve(lost);
  EXPECT_TRUE(std::any_of(parts.begin(), parts.end(), [&](const CarvedStream& S) { return S.Data == other; }));
  for (const CarvedStream& part : parts) {
    if (part.Data == other) continue;
    EXPECT_NE(std::search(file.begin(), file.end(), part.Data.begin(), part.Data.end()), file.end());
  }

  // A copy whose first cluster is lost leaves its page 1's later clusters
  // between the streams found.
  ClusterImage copies(Cluster, 64);
  copies.Store(file, {{10, 20}});
  copies.Store(file, {{40, 20}});
  Bytes flipped = copies.Data();
  flipped[static_cast<std::size_t>(copies.Offset(10) + 1100)] ^= 0x10;
  std::copy(noise.begin(), noise.end(), flipped.begin() + copies.Offset(40));
  EXPECT_EQ(Contents(Carve(flipped)), Contents(Carve(flipped, false)));
}

// A file's fragment ends with a whole page at a cluster boundary, and the
// next cluster holds another file's pages of the same serial: the walk runs
// on into them, its page numbers jumping. At such a jump the stream stops
// when a piece goes on from there by the boundary join, and the other
// file's pages go to their own file; with nothing to go on with, the walk
// runs on as before.
TEST(Reassembly, AWalkThatRunsOnIntoAnotherFilesPagesStopsWhereAJoinGoesOn) {
  // Page 2 starts at 2048, at a cluster start.
  const Bytes file = OggFile(5, {200, 1785, 1500, 1500, 600});
  // The same serial; page 3 starts at 1024, at a cluster start.
  const Bytes other = OggFile(5, {200, 100, 638, 1000, 600}, 9);
  ClusterImage image(Cluster, 64);
  image.Store(file, {{4, 4}, {30, 8}});
  image.Store(other, {{40, 2}, {8, 4}});

  const std::vector<CarvedStream> carved = Carve(image.Data());
  EXPECT_EQ(test::DescriptionProblem(carved), "");
  ASSERT_EQ(carved.size(), 2u);
  EXPECT_EQ(carved[0].Data, file);
  EXPECT_EQ(Rules(carved[0].Pieces), "first boundary");
  EXPECT_EQ(carved[1].Data, other);

  // The file's second fragment lost: nothing goes on from the jump, so the
  // walk runs on there as before, and the other file's head, which goes on
  // with the pages after the jump, takes them from it as before.
  Bytes lost = image.Data();
  const Bytes noise = test::Noise(static_cast<std::size_t>(8 * Cluster), 52);
  std::copy(noise.begin(), noise.end(), lost.begin() + image.Offset(30));
  const std::vector<CarvedStream> alone = Carve(lost);
  ASSERT_EQ(alone.size(), 2u);
  EXPECT_EQ(alone[0].Data, Bytes(file.begin(), file.begin() + 2048));
  EXPECT_EQ(alone[1].Data, other);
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
  EXPECT_EQ(test::DescriptionProblem(carved), "");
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
  EXPECT_EQ(test::DescriptionProblem(carved), "");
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
  EXPECT_EQ(test::DescriptionProblem(carved), "");
  ASSERT_EQ(carved.size(), 2u);
  // The head fragment ends inside page 1, whose rest was lost.
  const Bytes head(file.begin(), file.begin() + 228);
  EXPECT_EQ(carved[0].Data, head);
  // The rest starts at the first page whose start survived: page 3.
  const Bytes rest(file.begin() + 228 + 2 * 1533, file.end());
  EXPECT_EQ(carved[1].Data, rest);
}

// A page of padding (zeros) over 15 clusters, each cluster of the file one
// of every three as interleaved writers leave them, over old data: far more
// sequences than a search may try, but the nearest zero clusters make it.
TEST(Reassembly, AMiddleOfZerosOverManyRunsComesBack) {
  const Bytes file = OggFile(7, {test::Noise(200, 3), Bytes(7000, 0), test::Noise(600, 4)});
  std::vector<Fragment> fragments;
  for (std::int64_t i = 0; i < 16; ++i) fragments.push_back({2 + 3 * i, 1});
  fragments.push_back({2 + 3 * 16, 4});
  ClusterImage image(Cluster, 80);
  image.Store(file, fragments);
  const std::vector<CarvedStream> carved = Carve(image.Data());
  EXPECT_EQ(test::DescriptionProblem(carved), "");
  ASSERT_EQ(carved.size(), 1u);
  EXPECT_EQ(carved[0].Data, file);
}

// A page of 59 clusters whose middle 40 were lost, its last cluster far
// after 300 clusters of old data: the search for its middle ends on
// its cap, and the head's record says where.
TEST(Reassembly, ASearchThatEndsOnItsCapIsToldWhere) {
  const Bytes file = OggFile(9, {200, 30000, 1000});
  ClusterImage image(Cluster, 400);
  image.Store(file, {{2, 10}, {20, 40}, {360, 12}});
  Bytes data = image.Data();
  const Bytes lost = test::Noise(40 * Cluster, 78);
  std::copy(lost.begin(), lost.end(), data.begin() + 20 * Cluster);
  const std::vector<CarvedStream> carved = Carve(data);
  EXPECT_EQ(test::DescriptionProblem(carved), "");
  ASSERT_EQ(carved.size(), 2u);
  const std::int64_t cutPage = image.Offset(2) + 228;
  EXPECT_EQ(carved[0].Data, Bytes(file.begin(), file.begin() + 228));
  EXPECT_EQ(carved[0].Content.SearchCappedAt, cutPage);
  EXPECT_EQ(carved[1].Content.SearchCappedAt, -1);
}

}  // namespace
}  // namespace quillfen

namespace quillfen {
namespace {

// next(Bound): pseudo-random numbers below Bound, the same on every run.
struct RandomBelow {
  std::uint64_t State;
  std::uint64_t operator()(std::uint64_t Bound) {
    State = State * 6364136223846793005ull + 1442695040888963407ull;
    return (State >> 33) % Bound;
  }
};

// Files of distinct serials laid out as a file system lays them out, each
// fragment long enough to hold a whole page: each file comes back exact, and
// no stream holds a byte from outside the file it comes from.
TEST(Reassembly, RandomLayoutsComeBackExactWithNoForeignByte) {
  RandomBelow next{12345};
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
    EXPECT_EQ(test::DescriptionProblem(carved), "");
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

// Files that each lie in one run, as most inputs hold them, with what
// makes the walk stop or run on: serials that several files share, pages
// with a flipped bit anywhere (their header too), or a page missing so that
// the page numbers jump, often right at a cluster start; files at cluster
// starts or anywhere. The rejoining must leave every such input exactly as
// the plain walk finds it. (A file that both misses a page and stops early
// at a cluster start right there is rule 7's own case: a piece of another
// file with the same serial that goes on with the page numbers at a
// cluster start is joined to it, by design.)
TEST(Reassembly, ContiguousFilesComeOutAsThePlainWalkFindsThem) {
  RandomBelow next{3533};
  int jumpsAtClusterStarts = 0;
  int damaged = 0;
  for (int round = 0; round < 300; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    std::vector<Bytes> parts;
    std::size_t length = 0;
    for (std::uint64_t f = 0, count = 2 + next(4); f < count; ++f) {
      std::vector<int> bodies;
      for (std::uint64_t p = 0, pages = 3 + next(8); p < pages; ++p) bodies.push_back(static_cast<int>(1 + next(2500)));
      std::vector<Bytes> pages =
          Pages(OggFile(static_cast<std::uint32_t>(5 + next(2)), bodies, static_cast<std::uint32_t>(round * 8 + f)));
      std::size_t jumpAt = 0;  // where the page after a missing one starts in the file
      if (next(2) == 0) {
        const std::size_t missing = 1 + next(pages.size() - 2);
        pages.erase(pages.begin() + static_cast<std::ptrdiff_t>(missing));
        for (std::size_t p = 0; p < missing; ++p) jumpAt += pages[p].size();
      } else {
        for (Bytes& page : pages) {
          if (next(4) != 0) continue;
          page[next(page.size())] ^= static_cast<std::uint8_t>(1 << next(8));
          ++damaged;
        }
      }
      // Junk before the file, then the file: where it jumps, often put so
      // that the jump lies at a cluster start; else at a cluster start or
      // anywhere.
      std::size_t junk = next(3 * Cluster);
      if (jumpAt > 0 && next(3) != 0) {
        junk += (Cluster - (length + junk + jumpAt) % Cluster) % Cluster;
        ++jumpsAtClusterStarts;
      } else if (next(2) == 0) {
        junk += (Cluster - (length + junk) % Cluster) % Cluster;
      }
      parts.push_back(test::Noise(junk, static_cast<std::uint32_t>(round * 8 + f)));
      parts.push_back(Concatenated(pages));
      length += junk + parts.back().size();
    }
    const Bytes input = Concatenated(parts);

    const std::vector<CarvedStream> carved = Carve(input);
    ASSERT_EQ(Listing(carved), Listing(Carve(input, false)));
    EXPECT_EQ(test::DescriptionProblem(carved), "");
  }
  // Without jumps at cluster starts and damaged pages the comparison proves
  // little.
  EXPECT_GT(jumpsAtClusterStarts, 150);
  EXPECT_GT(damaged, 250);
}

}  // namespace
}  // namespace quillfen
