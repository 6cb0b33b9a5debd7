// quillfen-carve stopped by a signal the test sends at a chosen moment: in
// the search (an input on a slow FUSE file system), in the extraction (the
// listing's pipe is full, so the program waits on it), and killed outright
// during a long write. What was found before is written whole; nothing is
// left half-written.
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <thread>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/hardening/fault_fs_mount.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/pipe_feeder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

using std::chrono::seconds;

std::vector<std::string> Names(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string> Numbered(int Count, int Width) {
  std::vector<std::string> names;
  for (int i = 1; i <= Count; ++i) {
    std::string number = std::to_string(i);
    names.push_back(std::string(Width - number.size(), '0') + number + ".ogg");
  }
  return names;
}

// The percentage in "interrupted after searching ... (N%)", or -1.
int Percent(const std::string& Err) {
  const std::size_t said = Err.find("interrupted after searching ");
  const std::size_t close = Err.find("%)", said);
  if (said == std::string::npos || close == std::string::npos) return -1;
  const std::size_t open = Err.rfind('(', close);
  if (open == std::string::npos || open < said || open + 1 == close) return -1;
  const std::string digits = Err.substr(open + 1, close - open - 1);
  if (digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

std::vector<std::string> Carve(std::vector<std::string> Args) {
  Args.insert(Args.begin(), QUILLFEN_CARVE);
  return Args;
}

TEST(Interruption, TheFirstSignalInTheSearchWritesTheStreamsFoundSoFar) {
  FaultFsMount disk(20);  // 20 ms per MiB: 16 MiB windows of the input take a third of a second each
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  const Bytes first = OggStream(3);
  const Bytes second = OggStream(2, 0x22);
  WriteFile(disk.Backing() + "/input.bin", Join({first, second, Junk(160 << 20), OggStream(1, 0x33)}));
  const struct {
    int Signal;
    int ExitCode;
  } cases[] = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Signal);
    TempFolder out;
    ChildOptions options;
    options.ErrOnTerminal = true;
    RunningChild child(Carve({disk.Path() + "/input.bin", out.Path()}), options);
    // Once the line shows a rate, a second has passed: the streams at the
    // start are found, the last is seconds away.
    child.WaitForErr([](const std::string& Err) { return Err.find("2 streams found") != std::string::npos &&
                                                         Err.find(" left") != std::string::npos; },
                     "a progress line with both streams, a rate and the time left", seconds(60));
    child.Signal(c.Signal);
    const ChildResult result = child.Finish(seconds(60));

    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
    EXPECT_EQ(result.Out, "1\t0\t" + std::to_string(first.size()) + "\t" + out.Path() + "/1.ogg\tcomplete\n" + "2\t" +
                              std::to_string(first.size()) + "\t" + std::to_string(second.size()) + "\t" +
                              out.Path() + "/2.ogg\tcomplete\n");
    EXPECT_EQ(out.Names(), (std::vector<std::string>{"1.ogg", "2.ogg", "report.jsonl", "report.xml"})) << "no stray file";
    EXPECT_EQ(ReadFile(out / "1.ogg"), first);
    EXPECT_EQ(ReadFile(out / "2.ogg"), second);
    EXPECT_NE(result.Err.find("quillfen-carve: " + disk.Path() + "/input.bin: interrupted after searching "),
              std::string::npos)
        << result.Err;
    EXPECT_GT(Percent(result.Err), 0) << result.Err;
    EXPECT_LT(Percent(result.Err), 100) << result.Err;
  }
}

// Every file below Folder but the report, with its bytes, by its path below Folder.
std::map<std::string, Bytes> FilesBelow(const std::string& Folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder)) {
    if (entry.is_directory() || entry.path().filename() == "report.jsonl" || entry.path().filename() == "report.xml") {
      continue;
    }
    files[std::filesystem::relative(entry.path(), Folder).string()] = ReadFile(entry.path().string());
  }
  return files;
}

std::string Replaced(std::string Text, const std::string& What, const std::string& With) {
  for (std::size_t at = 0; (at = Text.find(What, at)) != std::string::npos; at += With.size()) {
    Text.replace(at, What.size(), With);
  }
  return Text;
}

