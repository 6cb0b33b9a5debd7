// Ogg files inside compressed data: found wherever the container lies,
// unpacked and searched as it unpacks, written exactly, at the container's
// offset with the path of containers around them; limits met and told.
#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "carving/format/compressed_heads.h"
#include "carving/format/stream_content.h"
#include "carving/run.h"
#include "tests/support/containers.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;

// What a run told of each stream and each limit.
struct TToldStream {
  std::int64_t Start = 0;
  std::string File;
  TContainerPath Inside;
  std::int64_t InnerStart = 0;  // its piece's start
  bool Ended = true;            // every logical stream reached its last page
};

class TUnpackProgress : public TScanProgress {
 public:
  std::vector<TToldStream> Streams;
  std::vector<std::pair<TContainerPath, TUnpackLimit>> Limits;
  std::int64_t LastPosition = -1;  // of the search
  std::int32_t LastCount = 0;
  // Asked at each yield: true stops the search.
  std::function<bool()> Stop;
  bool Searching = false;

  void SetBusy(bool) override {}
  void Yield() override {}
  void ShowFoundCount(std::int32_t Count) override { LastCount = Count; }
  void ShowPhase(TScanPhase Phase) override { Searching = Phase == spSearching; }
  void ShowPosition(std::int64_t Done, std::int64_t) override {
    if (Searching) LastPosition = Done;
  }
  bool StopSearch() override { return Stop && Stop(); }
  void ShowStream(std::int32_t, std::int64_t Start, std::int64_t, const std::string& FileName,
                  const TStreamContent* Content) override {
    if (Content == nullptr) return;
    TToldStream told{Start, FileName, Content->Inside, Content->Pieces.front().Start, true};
    for (const TLogicalStream& logical : Content->Streams) told.Ended = told.Ended && logical.Ended;
    Streams.push_back(told);
  }
  void ShowUnpackLimit(const TContainerPath& Path, TUnpackLimit Limit, std::int64_t) override {
    Limits.emplace_back(Path, Limit);
  }
};

Bytes Sound(const char* Name) { return test::ReadFile(std::string(QUILLFEN_SOUNDS_DIR) + "/" + Name + ".oga"); }
Bytes Sample(const char* Name) { return test::ReadFile(std::string(QUILLFEN_SAMPLES_DIR) + "/" + Name); }

Bytes RandomBytes(std::size_t Count, std::uint32_t Seed) {
  std::mt19937 random(Seed);
  Bytes bytes(Count);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  return bytes;
}

// Carves Input in a folder of its own; the progress tells what came out.
struct TCarved {
  test::TempFolder Folder;
  TUnpackProgress Progress;

  explicit TCarved(const Bytes& Input, TScanOptions Options = {}) {
    Options.DescribeStreams = true;
    test::WriteFile(Folder / "input.bin", Input);
    EXPECT_EQ(RunScan(Folder / "input.bin", Folder.Path(), Progress, Options), soDone);
  }
  Bytes File(std::size_t Index) const { return test::ReadFile(Progress.Streams.at(Index).File); }
};

struct TFormatCase {
  const char* Name;
  TContainerFormat Format;
  TUnpackMethod Method;
  std::function<Bytes(const Bytes&)> Make;
  const char* Entry;  // as the container names what it holds, or ""
};

std::vector<TFormatCase> FormatCases() {
  using test::TDeflateWrap;
  const auto zip = [](TUnpackMethod Method) {
    return [Method](const Bytes& Data) { return test::ZipEntry("sounds/theme.tar", Data, Method); };
  };
  return {
      {"zip deflate", cfZip, umDeflate, zip(umDeflate), "sounds/theme.tar"},
      {"zip bzip2", cfZip, umBzip2, zip(umBzip2), "sounds/theme.tar"},
      {"zip lzma", cfZip, umLzma, zip(umLzma), "sounds/theme.tar"},
      {"zip xz", cfZip, umXz, zip(umXz), "sounds/theme.tar"},
      {"zip zstd", cfZip, umZstd, zip(umZstd), "sounds/theme.tar"},
      {"gzip", cfGzip, umDeflate, [](const Bytes& D) { return test::Deflated(D, TDeflateWrap::Gzip, "theme.tar"); },
       "theme.tar"},
      {"zlib", cfZlib, umDeflate, [](const Bytes& D) { return test::Deflated(D, TDeflateWrap::Zlib); }, ""},
      // Blocks of fixed codes, some begun in bits the decoder holds already.
      {"gzip, flushed often", cfGzip, umDeflate,
       [](const Bytes& D) { return test::Deflated(D, TDeflateWrap::Gzip, "theme.tar", 97); }, "theme.tar"},
      {"xz", cfXz, umXz, [](const Bytes& D) { return test::XzStream(D); }, ""},
      {"bzip2", cfBzip2, umBzip2, test::Bzip2Stream, ""},
      {"zstd", cfZstd, umZstd, test::ZstdFrame, ""},
  };
}

