// What quillfen-carve tells of each stream: --json read back with the same
// JSON library, for real files of each codec, a video with sound and a cut
// stream; and --by-content names.
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/support/cluster_image.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

const std::string Samples = QUILLFEN_SAMPLES_DIR;
const std::string Fixtures = QUILLFEN_FIXTURES_DIR;

// The records of Kind ("run", "stream", "input", "end") among JSON Lines.
std::vector<nlohmann::json> Records(const std::string& Text, const std::string& Kind = "stream") {
  std::vector<nlohmann::json> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) {
    nlohmann::json record = JsonRecord(line);
    if (record["record"] == Kind) lines.push_back(std::move(record));
  }
  return lines;
}

// Each real file between junk, then a stream of a codec nobody knows and the
// video cut in the middle of its data.
class CarveJson : public ::testing::Test {
 protected:
  void SetUp() override {
    Bytes input = Junk(100);
    for (const std::string& file : Files) {
      Starts.push_back(input.size());
      Originals.push_back(ReadFile(file));
      input = Join({input, Originals.back(), Junk(77)});
    }
    const Bytes video = ReadFile(Fixtures + "/theora-vorbis.ogv");
    Cut = Bytes(video.begin(), video.begin() + 7000);
    Unknown = OggStream(2, 0xAB);
    WriteFile(Input, Join({input, Unknown, Junk(77), Cut}));
    std::filesystem::create_directory(Out);
  }

  ChildResult Carve(const std::vector<std::string>& Options) {
    std::vector<std::string> args = {QUILLFEN_CARVE};
    args.insert(args.end(), Options.begin(), Options.end());
    args.insert(args.end(), {Input, Out});
    return RunChild(args);
  }

  const std::vector<std::string> Files = {Samples + "/vorbis.oga", Samples + "/opus.opus", Samples + "/flac.oga",
                                          Samples + "/speex.spx", Fixtures + "/theora-vorbis.ogv"};
  TempFolder Work;
  std::string Input = Work / "image.bin";
  std::string Out = Work / "out";
  std::vector<std::size_t> Starts;
  std::vector<Bytes> Originals;
  Bytes Cut;
  Bytes Unknown;
};

TEST_F(CarveJson, EachStreamIsOneObjectWithItsCodecsAndDurations) {
  const ChildResult result = Carve({"--json"});

  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::vector<nlohmann::json> streams = Records(result.Out);
  ASSERT_EQ(streams.size(), 7u) << result.Out;
  for (std::size_t i = 0; i < Files.size(); ++i) {
    SCOPED_TRACE(Files[i]);
    const nlohmann::json& s = streams[i];
    EXPECT_EQ(s["input"], Input);
    EXPECT_EQ(s["number"], i + 1);
    EXPECT_EQ(s["start"], Starts[i]);
    EXPECT_EQ(s["size"], Originals[i].size());
    EXPECT_EQ(s["path"], Out + PathSeparator + std::to_string(i + 1) + ".ogg");
    EXPECT_EQ(s["complete"], true);
    EXPECT_EQ(ReadFile(s["path"]), Originals[i]);
  }
  // The encoders made one second of each; the video is ten frames at five a second.
  const struct {
    std::size_t Stream;
    std::size_t Logical;
    const char* Codec;
    double Seconds;
  } durations[] = {{0, 0, "vorbis", 1.0}, {1, 0, "opus", 1.0}, {2, 0, "flac", 1.0},
                   {3, 0, "speex", 1.0},  {4, 0, "theora", 2.0}, {4, 1, "vorbis", 2.0}};
  for (const auto& d : durations) {
    const nlohmann::json& logical = streams[d.Stream]["logical_streams"][d.Logical];
    EXPECT_EQ(logical["codec"], d.Codec) << logical;
    EXPECT_NEAR(logical["duration"].get<double>(), d.Seconds, 0.02) << logical;
  }
  EXPECT_EQ(streams[0]["logical_streams"][0]["serial"], 1001);
  EXPECT_EQ(streams[4]["logical_streams"].size(), 2u);
  EXPECT_EQ(streams[4]["logical_streams"][0]["frames"], 10);
  EXPECT_EQ(streams[4]["logical_streams"][0]["frame_rate"], 5.0);

  const nlohmann::json& unknown = streams[5];
  EXPECT_EQ(unknown["logical_streams"], nlohmann::json::parse(R"([{"serial":171,"codec":"unknown","duration":null,
      "head":"abababababababab","first_page_sequence":0,"last_page_sequence":1}])"));
  EXPECT_EQ(unknown["complete"], true);

  const nlohmann::json& cut = streams[6];
  EXPECT_EQ(cut["complete"], false) << "its last pages are lost";
  EXPECT_LT(cut["size"], 7000);
  EXPECT_LT(cut["logical_streams"][0]["frames"], 10);
  const double cutSeconds = cut["logical_streams"][1]["duration"].get<double>();
  EXPECT_GT(cutSeconds, 0.5) << "the sound up to the cut";
  EXPECT_LT(cutSeconds, 1.5);
}

