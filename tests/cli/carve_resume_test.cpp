// quillfen-carve --resume: a run whose report says it did not finish an
// input carves that input again from its start, with its own arguments
// and working folder, taking up the files of the streams it wrote before
// and removing those it has no use for, so that the folder ends as one
// uninterrupted run leaves it; an input changed since is refused. The
// report is edited here into that of a run that stopped part way; real
// interruptions by signals are in the hardening tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

void WriteRecords(const std::string& Path, const std::vector<nlohmann::json>& Records) {
  std::string text;
  for (const nlohmann::json& record : Records) text += record.dump() + "\n";
  WriteFile(Path, FromText(text));
}

// The files of Folder but the reports, with their bytes, by name.
std::map<std::string, Bytes> FilesIn(const std::string& Folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(Folder))) {
    const std::string name = entry.path().filename().string();
    if (name != "report.jsonl" && name != "report.xml") files[name] = ReadFile(Folder + "/" + name);
  }
  return files;
}

// What report.xml tells of the streams and the inputs: from the first
// fileobject or input to the end's element, which holds the time of the end.
std::string StreamsAndInputsXml(const std::string& Report) {
  const Bytes bytes = ReadFile(Report);
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t from = std::min(text.find("  <fileobject>"), text.find("  <quillfen:input "));
  const std::size_t to = text.find("  <quillfen:end ");
  return from > to || to == std::string::npos ? "" : text.substr(from, to - from);
}

// The report's records but the run's, without the time of the end.
std::vector<nlohmann::json> StreamAndInputRecords(const std::string& Report) {
  std::vector<nlohmann::json> records = ReportRecords(Report);
  records.erase(records.begin());
  records.back().erase("ended");
  return records;
}

// When a file an earlier run wrote was written: long before any run here,
// so that a file taken up by the run continuing it is told from a copy; in
// whole seconds, which every file system keeps.
const std::filesystem::file_time_type LongAgo = std::chrono::floor<std::chrono::seconds>(
    std::filesystem::file_time_type::clock::now() - std::chrono::hours(24 * 365));

class CarveResume : public ::testing::Test {
 protected:
  // A full run from Work with relative paths, its files hashed, kept as
  // what every run continued is to come to; Full's records are run, three
  // streams, input and end.
  void SetUp() override {
    WriteFile(Input, Join({A, Junk(500), B, Junk(500), C}));
    const ChildResult full = Carve({"--hash", "sha256", "input.bin", "out"}, Work.Path());
    ASSERT_EQ(full.ExitCode, 0) << full.Err;
    FullListing = full.Out;
    Full = ReportRecords(Out + "/report.jsonl");
    ASSERT_EQ(Full.size(), 6u);
    FullFiles = FilesIn(Out);
    FullRecords = StreamAndInputRecords(Out + "/report.jsonl");
    FullXml = StreamsAndInputsXml(Out + "/report.xml");
    Interrupted = {Full[0], Full[1], Full[4], Full[5]};
    Interrupted[2]["outcome"] = "interrupted";
    Interrupted[2]["searched"] = A.size() + 100;
    Interrupted[2]["found"] = Interrupted[2]["written"] = 1;
    Interrupted[3]["interrupted"] = true;
  }

  // Out as a run that left Records and Files would have left it, each file
  // written long ago.
  void Leave(const std::vector<nlohmann::json>& Records, const std::map<std::string, Bytes>& Files) {
    std::filesystem::remove_all(Out);
    std::filesystem::create_directory(Out);
    for (const auto& [name, bytes] : Files) {
      WriteFile(Out + "/" + name, bytes);
      std::filesystem::last_write_time(FsPath(Out + "/" + name), LongAgo);
    }
    WriteRecords(Out + "/report.jsonl", Records);
  }
  void Interrupt() { Leave(Interrupted, {{"1.ogg", A}}); }

  TempFolder Work;
  std::string Input = Work / "input.bin";
  std::string Out = Work / "out";
  const Bytes A = OggStream(3, 0x11);
  const Bytes B = OggStream(4, 0x22);
  const Bytes C = OggStream(2, 0x33);
  std::string FullListing;
  std::vector<nlohmann::json> Full;
  std::map<std::string, Bytes> FullFiles;
  std::vector<nlohmann::json> FullRecords;
  std::string FullXml;
  std::vector<nlohmann::json> Interrupted;
};

