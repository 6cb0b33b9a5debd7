// quillfen-carve ended in each way a run can end, then continued with
// --resume: a listing whose reader has gone, SIGPIPE, one to three signals
// in the search and in the writing, a full disk, an input it may not open,
// flaky and failing reads, a block device, fragmented files cut by the stop,
// a continued run stopped again, and an input read once. The inputs lie on
// a slow FUSE file system, so that each signal lands where it is meant to.
// Each case is held against one uninterrupted run of the same inputs: after
// every run, each file in the folder holds the bytes its record says and the
// report names exactly those files; after the last, the folder holds the
// uninterrupted run's files and the report its stream and input records, or
// the last run says why it cannot continue and changes nothing.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/hardening/fault_fs_mount.h"
#include "tests/hardening/loop_device.h"
#include "tests/support/cluster_image.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/pipe_feeder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

using std::chrono::seconds;
using TErrSays = std::function<bool(const std::string& Err)>;

constexpr auto RunLimit = seconds(60);

// Every file below Folder, hidden ones too, but the reports: its bytes by
// its path below the folder.
std::map<std::string, Bytes> FilesBelow(const std::string& Folder) {
  std::map<std::string, Bytes> files;
  if (!std::filesystem::exists(Folder)) return files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder)) {
    const std::string below = std::filesystem::relative(entry.path(), Folder).generic_string();
    if (!entry.is_directory() && below != "report.jsonl" && below != "report.xml") {
      files[below] = ReadFile(entry.path().string());
    }
  }
  return files;
}

// What report.xml tells of the streams and the inputs: from the first
// fileobject or input to the end's element, which holds the time of the end.
std::string StreamsAndInputsXml(const std::string& Folder) {
  const Bytes bytes = ReadFile(Folder + "/report.xml");
  const std::string text(bytes.begin(), bytes.end());
  const std::size_t from = std::min(text.find("  <fileobject>"), text.find("  <quillfen:input "));
  const std::size_t to = text.find("  <quillfen:end ");
  return from > to || to == std::string::npos ? "" : text.substr(from, to - from);
}

// The bytes of a record's pieces ([start, size], start null for zeros) in Input.
Bytes BytesOfPieces(const Bytes& Input, const nlohmann::json& Pieces) {
  Bytes bytes;
  for (const nlohmann::json& piece : Pieces) {
    const auto size = piece[1].get<std::size_t>();
    if (piece[0].is_null()) {
      bytes.insert(bytes.end(), size, 0);
    } else {
      const auto start = piece[0].get<std::size_t>();
      if (start + size > Input.size()) return {};
      bytes.insert(bytes.end(), Input.begin() + start, Input.begin() + start + size);
    }
  }
  return bytes;
}

// A progress line that shows Count streams found before the search has
// come to Percent of its input: the signals then land in the search,
// with the rest of the input still to be read.
TErrSays Found(int Count, int Percent = 40) {
  const std::string found = ", " + std::to_string(Count) + " streams found";
  return [found, Percent](const std::string& Err) {
    // Each progress line ends in a carriage return or a line feed.
    for (std::size_t from = 0, to = 0; from < Err.size(); from = to + 1) {
      to = std::min(Err.find_first_of("\r\n", from), Err.size());
      const std::string line = Err.substr(from, to - from);
      const std::size_t at = line.find(found);
      const std::size_t percent = line.rfind("%)", at);
      const std::size_t open = percent == std::string::npos ? percent : line.rfind('(', percent);
      if (at == std::string::npos || open == std::string::npos) continue;
      const std::string digits = line.substr(open + 1, percent - open - 1);
      if (!digits.empty() && digits.find_first_not_of("0123456789") == std::string::npos &&
          std::stoi(digits) < Percent) {
        return true;
      }
    }
    return false;
  };
}
// The same where the input's size is not known, and no time left is told.
TErrSays FoundInAPipe(int Count) {
  return [Count](const std::string& Err) { return Err.find(std::to_string(Count) + " streams found") != std::string::npos; };
}
TErrSays Writing() {
  return [](const std::string& Err) { return Err.find("[Extracting]") != std::string::npos; };
}

// How one run of a case ends.
struct TRunEnding {
  int ExitCode = 0;
  std::string Says = "";  // a text its standard error holds
  std::vector<int> Signals = {};  // sent once At holds; none: the run goes on to its end
  TErrSays At = {};
  bool ListingClosed = false;  // its listing goes to `head -1`
  std::string NeverSays = "";  // a text its standard error must not hold
};

