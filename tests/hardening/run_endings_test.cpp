// quillfen-carve ended before its input is: a listing whose reader has
// gone, and one, two or three signals at a point in the search or in the
// writing (an input on a slow FUSE file system, so that the point is
// reliable). Each run is held against one uninterrupted run of the same
// input: every file present is the uninterrupted run's file of the same
// stream, byte for byte, and in the report, which is whole and ends with
// its end record.
#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/hardening/fault_fs_mount.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

using std::chrono::seconds;

// Every file in Folder but the report, with its bytes, by name.
std::map<std::string, Bytes> StreamFiles(const std::string& Folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    const std::string name = entry.path().filename();
    if (name != "report.jsonl" && name != "report.xml") files[name] = ReadFile(entry.path().string());
  }
  return files;
}

// What every ending leaves: each file is the uninterrupted run's file of
// that name; the report, whole, ends with its end record and names as
// written exactly the files present. Returns the report's stream records.
std::vector<nlohmann::json> ExpectWholeFilesAndTheirReport(const std::string& Folder,
                                                           const std::map<std::string, Bytes>& Uninterrupted) {
  const std::map<std::string, Bytes> files = StreamFiles(Folder);
  for (const auto& [name, bytes] : files) {
    const auto same = Uninterrupted.find(name);
    EXPECT_TRUE(same != Uninterrupted.end() && same->second == bytes) << name << " is no uninterrupted run's file";
  }
  const std::vector<nlohmann::json> records = ReportRecords(Folder + "/report.jsonl");
  EXPECT_GE(records.size(), 2u);
  if (records.size() < 2) return {};
  EXPECT_EQ(records.front()["record"], "run");
  EXPECT_EQ(records.back()["record"], "end");
  std::vector<nlohmann::json> streams;
  std::set<std::string> written;
  for (const nlohmann::json& record : records) {
    if (record["record"] != "stream") continue;
    streams.push_back(record);
    if (record["written"] == true) written.insert(record["file"].get<std::string>());
  }
  std::set<std::string> present;
  for (const auto& file : files) present.insert(file.first);
  EXPECT_EQ(written, present) << "the report names as written exactly the files present";
  return streams;
}

std::vector<std::string> Carve(std::vector<std::string> Args) {
  Args.insert(Args.begin(), QUILLFEN_CARVE);
  return Args;
}

TEST(RunEndings, AListingWhoseReaderHasGoneEndsTheListingOnly) {
  // Far more listing than a pipe holds, so that the reader is gone before
  // the last stream is written.
  constexpr int Count = 4000;
  std::vector<Bytes> streams;
  Bytes input;
  for (int i = 0; i < Count; ++i) {
    streams.push_back(OggStream(1, static_cast<std::uint8_t>(i)));
    input = Join({input, streams.back()});
  }
  TempFolder work;
  WriteFile(work / "input.bin", input);
  for (const std::vector<std::string>& format : {std::vector<std::string>{}, std::vector<std::string>{"--json"}}) {
    SCOPED_TRACE(format.empty() ? "tab-separated" : "--json");
    const std::string out = work / (format.empty() ? "tabs" : "json");
    std::filesystem::create_directory(out);
    std::vector<std::string> command = {"/bin/bash", "-c", "\"$0\" \"$@\" | head -1 >/dev/null; exit ${PIPESTATUS[0]}",
                                        QUILLFEN_CARVE};
    command.insert(command.end(), format.begin(), format.end());
    command.insert(command.end(), {work / "input.bin", out});
    const ChildResult result = RunChild(command);

    EXPECT_EQ(result.ExitCode, 6) << result.Err;
    EXPECT_EQ(result.Err, "quillfen-carve: write error: Broken pipe\n");
    const std::map<std::string, Bytes> files = StreamFiles(out);
    ASSERT_EQ(files.size(), static_cast<std::size_t>(Count)) << "every stream is written";
    EXPECT_TRUE(files.at("0001.ogg") == streams.front() && files.at("4000.ogg") == streams.back());
    const std::vector<nlohmann::json> records = ReportRecords(out + "/report.jsonl");
    ASSERT_EQ(records.size(), Count + 3u);
    EXPECT_EQ(records[Count + 1]["written"], Count);
    EXPECT_EQ(records.back()["record"], "end");
    EXPECT_EQ(records.back()["interrupted"], false);
    EXPECT_EQ(records.back()["exit_status"], 6);
  }
}

// The ways a run is ended by signals, each at a point of its run.
struct TSignalEnding {
  const char* What;
  std::vector<int> Signals;
  int ExitCode;
};

// Each test takes one of these, so that it stays well within its time-out.
const std::vector<TSignalEnding> FirstSignals = {
    {"one SIGINT", {SIGINT}, 130},
    {"SIGTERM", {SIGTERM}, 143},
    {"SIGHUP", {SIGHUP}, 129},
};
const std::vector<TSignalEnding> LaterSignals = {
    {"two SIGINTs", {SIGINT, SIGINT}, 130},
    {"three SIGINTs", {SIGINT, SIGINT, SIGINT}, 130},
    {"SIGTERM, then SIGINT", {SIGTERM, SIGINT}, 130},
};