TEST(Interruption, ARunStoppedInTheSearchAndResumedWritesWhatAnUninterruptedRunWrites) {
  FaultFsMount disk(20);  // 20 ms per MiB: the junk takes seconds to search
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  const std::string slow = disk.Path() + "/slow.bin";
  WriteFile(disk.Backing() + "/slow.bin", Join({OggStream(3), OggStream(2, 0x22), Junk(128 << 20), OggStream(4, 0x44),
                                                Junk(100), OggStream(1, 0x55)}));
  TempFolder work;
  const std::string next = work / "next.bin";  // not begun before the interruption
  WriteFile(next, Join({Junk(10), OggStream(2, 0x66)}));
  const std::string out = work / "out";
  const std::string whole = work / "whole";
  ChildOptions options;
  options.ErrOnTerminal = true;
  RunningChild child(Carve({slow, next, out}), options);
  child.WaitForErr([](const std::string& Err) { return Err.find("2 streams found") != std::string::npos &&
                                                       Err.find(" left") != std::string::npos; },
                   "a progress line with the first two streams, a rate and the time left", seconds(60));
  child.Signal(SIGINT);
  const ChildResult interrupted = child.Finish(seconds(60));
  const ChildResult resumed = RunningChild(Carve({"--resume", out})).Finish(seconds(60));
  const ChildResult uninterrupted = RunningChild(Carve({slow, next, whole})).Finish(seconds(60));

  ASSERT_EQ(interrupted.ExitCode, 130) << interrupted.Err;
  EXPECT_EQ(std::count(interrupted.Out.begin(), interrupted.Out.end(), '\n'), 2) << "stopped in the junk";
  EXPECT_NE(interrupted.Err.find("quillfen-carve: to continue: quillfen-carve --resume " + out + "\r\n"),
            std::string::npos)
      << interrupted.Err;
  EXPECT_EQ(resumed.ExitCode, 0) << resumed.Err;
  EXPECT_EQ(uninterrupted.ExitCode, 0) << uninterrupted.Err;
  // The input stopped is carved again whole: its streams found before are
  // listed again, their files taken up.
  EXPECT_EQ(Replaced(resumed.Out, out + "/", whole + "/"), uninterrupted.Out);
  const std::map<std::string, Bytes> written = FilesBelow(out);
  EXPECT_EQ(written.size(), 5u);
  EXPECT_TRUE(written == FilesBelow(whole)) << "the same files, byte for byte";
}

// The count in "finishing N streams; press Ctrl-C again to stop now", or -1.
int Finishing(const std::string& Err) {
  const std::string said = "quillfen-carve: finishing ";
  const std::size_t at = Err.find(said);
  if (at == std::string::npos) return -1;
  const std::size_t end = Err.find(" streams; press Ctrl-C again to stop now", at);
  if (end == std::string::npos) return -1;
  const std::string digits = Err.substr(at + said.size(), end - at - said.size());
  if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos) return -1;
  return std::stoi(digits);
}

TEST(Interruption, TheFirstCtrlCWhileWritingSaysAtOnceHowManyStreamsAreLeft) {
  FaultFsMount disk(20);  // 20 ms per MiB read: the streams take seconds to copy
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  constexpr int Count = 60;
  const std::vector<std::uint8_t> lacing(255, 255);
  Bytes input;
  for (int stream = 0; stream < Count; ++stream) {
    const auto serial = static_cast<std::uint8_t>(stream);
    for (int page = 0; page < 16; ++page) {  // 1 MiB a stream
      const int flags = (page == 0 ? 0x02 : 0) | (page == 15 ? 0x04 : 0);
      const Bytes bytes = OggPage(static_cast<std::uint8_t>(flags), lacing, serial, serial);
      input.insert(input.end(), bytes.begin(), bytes.end());
    }
  }
  WriteFile(disk.Backing() + "/input.bin", input);
  TempFolder out;
  ChildOptions options;
  options.ErrOnTerminal = true;
  RunningChild child(Carve({disk.Path() + "/input.bin", out.Path()}), options);
  child.WaitForErr([](const std::string& Err) { return Err.find("[Extracting]") != std::string::npos; },
                   "the progress line to show the extraction", seconds(60));
  child.Signal(SIGINT);
  std::string saidThen;
  child.WaitForErr(
      [&](const std::string& Err) {
        saidThen = Err;
        return Finishing(Err) >= 0;
      },
      "the message that the streams found are being finished", seconds(10));
  const ChildResult result = child.Finish(seconds(60));

  EXPECT_GT(Finishing(saidThen), 0) << saidThen;
  EXPECT_LE(Finishing(saidThen), Count) << saidThen;
  EXPECT_EQ(saidThen.find("interrupted after searching"), std::string::npos) << "said while still writing";
  EXPECT_EQ(result.ExitCode, 130) << result.Err;
  EXPECT_EQ(std::count(result.Out.begin(), result.Out.end(), '\n'), Count) << "every stream found is written";
}

// Many streams, and a listing pipe that takes few lines: the program waits
// on the pipe in the middle of its extraction.
class ExtractionInterruption : public ::testing::Test {
 protected:
  static constexpr int StreamCount = 300;