// Each format and method: the files it holds come out exactly, in their
// order inside, at the container's offset, the raw file after it too.
TEST(Unpack, EachFormatAndMethodGivesTheFilesItHoldsExactly) {
  const std::vector<Bytes> inside = {Sound("bell"), Sample("opus.opus"), Sample("flac.oga")};
  const Bytes payload = test::Join({test::Junk(1000), inside[0], test::Junk(333), inside[1], inside[2]});
  const std::int64_t starts[] = {1000, static_cast<std::int64_t>(1333 + inside[0].size()),
                                 static_cast<std::int64_t>(1333 + inside[0].size() + inside[1].size())};
  const Bytes after = Sound("complete");
  for (const TFormatCase& format : FormatCases()) {
    if (!test::Unpacks(format.Method)) continue;
    SCOPED_TRACE(format.Name);
    const Bytes container = format.Make(payload);
    const TCarved carved(test::Join({test::Junk(4321), container, test::Junk(100), after}));
    const std::vector<TToldStream>& told = carved.Progress.Streams;
    ASSERT_EQ(told.size(), 4u);
    for (std::size_t i = 0; i < inside.size(); ++i) {
      EXPECT_EQ(carved.File(i), inside[i]) << i;
      EXPECT_EQ(told[i].Start, 4321);
      EXPECT_EQ(told[i].InnerStart, starts[i]);
      EXPECT_EQ(told[i].Inside, (TContainerPath{{4321, format.Format, format.Method, format.Entry}}));
    }
    EXPECT_EQ(carved.File(3), after);
    EXPECT_EQ(told[3].Start, static_cast<std::int64_t>(4321 + container.size() + 100));
    EXPECT_TRUE(told[3].Inside.empty());
  }
}

TEST(Unpack, AZipInsideAZipIsUnpackedBothWays) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate decoder";
  const Bytes bell = Sound("bell");
  const Bytes complete = Sound("complete");
  const Bytes first = test::ZipEntry("a/bell.oga", bell, umDeflate);
  const Bytes inner = test::Join({first, test::ZipEntry("b/complete.oga", complete, umDeflate)});
  const Bytes outer = test::ZipEntry("inner.zip", inner, umDeflate);
  const TCarved carved(test::Join({test::Junk(77), outer}));
  ASSERT_EQ(carved.Progress.Streams.size(), 2u);
  EXPECT_EQ(carved.File(0), bell);
  EXPECT_EQ(carved.File(1), complete);
  const TContainerStep outerStep{77, cfZip, umDeflate, "inner.zip"};
  EXPECT_EQ(carved.Progress.Streams[0].Inside,
            (TContainerPath{outerStep, {0, cfZip, umDeflate, "a/bell.oga"}}));
  EXPECT_EQ(carved.Progress.Streams[1].Inside,
            (TContainerPath{outerStep, {static_cast<std::int64_t>(first.size()), cfZip, umDeflate, "b/complete.oga"}}));
  EXPECT_EQ(carved.Progress.Streams[1].Start, 77);

  // One level deep only: the inner zip's entries are told of, and not
  // unpacked. (Their streams compress well: deflate stores none of their
  // pages as they are.)
  const Bytes shallowInner = test::Join({test::ZipEntry("a.ogg", test::OggStream(30, 1), umDeflate),
                                         test::ZipEntry("b.ogg", test::OggStream(30, 2), umDeflate)});
  TScanOptions shallow;
  shallow.UnpackDepth = 1;
  const TCarved once(test::Join({test::Junk(77), test::ZipEntry("inner.zip", shallowInner, umDeflate)}), shallow);
  EXPECT_TRUE(once.Progress.Streams.empty());
  ASSERT_EQ(once.Progress.Limits.size(), 2u);
  EXPECT_EQ(once.Progress.Limits[0].second, ulDepth);
  EXPECT_EQ(once.Progress.Limits[0].first, (TContainerPath{outerStep, {0, cfZip, umDeflate, "a.ogg"}}));
}