// A case: its inputs, where they lie, and how each of its runs ends.
struct TCase {
  const char* What = "";
  std::vector<std::string> Inputs = {};  // names of the inputs the case carves, made by the fixture
  std::vector<TRunEnding> Runs = {};     // the first run, then each --resume
  // The faults of the slow disk while the case runs.
  std::vector<std::pair<std::int64_t, std::int64_t>> BadRanges = {};
  std::vector<std::pair<std::int64_t, std::int64_t>> FlakyRanges = {};
  bool OnADevice = false;  // the input through a loop device over its file
  bool OnAFullDisk = false;  // the output folder on a small tmpfs, given room before the second run
  bool Locked = false;  // the second input may not be read until the second run, which runs as nobody
  bool ThroughAPipe = false;  // the input is a FIFO, fed and held open
  bool Continues = true;  // false: the last run says why it cannot, and changes nothing
};

const std::string ToContinue = "quillfen-carve: to continue: quillfen-carve --resume ";

// A stream of about 1 MiB, its pages numbered and summed as an encoder's.
Bytes MiBStream(std::uint32_t Serial) { return OggFile(Serial, std::vector<int>(17, 60000), Serial); }

class EndingsResumed : public ::testing::Test {
 protected:
  EndingsResumed() : Disk(SlowMsPerMiB) {}

  // The inputs, by name: on the slow disk, but those of the full disk and
  // of the locked input, which lie in the work folder.
  void MakeInputs() {
    const Bytes a = OggStream(3, 0x11);
    const Bytes c = OggStream(4, 0x33);
    // Whole sectors, so that a loop device over it holds all of it.
    Bytes search = Join({a, MiBStream(2), Junk(64 << 20), c, Junk(100), MiBStream(4)});
    Inputs["search.bin"] = Join({search, Junk(512 - search.size() % 512)});
    Inputs["four.bin"] = Join({a, MiBStream(2), Junk(48 << 20), c, MiBStream(4), Junk(48 << 20), OggStream(2, 0x55)});
    Bytes writing;
    for (std::uint32_t i = 0; i < 40; ++i) writing = Join({writing, MiBStream(0x40 + i)});
    Inputs["writing.bin"] = writing;
    // Far more listing than a pipe holds.
    Bytes many;
    for (int i = 0; i < 2000; ++i) many = Join({many, OggStream(1, static_cast<std::uint8_t>(i))});
    Inputs["many.bin"] = many;
    // Two files in two fragments each: one with both before the junk the
    // stop falls in, one with a fragment on each side of it.
    constexpr std::int64_t Clusters = 16384;  // 64 MiB of 4 KiB clusters
    ClusterImage image(4096, Clusters);
    image.Store(ReadFile(QUILLFEN_SOUNDS_DIR "/alarm-clock-elapsed.oga"), {{2, 8}, {14, 11}});
    image.Store(ReadFile(QUILLFEN_SOUNDS_DIR "/bell.oga"), {{30, 1}, {Clusters - 10, 2}});
    image.Store(ReadFile(QUILLFEN_SOUNDS_DIR "/complete.oga"), {{Clusters - 6, 6}});
    Inputs["fragments.bin"] = image.Data();
    Inputs["pipe.bin"] = Join({a, Junk(1000), MiBStream(2), Junk(1000), c});
    for (const auto& [name, bytes] : Inputs) WriteFile(Disk.Backing() + "/" + name, bytes);
    // 20 KiB streams, the third 200 KiB, for a disk of 160 KiB.
    Local["fits.bin"] =
        Join({OggStream(68, 1), Junk(10), OggStream(68, 2), OggStream(680, 3), Junk(10), OggStream(68, 4)});
    Local["open.bin"] = Join({Junk(10), OggStream(3, 0x61)});
    Local["locked.bin"] = Join({OggStream(5, 0x62), Junk(10), OggStream(2, 0x63)});
    for (const auto& [name, bytes] : Local) WriteFile(Work / name, bytes);
  }

  // The path a case's runs name the input Name by.
  std::string PathOf(const std::string& Name) const {
    return Local.count(Name) > 0 ? Work / Name : Disk.Path() + "/" + Name;
  }