// Streams of 1 MiB: 16 pages of the largest size.
Bytes MiBStream(std::uint8_t Serial) {
  const std::vector<std::uint8_t> lacing(255, 255);
  Bytes stream;
  for (int page = 0; page < 16; ++page) {
    const int flags = (page == 0 ? 0x02 : 0) | (page == 15 ? 0x04 : 0);
    stream = Join({stream, OggPage(static_cast<std::uint8_t>(flags), lacing, Serial, Serial)});
  }
  return stream;
}

class SignalEndings : public ::testing::Test {
 public:
  // Carves Input (on the slow disk) uninterrupted, then once for each of
  // Endings, sending its signals once Reached(what the child said) holds.
  void EndEachWay(const std::vector<TSignalEnding>& Endings, const std::string& Input,
                  const std::function<bool(const std::string&)>& Reached, const std::string& Point) {
    const std::string whole = Work / "whole";
    const ChildResult uninterrupted = RunningChild(Carve({Input, whole})).Finish(seconds(60));
    ASSERT_EQ(uninterrupted.ExitCode, 0) << uninterrupted.Err;
    const std::map<std::string, Bytes> wholeFiles = StreamFiles(whole);
    for (const TSignalEnding& ending : Endings) {
      SCOPED_TRACE(ending.What);
      const std::string out = Work / std::to_string(++Runs);
      ChildOptions options;
      options.ErrOnTerminal = true;
      RunningChild child(Carve({Input, out}), options);
      child.WaitForErr(Reached, Point, seconds(60));
      for (const int signal : ending.Signals) child.Signal(signal);
      const ChildResult result = child.Finish(seconds(60));

      // A later signal that comes once the report is ended leaves the
      // status the report gives, the first one's.
      const int firstCode = 128 + ending.Signals.front();
      EXPECT_TRUE(result.ExitCode == ending.ExitCode || result.ExitCode == firstCode)
          << result.ExitCode << "\n" << result.Err;
      const std::vector<nlohmann::json> streams = ExpectWholeFilesAndTheirReport(out, wholeFiles);
      const nlohmann::json end = ReportRecords(out + "/report.jsonl").back();
      EXPECT_EQ(end["interrupted"], true);
      EXPECT_EQ(end["exit_status"], result.ExitCode) << "the report tells the status the process ends with";
      // Every stream found is told of, in order, written or not.
      ASSERT_EQ(static_cast<std::int64_t>(streams.size()), end["found"].get<std::int64_t>());
      for (std::size_t i = 0; i < streams.size(); ++i) EXPECT_EQ(streams[i]["number"], i + 1);
      if (ending.Signals.size() == 1) {
        EXPECT_EQ(end["not_written"], 0) << "a first signal lets every stream found be written";
      } else {
        EXPECT_NE(result.Err.find("quillfen-carve: interrupted again: stopped at once"), std::string::npos)
            << result.Err;
        for (const nlohmann::json& stream : streams) {
          if (stream["written"] == false) {
            EXPECT_EQ(stream["reason"], "interrupted") << stream.dump();
          }
        }
      }
    }
  }

 private:
  TempFolder Work;
  int Runs = 0;
};

// Ends runs in the search: two streams found, the last ones seconds away.
void EndInTheSearch(SignalEndings& Test, FaultFsMount& Disk, const std::vector<TSignalEnding>& Endings) {
  WriteFile(Disk.Backing() + "/input.bin",
            Join({MiBStream(1), MiBStream(2), Junk(64 << 20), MiBStream(3), Junk(100), MiBStream(4)}));
  Test.EndEachWay(
      Endings, Disk.Path() + "/input.bin",
      [](const std::string& Err) {
        return Err.find("2 streams found") != std::string::npos && Err.find(" left") != std::string::npos;
      },
      "a progress line with the first two streams, a rate and the time left");
}

// Ends runs in the writing of 40 streams of 1 MiB.
void EndInTheWriting(SignalEndings& Test, FaultFsMount& Disk, const std::vector<TSignalEnding>& Endings) {
  Bytes input;
  for (int i = 0; i < 40; ++i) input = Join({input, MiBStream(static_cast<std::uint8_t>(i))});
  WriteFile(Disk.Backing() + "/input.bin", input);
  Test.EndEachWay(
      Endings, Disk.Path() + "/input.bin",
      [](const std::string& Err) { return Err.find("[Extracting]") != std::string::npos; },
      "the progress line to show the extraction");
}

// 20 ms per MiB read: the junk takes more than a second to search, the
// streams more than a second to copy.
constexpr long SlowMsPerMiB = 20;
#define QUILLFEN_SLOW_DISK(Name)        \
  FaultFsMount Name(SlowMsPerMiB);      \
  if (!Name.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)"

TEST_F(SignalEndings, AFirstSignalInTheSearch) {
  QUILLFEN_SLOW_DISK(disk);
  EndInTheSearch(*this, disk, FirstSignals);
}

TEST_F(SignalEndings, LaterSignalsInTheSearch) {
  QUILLFEN_SLOW_DISK(disk);
  EndInTheSearch(*this, disk, LaterSignals);
}

TEST_F(SignalEndings, AFirstSignalInTheWriting) {
  QUILLFEN_SLOW_DISK(disk);
  EndInTheWriting(*this, disk, FirstSignals);
}

TEST_F(SignalEndings, LaterSignalsInTheWriting) {
  QUILLFEN_SLOW_DISK(disk);
  EndInTheWriting(*this, disk, LaterSignals);
}

}  // namespace
}  // namespace quillfen::test