// A decoder inside another container takes half the memory: xz -7's window
// of 16 MiB fits in the input's own bytes, not inside an xz.
TEST(Unpack, ADecoderInsideAContainerTakesHalfTheMemory) {
  if (!test::Unpacks(umXz)) GTEST_SKIP() << "no xz decoder";
  const Bytes bell = Sound("bell");
  const Bytes large = test::XzStream(bell, 7);
  const TCarved alone(test::Join({test::Junk(9), large}));
  ASSERT_EQ(alone.Progress.Streams.size(), 1u);
  EXPECT_EQ(alone.File(0), bell);
  const TCarved inside(test::Join({test::Junk(9), test::XzStream(large, 1)}));
  EXPECT_TRUE(inside.Progress.Streams.empty());
  ASSERT_EQ(inside.Progress.Limits.size(), 1u);
  EXPECT_EQ(inside.Progress.Limits[0].second, ulMemory);
  EXPECT_EQ(inside.Progress.Limits[0].first, (TContainerPath{{9, cfXz, umXz, ""}, {0, cfXz, umXz, ""}}));
}

// Chunks of zlib data at odd offsets among random bytes, which hold many a
// false zlib header besides.
TEST(Unpack, ZlibChunksAtOddOffsetsInRandomBytes) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate decoder";
  const std::vector<Bytes> sounds = {Sound("bell"), Sound("complete"), Sample("vorbis.oga")};
  Bytes input = RandomBytes(1000003, 7);
  std::vector<std::int64_t> offsets;
  for (const Bytes& sound : sounds) {
    offsets.push_back(static_cast<std::int64_t>(input.size()));
    input = test::Join({input, test::Deflated(sound, test::TDeflateWrap::Zlib), RandomBytes(777777, 9)});
  }
  const TCarved carved(input);
  ASSERT_EQ(carved.Progress.Streams.size(), sounds.size());
  for (std::size_t i = 0; i < sounds.size(); ++i) {
    EXPECT_EQ(carved.File(i), sounds[i]);
    EXPECT_EQ(carved.Progress.Streams[i].Start, offsets[i]);
  }
}

TEST(Unpack, RandomBytesFullOfFalseZlibHeadersGiveNothing) {
  const Bytes input = RandomBytes(std::size_t{8} << 20, 2027);
  int headers = 0;
  for (std::size_t i = 0; i + 1 < input.size(); ++i) headers += compressed::IsZlibHeader(input[i], input[i + 1]);
  ASSERT_GT(headers, 2000);  // the fixture holds what it is meant to
  const TCarved carved(input);
  EXPECT_TRUE(carved.Progress.Streams.empty());
  EXPECT_TRUE(carved.Progress.Limits.empty());
  EXPECT_EQ(carved.Folder.Names(), std::vector<std::string>{"input.bin"});
}

// A zip cut off inside its second entry: the first whole, the second as the
// piece before the cut.
TEST(Unpack, ACutZipGivesTheWholeFilesAndTheCutPiece) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate decoder";
  const Bytes bell = Sound("bell");
  const Bytes complete = Sound("complete");
  const Bytes first = test::ZipEntry("bell.oga", bell, umDeflate);
  const Bytes second = test::ZipEntry("complete.oga", complete, umDeflate);
  Bytes input = test::Join({test::Junk(10), first, second});
  input.resize(input.size() - second.size() / 2);
  const TCarved carved(input);
  ASSERT_EQ(carved.Progress.Streams.size(), 2u);
  EXPECT_EQ(carved.File(0), bell);
  const Bytes piece = carved.File(1);
  EXPECT_FALSE(carved.Progress.Streams[1].Ended);
  ASSERT_GT(piece.size(), 0u);
  ASSERT_LT(piece.size(), complete.size());
  EXPECT_TRUE(std::equal(piece.begin(), piece.end(), complete.begin()));
}

