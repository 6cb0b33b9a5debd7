// quillfen-carve on archives and compressed files made by the real tools
// (zip, tar with gzip, xz, bzip2 and zstd): every Ogg file inside comes out
// exactly, with the path of containers in its record, from a pipe as from
// the file; the limits and --no-unpack as the user sets them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

// Sounds of the theme, in the folder "sounds" of the test's folder.
const std::vector<std::string> SoundNames = {"bell", "complete", "dialog-warning", "camera-shutter"};

class CarveUnpack : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directories(FsPath(Work / "sounds"));
    for (const std::string& name : SoundNames) {
      Originals.push_back(ReadFile(std::string(QUILLFEN_SOUNDS_DIR) + "/" + name + ".oga"));
      WriteFile(Work / ("sounds/" + name + ".oga"), Originals.back());
    }
  }

  // Runs Command through the shell in the test's folder.
  void Make(const std::string& Command) {
    ASSERT_EQ(std::system(("cd '" + Work.Path() + "' && " + Command).c_str()), 0) << Command;
  }

  // The stream records of a carve of Input into Out with Options.
  std::vector<nlohmann::json> Carved(const std::string& Input, const std::string& Out,
                                     std::vector<std::string> Options = {}) {
    Options.insert(Options.end(), {"--json", Input, Out});
    const ChildResult run = Carve(Options, Work.Path());
    EXPECT_EQ(run.ExitCode, 0) << run.Err;
    std::vector<nlohmann::json> streams;
    for (const nlohmann::json& record : ReportRecords(Work / (Out + "/report.jsonl"))) {
      if (record["record"] == "stream") streams.push_back(record);
    }
    return streams;
  }

  // Whether the files written are the originals, each once.
  void ExpectOriginals(const std::vector<nlohmann::json>& Streams, const std::string& Out) {
    std::vector<Bytes> written;
    for (const nlohmann::json& stream : Streams) {
      written.push_back(ReadFile(Work / (Out + "/" + stream["file"].get<std::string>())));
    }
    std::vector<Bytes> expected = Originals;
    std::sort(written.begin(), written.end());
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(written, expected);
  }

  TempFolder Work;
  std::vector<Bytes> Originals;
};

TEST_F(CarveUnpack, EveryFileInsideComesOutExactly) {
  struct TArchive {
    const char* Name;
    const char* Command;
    const char* Format;
    const char* Method;
  } archives[] = {
      {"music.zip", "zip -q -r music.zip sounds", "zip", "deflate"},
      {"bzip2.zip", "zip -q -Z bzip2 -r bzip2.zip sounds", "zip", "bzip2"},
      {"music.tar.gz", "tar -czf music.tar.gz sounds", "gzip", "deflate"},
      {"music.tar.xz", "tar -cJf music.tar.xz sounds", "xz", "xz"},
      {"music.tar.bz2", "tar -cjf music.tar.bz2 sounds", "bzip2", "bzip2"},
      {"music.tar.zst", "tar --zstd -cf music.tar.zst sounds", "zstd", "zstd"},
  };
  for (const TArchive& archive : archives) {
    SCOPED_TRACE(archive.Name);
    Make(archive.Command);
    const std::string out = std::string(archive.Name) + "-out";
    const std::vector<nlohmann::json> streams = Carved(archive.Name, out);
    ASSERT_EQ(streams.size(), Originals.size());
    ExpectOriginals(streams, out);
    for (const nlohmann::json& stream : streams) {
      const nlohmann::json& inside = stream["inside"];
      ASSERT_EQ(inside.size(), 1u);
      EXPECT_EQ(inside[0]["format"], archive.Format);
      EXPECT_EQ(inside[0]["method"], archive.Method);
      EXPECT_EQ(stream["pieces"][0][0], stream["start"]);
      if (std::string(archive.Format) == "zip") {
        EXPECT_EQ(inside[0]["entry"].get<std::string>().substr(0, 7), "sounds/");
      } else {
        EXPECT_EQ(inside[0]["offset"], 0);
      }
    }
    // report.xml tells the same, its runs in the unpacked bytes, and keeps to
    // the schema.
    const Bytes xml = ReadFile(Work / (out + "/report.xml"));
    const std::string text(xml.begin(), xml.end());
    EXPECT_NE(text.find("<quillfen:inside offset="), std::string::npos);
    EXPECT_EQ(text.find("img_offset"), std::string::npos);
    if (std::filesystem::exists("/usr/bin/xmllint")) {
      const ChildResult check = RunChild({"/usr/bin/xmllint", "--noout", "--nonet", "--schema",
                                          std::string(QUILLFEN_FIXTURES_DIR) + "/dfxml/dfxml.xsd",
                                          Work / (out + "/report.xml")});
      EXPECT_EQ(check.ExitCode, 0) << check.Err;
    }
  }
}