TEST_F(CarveResume, AnInputNotFinishedIsCarvedAgainAsOneUninterruptedRunCarvesIt) {
  const std::int64_t startOfB = A.size() + 500;
  // A run stopped in B, which wrote what it had walked of B as a stream
  // cut short, and numbered its files with two digits.
  std::vector<nlohmann::json> cutInB = {Full[0], Full[1], Full[2], Full[4], Full[5]};
  cutInB[1]["file"] = "01.ogg";
  cutInB[2]["file"] = "02.ogg";
  cutInB[2]["size"] = 602;
  cutInB[2]["pieces"] = {{startOfB, 602}};
  cutInB[3] = Interrupted[2];
  cutInB[3]["searched"] = startOfB + 602;
  cutInB[3]["found"] = cutInB[3]["written"] = 2;
  // A run whose disk took every stream but B.
  std::vector<nlohmann::json> full = Full;
  full[2]["written"] = false;
  full[2]["reason"] = "No space left on device";
  full[4]["outcome"] = "not-written";
  full[4]["written"] = 2;
  full[4]["not_written"] = 1;
  const struct {
    const char* What;
    std::vector<nlohmann::json> Records;
    std::map<std::string, Bytes> Files;
    std::vector<std::string> TakenUp;  // files of the earlier run that stay, under their new names
  } cases[] = {
      {"interrupted after its first stream", Interrupted, {{"1.ogg", A}}, {"1.ogg"}},
      {"a piece cut by the stop, under other names",
       cutInB,
       {{"01.ogg", A}, {"02.ogg", Bytes(B.begin(), B.begin() + 602)}},
       {"1.ogg"}},
      {"a stream that did not fit", full, {{"1.ogg", A}, {"3.ogg", C}}, {"1.ogg", "3.ogg"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    Leave(c.Records, c.Files);

    // From elsewhere, with the folder's absolute path: the paths are the run's.
    const ChildResult resumed = Carve({"--resume", Out}, "/");

    EXPECT_EQ(resumed.ExitCode, 0) << resumed.Err;
    EXPECT_EQ(resumed.Err, "");
    EXPECT_EQ(resumed.Out, FullListing) << "every stream of the input, as the full run lists them";
    EXPECT_TRUE(FilesIn(Out) == FullFiles) << "the full run's files, and no other";
    for (const std::string& name : c.TakenUp) {
      EXPECT_EQ(std::filesystem::last_write_time(FsPath(Out + "/" + name)), LongAgo) << name << " is not copied again";
    }
    const std::vector<nlohmann::json> records = ReportRecords(Out + "/report.jsonl");
    ASSERT_EQ(records.size(), Full.size());
    EXPECT_EQ(records[0]["arguments"], nlohmann::json::array({"--resume", Out}));
    EXPECT_EQ(records[0]["resumes"], nlohmann::json::array({{{"arguments", {"--hash", "sha256", "input.bin", "out"}},
                                                             {"started", c.Records.front()["started"]},
                                                             {"ended", c.Records.back()["ended"]}}}));
    EXPECT_EQ(StreamAndInputRecords(Out + "/report.jsonl"), FullRecords) << "the full run's records, digests too";
    EXPECT_EQ(StreamsAndInputsXml(Out + "/report.xml"), FullXml);
  }

  const ChildResult again = Carve({"--resume", Out});
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_EQ(again.Err, "quillfen-carve: " + Out + ": nothing to continue: its run searched every input to its end\n");
  EXPECT_EQ(again.Out, "");
}

// Ten streams where the run stopped after nine: the files take the width
// of the count, those written before renamed, not copied.
TEST_F(CarveResume, TheFilesWrittenBeforeAreRenamedToTheWidthOfTheCount) {
  std::vector<Bytes> streams;
  Bytes input;
  for (int i = 0; i < 10; ++i) {
    streams.push_back(OggStream(2, static_cast<std::uint8_t>(0x40 + i)));
    input = Join({input, Junk(100), streams.back()});
  }
  WriteFile(Work / "ten.bin", input);
  const ChildResult full = Carve({"ten.bin", "ten"}, Work.Path());
  ASSERT_EQ(full.ExitCode, 0) << full.Err;
  const std::string ten = Work / "ten";
  const std::map<std::string, Bytes> fullFiles = FilesIn(ten);
  std::vector<nlohmann::json> records = ReportRecords(ten + "/report.jsonl");
  ASSERT_EQ(records.size(), 13u);
  const std::vector<nlohmann::json> fullRecords = StreamAndInputRecords(ten + "/report.jsonl");
  std::filesystem::remove_all(ten);
  std::filesystem::create_directory(ten);
  records.erase(records.begin() + 10);  // the tenth stream
  for (int i = 1; i <= 9; ++i) {
    const std::string name = std::to_string(i) + ".ogg";
    records[i]["file"] = name;
    WriteFile(ten + "/" + name, streams[i - 1]);
    std::filesystem::last_write_time(FsPath(ten + "/" + name), LongAgo);
  }
  nlohmann::json& inputRecord = records[10];
  inputRecord["outcome"] = "interrupted";
  inputRecord["searched"] = inputRecord["size"].get<std::int64_t>() - 100;
  inputRecord["found"] = inputRecord["written"] = 9;
  WriteRecords(ten + "/report.jsonl", records);

  const ChildResult resumed = Carve({"--resume", "ten"}, Work.Path());

  EXPECT_EQ(resumed.ExitCode, 0) << resumed.Err;
  EXPECT_EQ(resumed.Out, full.Out);
  EXPECT_TRUE(FilesIn(ten) == fullFiles) << "01.ogg to 10.ogg, and no other";
  for (int i = 1; i <= 9; ++i) {
    const std::string name = "0" + std::to_string(i) + ".ogg";
    EXPECT_EQ(std::filesystem::last_write_time(FsPath(ten + "/" + name)), LongAgo) << name << " is not copied again";
  }
  EXPECT_EQ(StreamAndInputRecords(ten + "/report.jsonl"), fullRecords);
}

TEST_F(CarveResume, AnInputChangedSinceIsRefused) {
  const auto modified = std::filesystem::last_write_time(Input);
  const struct {
    const char* Changes;
    std::function<void()> Change;
  } cases[] = {
      {"size, modification time, first or last MiB",
       [&] {
         WriteFile(Input, Join({ReadFile(Input), Junk(1)}));
         std::filesystem::last_write_time(Input, modified + std::chrono::seconds(2));
       }},
      {"first or last MiB",
       [&] {
         Bytes bytes = ReadFile(Input);
         bytes.back() ^= 1;
         WriteFile(Input, bytes);
         std::filesystem::last_write_time(Input, modified);
       }},
      {"modification time", [&] { std::filesystem::last_write_time(Input, modified + std::chrono::seconds(1)); }},
  };
  const Bytes original = ReadFile(Input);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Changes);
    Interrupt();
    WriteFile(Input, original);
    std::filesystem::last_write_time(Input, modified);
    c.Change();

    const ChildResult resumed = Carve({"--resume", "out"}, Work.Path());

    EXPECT_EQ(resumed.ExitCode, 1);
    EXPECT_EQ(resumed.Err, std::string("quillfen-carve: input.bin: changed since the run that --resume continues (") +
                               c.Changes + "); not searched\n");
    EXPECT_EQ(resumed.Out, "");
    EXPECT_EQ(Work.Names().size(), 2u);
    EXPECT_EQ(std::filesystem::exists(Out + "/2.ogg"), false);
  }
}

TEST_F(CarveResume, WhatCannotBeResumedIsRefusedBeforeAnySearch) {
  const std::string empty = Work / "empty";
  std::filesystem::create_directory(empty);
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
  } cases[] = {
      {{"--resume", empty}, 5, empty + ": cannot be resumed: no report.jsonl to continue from"},
      {{"--resume", Out, Input}, 2, "--resume takes no INPUT: it continues the inputs of its run"},
      {{"--resume", Out, "--offset", "1"}, 2, "--resume takes the options of the run it continues: no other option but -q"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    Interrupt();

    const ChildResult result = Carve(c.Args);

    EXPECT_EQ(result.ExitCode, c.ExitCode);
    EXPECT_TRUE(result.Err.starts_with("quillfen-carve: " + c.Err + "\n")) << result.Err;
    EXPECT_FALSE(std::filesystem::exists(Out + "/2.ogg"));
  }
}

}  // namespace
}  // namespace quillfen::test
