// Digests: the system's cryptography gives the values every hash set
// knows, and a run's files and input get the digests of their bytes, also
// a long stream's, which is then copied through a buffer.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "carving/format/stream_content.h"
#include "carving/platform/digests.h"
#include "carving/run.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

using platform::TDigest;
using platform::TDigests;

// Hashes Data in one Update, whatever its length. The run tests take this as the expected value,
// so it rests on the known values checked in the next test.
TDigests DigestsOf(const Bytes& Data) {
  platform::TDigester digester({platform::dgMd5, platform::dgSha1, platform::dgSha256});
  digester.Update(Data.data(), Data.size());
  return digester.Finish();
}

TEST(Digests, TheSystemGivesTheKnownValues) {
  if (!platform::DigestsAvailable()) GTEST_SKIP() << "this build has no cryptography";
  const struct {
    std::string Text;
    std::string Md5, Sha1, Sha256;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e", "da39a3ee5e6b4b0d3255bfef95601890afd80709",
       "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72", "a9993e364706816aba3e25717850c26c9cd0d89d",
       "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
  };
  // The first case hashes no bytes at all, so an empty input must still yield a full set of
  // digests.
  for (const auto& c : cases) {
    EXPECT_EQ(DigestsOf(Bytes(c.Text.begin(), c.Text.end())),
              (TDigests{{platform::dgMd5, c.Md5}, {platform::dgSha1, c.Sha1}, {platform::dgSha256, c.Sha256}}))
        << c.Text;
  }
  // A known name gives its kind; an unknown one gives an empty result that tests as false, not an
  // error.
  EXPECT_EQ(platform::DigestKindNamed("sha256"), platform::dgSha256);
  EXPECT_FALSE(platform::DigestKindNamed("sha512"));
}

// Hears each stream's digests and the input's.
class DigestsHeard : public TSilentProgress {
 public:
  void ShowStream(std::int32_t, std::int64_t, std::int64_t, const std::string& FileName,
                  const TStreamContent* Content) override {
    Files.push_back(FileName);
    // Content may be null. An empty set is stored then, so that Streams[i] always belongs to
    // Files[i].
    Streams.push_back(Content != nullptr ? Content->Digests : TDigests{});
  }
  // Kept as a list, so that a test can tell one report from none or from several.
  void ShowInputDigests(const TDigests& Digests) override { Input.push_back(Digests); }

  std::vector<std::string> Files;
  std::vector<TDigests> Streams;
  std::vector<TDigests> Input;
};

TEST(Digests, EachFileAndTheWholeInputGetTheDigestsOfTheirBytes) {
  if (!platform::DigestsAvailable()) GTEST_SKIP() << "this build has no cryptography";
  TempFolder work;
  // One stream of 3 MiB, past the size from which the kernel would copy it.
  const Bytes input = Join({Junk(100), OggStream(3, 0x11), Junk(50), OggStream(10500, 0x22), Junk(7)});
  WriteFile(work / "input.bin", input);
  // Both orders of work must give the same digests; each writes into a folder of its own, so that
  // no file of the first round is there in the second.
  for (const bool copyWhileSearching : {true, false}) {
    SCOPED_TRACE(copyWhileSearching);
    const std::string out = work / (copyWhileSearching ? "early" : "late");
    std::filesystem::create_directory(FsPath(out));
    TScanOptions options;
    options.DescribeStreams = true;
    options.CopyWhileSearching = copyWhileSearching;
    options.Digests = {platform::dgMd5, platform::dgSha1, platform::dgSha256};
    DigestsHeard heard;

    ASSERT_EQ(RunScan(work / "input.bin", out, heard, options), soDone);

    ASSERT_EQ(heard.Files.size(), 2u);
    for (std::size_t i = 0; i < heard.Files.size(); ++i) {
      // The expected value comes from the file read back from the disk, so this checks the digest
      // against what was really written.
      EXPECT_EQ(heard.Streams[i], DigestsOf(ReadFile(heard.Files[i]))) << heard.Files[i];
    }
    ASSERT_EQ(heard.Input.size(), 1u);
    // The input's digest covers the junk around the streams too, and is told once.
    EXPECT_EQ(heard.Input[0], DigestsOf(input));
  }
}

TEST(Digests, ASearchOfARangeHashesNoInput) {
  if (!platform::DigestsAvailable()) GTEST_SKIP() << "this build has no cryptography";
  TempFolder work;
  WriteFile(work / "input.bin", Join({Junk(100), OggStream(3, 0x11)}));
  TScanOptions options;
  options.DescribeStreams = true;
  options.DryRun = true;
  // Offset 50 lies within the 100 bytes of junk, so the stream behind them is still found. The one
  // file heard below shows that the run did its work and left out only the input's digests.
  options.SearchFrom = 50;
  options.Digests = {platform::dgSha256};
  DigestsHeard heard;

  ASSERT_EQ(RunScan(work / "input.bin", work.Path(), heard, options), soDone);

  EXPECT_EQ(heard.Files.size(), 1u);
  EXPECT_TRUE(heard.Input.empty()) << "the input was not read from its start";
}

}  // namespace
}  // namespace quillfen::test