TEST_F(CarveJson, ByContentNamesFilesByWhatTheyHold) {
  for (const bool dryRun : {true, false}) {
    SCOPED_TRACE(dryRun ? "dry run" : "written");
    const ChildResult result = Carve(dryRun ? std::vector<std::string>{"--by-content", "-n"}
                                            : std::vector<std::string>{"--by-content", "--overwrite"});

    ASSERT_EQ(result.ExitCode, 0) << result.Err;
    const std::vector<std::string> names = {"1.oga", "2.opus", "3.oga", "4.spx", "5.ogv", "6.ogx", "7.ogv"};
    std::string paths;
    for (const std::string& name : names) paths += Out + PathSeparator + name + "\n";
    std::string listed;
    std::istringstream in(result.Out);
    for (std::string line; std::getline(in, line);) {
      const std::size_t path = line.find('\t', line.find('\t', line.find('\t') + 1) + 1) + 1;
      listed += line.substr(path, line.find('\t', path) - path) + "\n";
    }
    EXPECT_EQ(listed, paths);
    if (!dryRun) {
      EXPECT_EQ(ReadFile(Work / "out/2.opus"), Originals[1]);
    }
  }
}

// A file in two fragments out of order and a file with a block of zeros its
// file system left unstored: each is written whole and listed with its
// pieces; --no-rejoin writes the pieces as found.
TEST(CarveFragments, AFragmentedFileIsWrittenWholeAndListedWithItsPieces) {
  TempFolder work;
  const Bytes split = OggFile(21, {200, 1500, 1500, 1500, 600});
  std::vector<Bytes> bodies = {Noise(200, 1), Noise(3000, 2), Noise(600, 3)};
  // The second page's body starts at 228 + 39 = 267: zeros over the file's bytes 1024..2048.
  std::fill(bodies[1].begin() + (1024 - 267), bodies[1].begin() + (2048 - 267), 0);
  const Bytes holed = OggFile(22, bodies);
  ClusterImage image(512, 40);
  image.Store(split, {{30, 2}, {4, 10}});  // the boundary at 1024 cuts the second page
  Bytes data = image.Data();
  // From cluster 16 on: the holed file without its zeros, its rest right after.
  std::copy(holed.begin(), holed.begin() + 1024, data.begin() + 16 * 512);
  std::copy(holed.begin() + 2048, holed.end(), data.begin() + 18 * 512);
  WriteFile(work / "image.bin", data);
  std::filesystem::create_directory(test::FsPath(work / "out"));

  const ChildResult joined = RunChild({QUILLFEN_CARVE, "--json", work / "image.bin", work / "out"});
  ASSERT_EQ(joined.ExitCode, 0) << joined.Err;
  const std::vector<nlohmann::json> streams = Records(joined.Out);
  ASSERT_EQ(streams.size(), 2u) << joined.Out;
  EXPECT_EQ(streams[0]["start"], 16 * 512);
  EXPECT_EQ(streams[0]["size"], holed.size());
  EXPECT_EQ(streams[0]["pieces"],
            nlohmann::json::parse("[[8192, 1024], [null, 1024, \"zeros\"], [9216, " +
                                  std::to_string(holed.size() - 2048) + ", \"zeros\"]]"));
  EXPECT_EQ(ReadFile(streams[0]["path"]), holed);
  EXPECT_EQ(streams[1]["start"], 30 * 512);
  EXPECT_EQ(streams[1]["pieces"], nlohmann::json::parse("[[15360, 1024], [2048, " +
                                                        std::to_string(split.size() - 1024) + ", \"checksum\"]]"));
  EXPECT_EQ(streams[1]["complete"], true);
  EXPECT_FALSE(streams[1].contains("search_capped_at"));
  EXPECT_EQ(ReadFile(streams[1]["path"]), split);

  const ChildResult plain = RunChild({QUILLFEN_CARVE, "--json", "--no-rejoin", "-n", work / "image.bin", work / "plain"});
  ASSERT_EQ(plain.ExitCode, 0) << plain.Err;
  const std::vector<nlohmann::json> pieces = Records(plain.Out);
  EXPECT_EQ(pieces.size(), 4u) << plain.Out;
  for (const nlohmann::json& piece : pieces) {
    EXPECT_EQ(piece["pieces"], nlohmann::json::array({{piece["start"], piece["size"]}}));
  }
}