  void SetUp() override {
    for (int i = 0; i < StreamCount; ++i) Streams.push_back(OggStream(60, static_cast<std::uint8_t>(i)));
    Bytes input;
    for (const Bytes& stream : Streams) input.insert(input.end(), stream.begin(), stream.end());
    WriteFile(Input, input);
  }

  // Starts a carve of Inputs into Out and waits until it is held up by its
  // listing.
  std::unique_ptr<RunningChild> StartHeldUp(const std::string& Out, std::vector<std::string> Inputs = {}) {
    if (Inputs.empty()) Inputs = {Input};
    Inputs.push_back(Out);
    auto child = std::make_unique<RunningChild>(Carve(Inputs), ChildOptions{}, 4096);
    const std::string wchan = "/proc/" + std::to_string(child->Pid()) + "/wchan";
    RunningChild::WaitUntil(
        [&] {
          std::string waiting;
          std::getline(std::ifstream(wchan), waiting);
          return waiting.find("pipe_write") != std::string::npos;
        },
        "the carve to wait on its full listing pipe", seconds(60));
    return child;
  }

  // Every file in Out but the report is one of the first streams, exact, in order.
  void ExpectWholeStreamsOnly(const std::string& Out, int AtLeast) {
    std::vector<std::string> names = Names(Out);
    std::erase(names, "report.jsonl");
    std::erase(names, "report.xml");
    ASSERT_GE(static_cast<int>(names.size()), AtLeast);
    EXPECT_EQ(names, Numbered(static_cast<int>(names.size()), 3)) << "no temporary file, no gap";
    for (std::size_t i = 0; i < names.size(); ++i) ASSERT_EQ(ReadFile(Out + "/" + names[i]), Streams[i]) << names[i];
  }

  TempFolder Work;
  std::string Input = Work / "input.bin";
  std::vector<Bytes> Streams;
};

TEST_F(ExtractionInterruption, TheFirstSignalLetsEveryStreamFoundBeWrittenAndNoMoreInputsSearched) {
  const std::string out = Work / "out";
  std::filesystem::create_directory(out);
  WriteFile(Work / "next.bin", OggStream(1));
  const auto child = StartHeldUp(out, {Input, Work / "next.bin"});
  child->Signal(SIGINT);
  const ChildResult result = child->Finish(seconds(60));

  EXPECT_EQ(result.ExitCode, 130) << result.Err;
  EXPECT_EQ(std::count(result.Out.begin(), result.Out.end(), '\n'), StreamCount);
  EXPECT_EQ(Names(out), (std::vector<std::string>{"input.bin", "report.jsonl", "report.xml"})) << "the next input is not searched";
  ExpectWholeStreamsOnly(out + "/input.bin", StreamCount);
  EXPECT_NE(result.Err.find("input.bin: interrupted after searching "), std::string::npos) << result.Err;
  EXPECT_EQ(Percent(result.Err), 100) << result.Err;
  EXPECT_GT(Finishing(result.Err), 0) << result.Err;
}

TEST_F(ExtractionInterruption, ASecondSignalStopsAtOnceLeavingNoTemporaryFile) {
  FaultFsMount disk;
  struct Place {
    const char* What;
    std::string Out;     // where the carve writes
    std::string Folder;  // where the test looks
  };
  std::vector<Place> places = {{"unnamed files", Work / "out", Work / "out"}};
  if (disk.Mounted()) places.push_back({"hidden temporary names", disk.Path() + "/out", disk.Backing() + "/out"});
  for (const Place& place : places) {
    SCOPED_TRACE(place.What);
    std::filesystem::create_directory(place.Folder);
    const auto child = StartHeldUp(place.Out);
    if (place.Folder != place.Out && std::thread::hardware_concurrency() > 1) {
      RunningChild::WaitUntil(
          [&] {
            const std::vector<std::string> names = Names(place.Folder);
            return std::any_of(names.begin(), names.end(), [](const std::string& n) { return n.ends_with(".part"); });
          },
          "copies ahead under temporary names", seconds(60));
    }
    child->Signal(SIGTERM);
    child->Signal(SIGTERM);
    const ChildResult result = child->Finish(seconds(10));

    EXPECT_EQ(result.ExitCode, 143) << result.Err;
    EXPECT_NE(result.Err.find("quillfen-carve: interrupted again: stopped at once\n"), std::string::npos)
        << result.Err;
    ExpectWholeStreamsOnly(place.Folder, 1);
    EXPECT_LT(Names(place.Folder).size(), static_cast<std::size_t>(StreamCount));
    // The report tells of every stream found: those written, and the rest as not written.
    const std::vector<nlohmann::json> records = ReportRecords(place.Folder + "/report.jsonl");
    ASSERT_EQ(records.size(), StreamCount + 3u);
    for (int number = 1; number <= StreamCount; ++number) {
      const nlohmann::json& stream = records[number];
      const bool present = std::filesystem::exists(place.Folder + "/" + stream["file"].get<std::string>());
      EXPECT_EQ(stream["written"], present) << number;
      if (!present) {
        EXPECT_EQ(stream["reason"], "interrupted") << number;
      }
    }
    EXPECT_EQ(records.back()["interrupted"], true);
    EXPECT_EQ(records.back()["exit_status"], 143);
  }
}

