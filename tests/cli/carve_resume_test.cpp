// quillfen-carve --resume: a run whose report says it stopped part way is
// continued from there, with its own arguments and working folder; an input
// changed since is refused. The report is edited here into that of a run
// interrupted after its first stream; a real interruption by a signal is
// in the hardening tests.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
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

class CarveResume : public ::testing::Test {
 protected:
  // A full run from Work with relative paths, then its report made that of
  // a run interrupted before B: the records of A and of the input, which
  // says how far the search came, and the end.
  void SetUp() override {
    WriteFile(Input, Join({A, Junk(500), B, Junk(500), C}));
    const ChildResult full = Carve({"input.bin", "out"}, Work.Path());
    ASSERT_EQ(full.ExitCode, 0) << full.Err;
    FullListing = full.Out;
    std::vector<nlohmann::json> records = ReportRecords(Out + "/report.jsonl");
    ASSERT_EQ(records.size(), 6u);
    nlohmann::json& input = records[4];
    input["outcome"] = "interrupted";
    input["searched"] = A.size() + 100;
    input["found"] = input["written"] = 1;
    records[5]["interrupted"] = true;
    Interrupted = {records[0], records[1], input, records[5]};
  }

  // Out as the interrupted run would have left it.
  void Interrupt() {
    std::filesystem::remove_all(Out);
    std::filesystem::create_directory(Out);
    WriteFile(Out + "/1.ogg", A);
    WriteRecords(Out + "/report.jsonl", Interrupted);
  }

  TempFolder Work;
  std::string Input = Work / "input.bin";
  std::string Out = Work / "out";
  const Bytes A = OggStream(3, 0x11);
  const Bytes B = OggStream(4, 0x22);
  const Bytes C = OggStream(2, 0x33);
  std::string FullListing;
  std::vector<nlohmann::json> Interrupted;
};

TEST_F(CarveResume, TheSearchGoesOnWhereItStoppedAndTheFilesAreNumberedOn) {
  Interrupt();

  // From elsewhere, with the folder's absolute path: the paths are the run's.
  const ChildResult resumed = Carve({"--resume", Out}, "/");

  EXPECT_EQ(resumed.ExitCode, 0) << resumed.Err;
  EXPECT_EQ(resumed.Err, "");
  EXPECT_EQ(FullListing.substr(FullListing.find('\n') + 1), resumed.Out) << "streams 2 and 3 as the full run lists them";
  EXPECT_EQ(ReadFile(Out + "/1.ogg"), A);
  EXPECT_EQ(ReadFile(Out + "/2.ogg"), B);
  EXPECT_EQ(ReadFile(Out + "/3.ogg"), C);
  const std::vector<nlohmann::json> records = ReportRecords(Out + "/report.jsonl");
  ASSERT_EQ(records.size(), Interrupted.size() + 5) << "the earlier run's records, then the new run's";
  for (std::size_t i = 0; i < Interrupted.size(); ++i) EXPECT_EQ(records[i], Interrupted[i]) << i;
  EXPECT_EQ(records[4]["arguments"], nlohmann::json::array({"--resume", Out}));
  EXPECT_EQ(records[7]["outcome"], "done");
  EXPECT_EQ(records[7]["found"], 2) << "of this run";

  const ChildResult again = Carve({"--resume", Out});
  EXPECT_EQ(again.ExitCode, 0);
  EXPECT_EQ(again.Err, "quillfen-carve: " + Out + ": nothing to continue: its run searched every input to its end\n");
  EXPECT_EQ(again.Out, "");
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