// A deleted gzip whose later bytes another file took: what lies before the
// damage comes out, and the file over it comes out whole, its head too, and
// once: where deflate coded the bytes (random letters), from the input's
// own bytes; where it stored them as they are (random bytes), as the gzip
// unpacked them, for the gzip's bytes are its bytes.
TEST(Unpack, AFileOverADamagedContainerComesOutWholeAndOnce) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate decoder";
  const Bytes bell = Sound("bell");
  const Bytes over = Sample("opus.opus");
  Bytes letters = RandomBytes(300000, 3);
  for (std::uint8_t& letter : letters) letter = static_cast<std::uint8_t>('a' + letter % 26);
  for (const bool stored : {false, true}) {
    SCOPED_TRACE(stored ? "stored" : "coded");
    const Bytes gzip = test::Deflated(test::Join({bell, stored ? RandomBytes(300000, 4) : letters}),
                                      test::TDeflateWrap::Gzip);
    const std::size_t at = 5 + gzip.size() / 2;
    Bytes input = test::Join({test::Junk(5), gzip});
    input.resize(at);
    const TCarved carved(test::Join({input, over, test::Junk(100)}));
    ASSERT_EQ(carved.Progress.Streams.size(), 2u);
    EXPECT_EQ(carved.File(0), bell);
    EXPECT_EQ(carved.File(1), over);
    EXPECT_EQ(carved.Progress.Streams[1].Inside.empty(), !stored);
    if (!stored) {
      EXPECT_EQ(carved.Progress.Streams[1].Start, static_cast<std::int64_t>(at));
    }
  }
}

// A bomb: what lies before the limit is found, the limit is told, and the
// search goes on after the container.
TEST(Unpack, ABombIsUnpackedUpToTheLimitAndTold) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate decoder";
  const Bytes bell = Sound("bell");
  const Bytes complete = Sound("complete");
  const Bytes bomb = test::Deflated(test::Join({bell, Bytes(std::size_t{24} << 20, 0), complete}),
                                    test::TDeflateWrap::Gzip);
  TScanOptions options;
  options.MaxUnpacked = std::int64_t{1} << 20;
  const TCarved carved(test::Join({test::Junk(3), bomb, complete}), options);
  ASSERT_EQ(carved.Progress.Streams.size(), 2u);
  EXPECT_EQ(carved.File(0), bell);
  EXPECT_EQ(carved.File(1), complete);
  EXPECT_TRUE(carved.Progress.Streams[1].Inside.empty());
  ASSERT_EQ(carved.Progress.Limits.size(), 1u);
  EXPECT_EQ(carved.Progress.Limits[0].second, ulSize);
  EXPECT_EQ(carved.Progress.Limits[0].first, (TContainerPath{{3, cfGzip, umDeflate, ""}}));
}

// Stored entries are found in the raw bytes, each once; without unpacking,
// only they are.
TEST(Unpack, StoredEntriesAreFoundOnceAndWithoutUnpackingAlone) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate decoder";
  const Bytes bell = Sound("bell");
  const Bytes complete = test::OggStream(40, 3);  // deflate codes it, storing no page
  const Bytes input = test::Join({test::ZipEntry("bell.oga", bell, std::nullopt),
                                  test::ZipEntry("complete.oga", complete, umDeflate)});
  const TCarved carved(input);
  ASSERT_EQ(carved.Progress.Streams.size(), 2u);
  EXPECT_EQ(carved.File(0), bell);
  EXPECT_TRUE(carved.Progress.Streams[0].Inside.empty());
  EXPECT_EQ(carved.File(1), complete);
  TScanOptions raw;
  raw.Unpack = false;
  const TCarved alone(input, raw);
  ASSERT_EQ(alone.Progress.Streams.size(), 1u);
  EXPECT_EQ(alone.File(0), bell);
}

// A search stopped inside a container keeps none of its streams, and tells
// the container's offset as where a search of the rest begins.
TEST(Unpack, ASearchStoppedInsideAContainerGoesBackToIt) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate decoder";
  const Bytes payload = test::Join({Sound("bell"), RandomBytes(std::size_t{6} << 20, 5), Sound("complete")});
  const Bytes input = test::Join({Sound("complete"), test::Deflated(payload, test::TDeflateWrap::Gzip)});
  test::TempFolder folder;
  test::WriteFile(folder / "input.bin", input);
  TUnpackProgress progress;
  progress.Stop = [&progress] { return progress.LastCount >= 2; };
  TScanOptions options;
  options.DescribeStreams = true;
  ASSERT_EQ(RunScan(folder / "input.bin", folder.Path(), progress, options), soDone);
  ASSERT_EQ(progress.Streams.size(), 1u);
  EXPECT_TRUE(progress.Streams[0].Inside.empty());
  EXPECT_EQ(progress.LastPosition, static_cast<std::int64_t>(Sound("complete").size()));
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"1.ogg", "input.bin"}));
}

}  // namespace
}  // namespace quillfen