// Pages of the largest size: a stream of PageCount of them, made fast
// because every page between the first and the last is the same.
void WriteLongStream(const std::string& Path, int PageCount) {
  const std::vector<std::uint8_t> lacing(255, 255);
  const Bytes first = OggPage(0x02, lacing);
  const Bytes middle = OggPage(0x00, lacing);
  const Bytes last = OggPage(0x04, lacing);
  std::FILE* file = std::fopen(Path.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(first.data(), 1, first.size(), file);
  for (int i = 2; i < PageCount; ++i) std::fwrite(middle.data(), 1, middle.size(), file);
  std::fwrite(last.data(), 1, last.size(), file);
  ASSERT_EQ(std::fclose(file), 0);
}

TEST(Interruption, SigkillDuringALongWriteLeavesNoFile) {
  TempFolder work;
  const std::string out = work / "out";
  std::filesystem::create_directory(out);
  WriteLongStream(work / "input.bin", 4096);  // 256 MiB
  RunningChild child(Carve({work / "input.bin", out}));
  // The output is open as an unnamed file in the folder: "out/#123 (deleted)".
  const std::string fds = "/proc/" + std::to_string(child.Pid()) + "/fd";
  RunningChild::WaitUntil(
      [&] {
        std::error_code error;
        for (const auto& fd : std::filesystem::directory_iterator(fds, error)) {
          const std::string target = std::filesystem::read_symlink(fd.path(), error).string();
          if (target.starts_with(out + "/")) return true;
        }
        return false;
      },
      "the output being written", seconds(60));
  kill(child.Pid(), SIGKILL);
  const ChildResult result = child.Finish(seconds(10));

  EXPECT_EQ(result.ExitCode, 128 + SIGKILL);
  // The folder's lock went with the process; its file, which no process
  // holds now, is the next run's to take.
  EXPECT_EQ(Names(out), std::vector<std::string>{".quillfen-lock"}) << "nothing else, under any name";
}

// A pipe's streams wait for their names in files held open; where the
// folder makes no unnamed files, those are hidden files, and a second
// signal must find every one of them to remove. Far more streams than the
// list of temporary files holds wait when it comes.
TEST(Interruption, APipesWaitingStreamsLeaveNoHiddenFileBehind) {
  FaultFsMount disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  constexpr int Waiting = 150;
  std::vector<Bytes> streams;
  Bytes fed;
  for (int i = 0; i < Waiting; ++i) {
    streams.push_back(OggStream(3, static_cast<std::uint8_t>(i)));
    fed = Join({fed, streams.back(), Junk(5)});
  }
  // Then a stream longer than the run's window, which the writer leaves
  // unfinished: the run waits in it.
  const Bytes longStream = OggStream(20000, 0xEE);
  fed = Join({fed, Bytes(longStream.begin(), longStream.begin() + (5 << 20))});
  TempFolder work;
  PipeFeeder feeder(work.Path(), fed, true);
  const std::string backing = disk.Backing() + "/out";
  std::filesystem::create_directory(backing);
  RunningChild child(Carve({feeder.Path(), disk.Path() + "/out"}));
  // Everything fed has been read once the child has read as many bytes.
  const std::string io = "/proc/" + std::to_string(child.Pid()) + "/io";
  RunningChild::WaitUntil(
      [&] {
        std::ifstream counts(io);
        for (std::string line; std::getline(counts, line);) {
          if (line.starts_with("rchar: ")) return std::stoull(line.substr(7)) >= fed.size();
        }
        return false;
      },
      "the child to read all that was fed", seconds(60));
  child.Signal(SIGTERM);
  child.Signal(SIGTERM);
  const ChildResult result = child.Finish(seconds(30));

  EXPECT_EQ(result.ExitCode, 143) << result.Err;
  for (const std::string& name : Names(backing)) {
    if (name == "report.jsonl" || name == "report.xml") continue;
    const int number = std::atoi(name.c_str());
    ASSERT_TRUE(number >= 1 && number <= Waiting && name == Numbered(Waiting, 3)[number - 1]) << name;
    EXPECT_TRUE(ReadFile(backing + "/" + name) == streams[number - 1]) << name;
  }
}

}  // namespace
}  // namespace quillfen::test