// A gzip names the file it holds; what it holds reads once from a pipe as
// from the file: the same files, listing and records.
TEST_F(CarveUnpack, AGzipFromAPipeGivesWhatTheFileGives) {
  Make("gzip -c sounds/bell.oga > bell.oga.gz");
  const ChildResult file = Carve({"bell.oga.gz", "from-file"}, Work.Path());
  ASSERT_EQ(file.ExitCode, 0) << file.Err;
  ChildOptions piped;
  piped.WorkingDir = Work.Path();
  const Bytes gzip = ReadFile(Work / "bell.oga.gz");
  piped.In.assign(gzip.begin(), gzip.end());
  const ChildResult pipe = RunChild({QUILLFEN_CARVE, "-", "from-pipe"}, piped);
  ASSERT_EQ(pipe.ExitCode, 0) << pipe.Err;
  EXPECT_EQ(file.Out, "1\t0\t" + std::to_string(Originals[0].size()) + "\tfrom-file/1.ogg\tcomplete\n");
  EXPECT_EQ(pipe.Out, "1\t0\t" + std::to_string(Originals[0].size()) + "\tfrom-pipe/1.ogg\tcomplete\n");
  EXPECT_EQ(ReadFile(Work / "from-pipe/1.ogg"), Originals[0]);
  EXPECT_EQ(ReadFile(Work / "from-file/1.ogg"), Originals[0]);
  const std::vector<nlohmann::json> records = ReportRecords(Work / "from-pipe/report.jsonl");
  EXPECT_EQ(records[1]["inside"], nlohmann::json::parse(R"([{"offset":0,"format":"gzip","entry":"bell.oga",)"
                                                        R"("method":"deflate"}])"));
}

// A game pack (a zip) inside a zip: both unpacked; one level alone tells
// of the pack's entries as too deep; without unpacking, nothing.
TEST_F(CarveUnpack, AZipInsideAZipAndTheLimits) {
  Make("zip -q -r game.pk3 sounds && zip -q outer.zip game.pk3");
  const std::vector<nlohmann::json> streams = Carved("outer.zip", "both");
  ASSERT_EQ(streams.size(), Originals.size());
  ExpectOriginals(streams, "both");
  EXPECT_EQ(streams[0]["inside"].size(), 2u);
  EXPECT_EQ(streams[0]["inside"][0]["entry"], "game.pk3");

  const ChildResult once = Carve({"--json", "--unpack-depth", "1", "outer.zip", "once"}, Work.Path());
  EXPECT_EQ(once.ExitCode, 0);
  const std::vector<nlohmann::json> records = ReportRecords(Work / "once/report.jsonl");
  const nlohmann::json& input = records[records.size() - 2];
  ASSERT_EQ(input["record"], "input");
  EXPECT_EQ(input["unpack_limits"].size(), Originals.size());
  EXPECT_EQ(input["unpack_limits"][0]["limit"], "depth");
  EXPECT_NE(once.Err.find("containers not unpacked: deeper than --unpack-depth"), std::string::npos) << once.Err;

  Make("tar -czf music.tar.gz sounds");
  const ChildResult limited = Carve({"--json", "--max-unpacked", "10K", "music.tar.gz", "limited"}, Work.Path());
  EXPECT_EQ(limited.ExitCode, 0);
  const std::vector<nlohmann::json> cut = ReportRecords(Work / "limited/report.jsonl");
  EXPECT_EQ(cut[cut.size() - 2]["unpack_limits"][0]["limit"], "size");
  EXPECT_EQ(cut[cut.size() - 2]["unpack_limits"][0]["unpacked"], 10240);
  EXPECT_NE(limited.Err.find("1 container stopped at --max-unpacked"), std::string::npos) << limited.Err;

  // Without unpacking, only the pages a deflate block stores as they are
  // can be found, in the input's own bytes.
  for (const nlohmann::json& stream : Carved("outer.zip", "raw", {"--no-unpack"})) {
    EXPECT_FALSE(stream.contains("inside")) << stream;
  }
  const ChildResult wrong = Carve({"--max-unpacked", "lots", "outer.zip", "wrong"}, Work.Path());
  EXPECT_EQ(wrong.ExitCode, 2);
  EXPECT_NE(wrong.Err.find("invalid --max-unpacked 'lots'"), std::string::npos) << wrong.Err;
}

}  // namespace
}  // namespace quillfen::test