  // Runs quillfen-carve with Args, ended as Ending says.
  ChildResult Run(std::vector<std::string> Args, const TRunEnding& Ending, bool AsNobody) {
    Args.insert(Args.begin(), QUILLFEN_CARVE);
    if (AsNobody) Args.insert(Args.begin(), {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups"});
    if (Ending.ListingClosed) {
      Args.insert(Args.begin(), {"/bin/bash", "-c", "\"$0\" \"$@\" | head -1 >/dev/null; exit ${PIPESTATUS[0]}"});
    }
    ChildOptions options;
    options.ErrOnTerminal = true;
    RunningChild child(Args, options);
    if (!Ending.Signals.empty()) {
      child.WaitForErr(Ending.At, "the point where the signals are sent", RunLimit);
      for (const int signal : Ending.Signals) child.Signal(signal);
    }
    return child.Finish(RunLimit);
  }

  // What every run leaves: a whole report, and in the folder exactly the
  // files it names (written streams, and files of an earlier run left for
  // the next), each holding the bytes of its pieces.
  void ExpectFilesAsRecorded(const std::string& Out, const std::map<std::string, Bytes>& InputBytes) {
    const std::vector<nlohmann::json> records = ReportRecords(Out + "/report.jsonl");
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records.front()["record"], "run");
    EXPECT_EQ(records.back()["record"], "end");
    const std::map<std::string, Bytes> files = FilesBelow(Out);
    std::set<std::string> named;
    for (const nlohmann::json& record : records) {
      const bool written = record["record"] == "earlier" || (record["record"] == "stream" && record["written"] == true);
      if (!written) continue;
      const std::string file = record["file"].get<std::string>();
      named.insert(file);
      const auto input = InputBytes.find(record["input"].get<std::string>());
      ASSERT_NE(input, InputBytes.end()) << record.dump();
      const auto present = files.find(file);
      EXPECT_TRUE(present != files.end() && present->second == BytesOfPieces(input->second, record["pieces"]))
          << file << " is not the bytes its record names";
    }
    std::set<std::string> present;
    for (const auto& [name, bytes] : files) present.insert(name);
    EXPECT_EQ(present, named) << "the report names exactly the files in the folder";
  }

  // The report's records but the run's, with the output folder in each
  // path written as OUT and without the time of the end.
  static std::vector<nlohmann::json> Comparable(const std::string& Out) {
    std::vector<nlohmann::json> records;
    for (nlohmann::json record : ReportRecords(Out + "/report.jsonl")) {
      if (record["record"] == "run") continue;
      if (record.contains("path")) {
        const std::string path = record["path"].get<std::string>();
        record["path"] = "OUT" + path.substr(Out.size());
      }
      // The end's time, its status and whether it was interrupted are the last run's own.
      if (record["record"] == "end") {
        for (const char* field : {"ended", "interrupted", "exit_status"}) record.erase(field);
      }
      records.push_back(record);
    }
    return records;
  }

  static constexpr long SlowMsPerMiB = 20;
  TempFolder Work;
  FaultFsMount Disk;
  std::map<std::string, Bytes> Inputs;
  std::map<std::string, Bytes> Local;
};

TEST_F(EndingsResumed, EachEndsAsOneUninterruptedRunOrSaysWhyItCannot) {
  if (!Disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  MakeInputs();
  const std::string nothingLeft = "nothing is left to continue";
  const std::string nothingToContinue = "nothing to continue: its run searched every input to its end";
  const std::string again = "interrupted again: stopped at once";
  const TRunEnding resumed{.NeverSays = "--resume"};
  const TRunEnding nothingToDo{.Says = nothingToContinue};
  const auto signalled = [](int ExitCode, const std::string& Says, std::vector<int> Signals, TErrSays At) {
    return TRunEnding{.ExitCode = ExitCode, .Says = Says, .Signals = std::move(Signals), .At = std::move(At)};
  };
  const std::vector<TCase> cases = {
      {.What = "the listing's reader gone",
       .Inputs = {"many.bin"},
       .Runs = {{.ExitCode = 6, .Says = "write error: Broken pipe", .ListingClosed = true}, nothingToDo}},
      {.What = "SIGPIPE", .Inputs = {"search.bin"}, .Runs = {signalled(0, "", {SIGPIPE}, Found(2)), nothingToDo}},
      {.What = "one SIGINT in the search",
       .Inputs = {"search.bin"},
       .Runs = {signalled(130, ToContinue, {SIGINT}, Found(2)), resumed}},
      {.What = "two SIGINTs in the search",
       .Inputs = {"search.bin"},
       .Runs = {signalled(130, again, {SIGINT, SIGINT}, Found(2)), resumed}},
      {.What = "three SIGINTs in the search",
       .Inputs = {"search.bin"},
       .Runs = {signalled(130, again, {SIGINT, SIGINT, SIGINT}, Found(2)), resumed}},
      {.What = "SIGTERM in the search",
       .Inputs = {"search.bin"},
       .Runs = {signalled(143, ToContinue, {SIGTERM}, Found(2)), resumed}},
      {.What = "SIGHUP in the search",
       .Inputs = {"search.bin"},
       .Runs = {signalled(129, ToContinue, {SIGHUP}, Found(2)), resumed}},
      {.What = "SIGHUP in the writing",
       .Inputs = {"writing.bin"},
       .Runs = {{.ExitCode = 129, .Says = nothingLeft, .Signals = {SIGHUP}, .At = Writing(), .NeverSays = "--resume"},
                nothingToDo}},
      {.What = "two SIGINTs in the writing",
       .Inputs = {"writing.bin"},
       .Runs = {signalled(130, again, {SIGINT, SIGINT}, Writing()), resumed}},
      {.What = "a full disk, then room",
       .Inputs = {"fits.bin"},
       .Runs = {{.ExitCode = 3, .Says = "No space left on device"}, resumed},
       .OnAFullDisk = true},
      {.What = "an input that may not be opened, then may",
       .Inputs = {"open.bin", "locked.bin"},
       .Runs = {{.ExitCode = 1, .Says = "Permission denied"}, resumed},
       .Locked = true},
      {.What = "flaky reads",
       .Inputs = {"search.bin"},
       .Runs = {{}, nothingToDo},
       .FlakyRanges = {{1000, 10}, {3 << 20, 4096}}},
      {.What = "failing reads, then SIGINT",
       .Inputs = {"search.bin"},
       .Runs = {signalled(130, ToContinue, {SIGINT}, Found(3)), {.ExitCode = 7, .Says = "unreadable areas, "}},
       .BadRanges = {{500000, 700}, {3 << 20, 100 << 10}, {(65 << 20) + 5000, 512}}},
      {.What = "a block device",
       .Inputs = {"search.bin"},
       .Runs = {signalled(130, ToContinue, {SIGINT}, Found(2)), resumed},
       .OnADevice = true},
      {.What = "fragmented files cut by the stop",
       .Inputs = {"fragments.bin"},
       .Runs = {signalled(130, ToContinue, {SIGINT}, Found(3)), resumed}},
      {.What = "a continued run stopped again",
       .Inputs = {"four.bin"},
       .Runs = {signalled(130, ToContinue, {SIGINT}, Found(4, 70)), signalled(130, ToContinue, {SIGINT}, Found(2)),
                resumed}},
      {.What = "an input read once",
       .Inputs = {"pipe.bin"},
       .Runs = {{.ExitCode = 130,
                 .Says = "read once: what was read is gone",
                 .Signals = {SIGINT},
                 .At = FoundInAPipe(3),
                 .NeverSays = "to continue:"},
                {.ExitCode = 1, .Says = "read once: what was read before is gone"}},
       .ThroughAPipe = true,
       .Continues = false},
  };
  // The uninterrupted runs, by the inputs they carve and the faults.
  std::map<std::string, std::pair<ChildResult, std::string>> uninterrupted;
  int folders = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.What);
    const bool root = geteuid() == 0;
    const auto skip = [&c](const char* Why) {
      std::cout << "[  SKIPPED ] " << c.What << ": " << Why << std::endl;
    };
    if (c.OnAFullDisk && !root) {
      skip("only root mounts a small tmpfs");
      continue;
    }
    if (c.Locked && root && access("/usr/bin/setpriv", X_OK) != 0) {
      skip("root reads every file, and there is no setpriv to drop its rights");
      continue;
    }
    std::vector<std::string> inputs;
    std::map<std::string, Bytes> inputBytes;
    for (const std::string& name : c.Inputs) {
      inputs.push_back(PathOf(name));
      inputBytes[inputs.back()] = Local.count(name) > 0 ? Local.at(name) : Inputs.at(name);
    }
    std::optional<LoopDevice> device;
    if (c.OnADevice) {
      device.emplace(inputs.front());
      if (device->Path().empty()) {
        skip("no loop device can be attached here (needs root, losetup and a free /dev/loop*)");
        continue;
      }
      inputBytes[device->Path()] = inputBytes.at(inputs.front());
      inputs.front() = device->Path();
    }
    Disk.FailRanges(c.BadRanges);
    // One uninterrupted run of the inputs, with the faults that change what it finds.
    const std::string key = ::testing::PrintToString(inputs) + ::testing::PrintToString(c.BadRanges);
    if (!c.ThroughAPipe && uninterrupted.count(key) == 0) {
      const std::string whole = Work / ("whole" + std::to_string(++folders));
      std::vector<std::string> args = inputs;
      args.push_back(whole);
      uninterrupted[key] = {Run(args, {}, false), whole};
    }
    Disk.FailRangesOnce(c.FlakyRanges);
    std::optional<PipeFeeder> pipe;
    if (c.ThroughAPipe) {
      pipe.emplace(Work.Path(), inputBytes.at(inputs.front()), true);
      inputBytes[pipe->Path()] = inputBytes.at(inputs.front());
      inputs.front() = pipe->Path();
    }
    // The output folder, on a small tmpfs for the full disk, and open to
    // nobody for the locked input.
    const std::string parent = Work / ("case" + std::to_string(++folders));
    std::filesystem::create_directory(parent);
    const std::string out = parent + "/out";
    bool mounted = false;
    if (c.OnAFullDisk) {
      std::filesystem::create_directory(out);
      mounted = mount("tmpfs", out.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=160k") == 0;
      ASSERT_TRUE(mounted) << "a tmpfs of 160 KiB";
    }
    if (c.Locked) {
      ASSERT_EQ(chmod(Work.Path().c_str(), 0755), 0);
      ASSERT_EQ(chmod(parent.c_str(), 0777), 0);
      ASSERT_EQ(chmod(inputs.back().c_str(), 0), 0);
    }
    std::map<std::string, Bytes> before;
    ChildResult last;
    for (std::size_t run = 0; run < c.Runs.size(); ++run) {
      SCOPED_TRACE(run == 0 ? "the first run" : "--resume " + std::to_string(run));
      const TRunEnding& ending = c.Runs[run];
      if (run == 1 && mounted) {
        ASSERT_EQ(mount("tmpfs", out.c_str(), "tmpfs", MS_REMOUNT, "size=1m"), 0);
      }
      if (run == 1 && c.Locked) {
        ASSERT_EQ(chmod(inputs.back().c_str(), 0644), 0);
      }
      std::vector<std::string> args = inputs;
      args.push_back(out);
      if (run > 0) args = {"--resume", out};
      before = FilesBelow(out);
      last = Run(args, ending, c.Locked);

      EXPECT_EQ(last.ExitCode, ending.ExitCode) << last.Err;
      EXPECT_NE(last.Err.find(ending.Says), std::string::npos) << last.Err;
      if (!ending.NeverSays.empty()) {
        EXPECT_EQ(last.Err.find(ending.NeverSays), std::string::npos) << last.Err;
      }
      ExpectFilesAsRecorded(out, inputBytes);
    }
    if (c.Continues) {
      const auto& [whole, wholeOut] = uninterrupted.at(key);
      EXPECT_EQ(last.ExitCode, whole.ExitCode) << "the status of the uninterrupted run";
      EXPECT_TRUE(FilesBelow(out) == FilesBelow(wholeOut)) << "the uninterrupted run's files, byte for byte";
      EXPECT_EQ(Comparable(out), Comparable(wholeOut)) << "the uninterrupted run's records";
      EXPECT_EQ(StreamsAndInputsXml(out), StreamsAndInputsXml(wholeOut)) << "and its report.xml";
    } else {
      EXPECT_TRUE(FilesBelow(out) == before) << "the folder as the run before left it";
    }
    if (mounted) umount2(out.c_str(), MNT_DETACH);
    Disk.FailRanges({});
    Disk.FailRangesOnce({});
  }
}

}  // namespace
}  // namespace quillfen::test