// A page whose middle was lost, its end far after old data: the search
// for its middle ends on its cap, and the record of the stream that ends
// there names the page.
TEST(CarveFragments, AStreamWhoseSearchEndedOnItsCapSaysWhere) {
  TempFolder work;
  const Bytes file = OggFile(23, {200, 30000, 1000});
  ClusterImage image(512, 400);
  image.Store(file, {{2, 10}, {20, 40}, {360, 12}});
  Bytes data = image.Data();
  const Bytes lost = Noise(40 * 512, 78);
  std::copy(lost.begin(), lost.end(), data.begin() + 20 * 512);
  WriteFile(work / "image.bin", data);
  const ChildResult run = RunChild({QUILLFEN_CARVE, "--json", "-n", work / "image.bin", work / "out"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<nlohmann::json> streams = Records(run.Out);
  ASSERT_EQ(streams.size(), 2u) << run.Out;
  EXPECT_EQ(streams[0]["search_capped_at"], 2 * 512 + 228) << run.Out;
  EXPECT_FALSE(streams[1].contains("search_capped_at")) << run.Out;
}

TEST(CarveFragments, TheLaterPartOfAFileWithALostRunNamesTheEarlierOneAndThePagesLost) {
  TempFolder work;
  ClusterImage image(512, 60);
  StorePartedFile(image, 23, {2, 20, 40});
  WriteFile(work / "image.bin", image.Data());
  const ChildResult run = RunChild({QUILLFEN_CARVE, "--json", "-n", work / "image.bin", work / "out"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<nlohmann::json> streams = Records(run.Out);
  ASSERT_EQ(streams.size(), 2u) << run.Out;
  EXPECT_EQ(streams[0]["state"], "cut-end") << run.Out;
  EXPECT_FALSE(streams[0]["logical_streams"][0].contains("continues")) << run.Out;
  const nlohmann::json& later = streams[1]["logical_streams"][0];
  EXPECT_EQ(later["first_page_sequence"], 7) << run.Out;
  EXPECT_EQ(later["continues"], nlohmann::json({{"number", 1}, {"file", "1.ogg"}, {"pages_lost", {3, 6}}})) << run.Out;
}

// Two files cut, their runs interleaved, and a third whose head is lost:
// each later part names its own file's first part, past the other file's
// nearer one, and the part of which no earlier part is left names none.
TEST(CarveFragments, ALaterPartNamesNoPartOfAnotherSerial) {
  TempFolder work;
  ClusterImage image(512, 80);
  StorePartedFile(image, 23, {2, 20, 40});
  StorePartedFile(image, 24, {8, 26, 50});
  StorePartedFile(image, 25, {14, 32, 60});
  image.Lose({14, 6}, 9);
  WriteFile(work / "image.bin", image.Data());
  const ChildResult run = RunChild({QUILLFEN_CARVE, "--json", "-n", work / "image.bin", work / "out"});
  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  const std::vector<nlohmann::json> streams = Records(run.Out);
  ASSERT_EQ(streams.size(), 5u) << run.Out;
  const struct {
    std::uint32_t Serial;
    int Continues;  // the number of the part it continues; 0 for none
  } expected[] = {{23, 0}, {24, 0}, {23, 1}, {24, 2}, {25, 0}};
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(i);
    const nlohmann::json& logical = streams[i]["logical_streams"][0];
    EXPECT_EQ(logical["serial"], expected[i].Serial) << run.Out;
    if (expected[i].Continues == 0) {
      EXPECT_FALSE(logical.contains("continues")) << logical;
      continue;
    }
    const std::string file = std::to_string(expected[i].Continues) + ".ogg";
    EXPECT_EQ(logical["continues"],
              nlohmann::json({{"number", expected[i].Continues}, {"file", file}, {"pages_lost", {3, 6}}}));
  }
}

}  // namespace
}  // namespace quillfen::test
