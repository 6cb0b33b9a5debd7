// quillfen-carve reading standard input, /dev/stdin, a FIFO and a shell's
// process substitution: read once, in order, with the files, listing and
// records a file of the same bytes gives.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/cli/child_process.h"
#include "tests/cli/two_sounds.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/pipe_feeder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

using namespace std::chrono_literals;

constexpr const char* NoRejoinNote =
    "read once, in order: fragmented files are not rejoined; each contiguous piece is written as found\n";

std::map<std::string, Bytes> FilesIn(const std::string& Folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) {
    files[entry.path().filename()] = ReadFile(entry.path());
  }
  return files;
}

std::string ReadText(const std::string& Path) {
  const Bytes bytes = ReadFile(Path);
  return std::string(bytes.begin(), bytes.end());
}

// Text with every From replaced by To.
std::string Replaced(std::string Text, const std::string& From, const std::string& To) {
  for (std::size_t at = 0; (at = Text.find(From, at)) != std::string::npos; at += To.size()) {
    Text.replace(at, From.size(), To);
  }
  return Text;
}

// The stream and input records of --json, without what names the input or
// tells of it as a file: its path, its time of change, and the checksum of
// its first and last MiB, which a pipe cannot be read again for.
std::vector<std::string> Records(const std::string& Json, const std::string& Folder) {
  std::vector<std::string> records;
  std::size_t from = 0;
  for (std::size_t end; (end = Json.find('\n', from)) != std::string::npos; from = end + 1) {
    nlohmann::ordered_json record = nlohmann::ordered_json::parse(Json.substr(from, end - from));
    if (record["record"] != "stream" && record["record"] != "input") continue;
    record.erase("input");
    record.erase("modified");
    record.erase("checksum");
    records.push_back(Replaced(record.dump(), Folder, "OUT"));
  }
  return records;
}

class CarvePipe : public ::testing::Test {
 protected:
  // Runs Args (the program first) to its end.
  static ChildResult Run(const std::vector<std::string>& Args) {
    RunningChild child(Args);
    return child.Finish(20s);
  }
  // Command run by bash, where "$1" is the input file, "$2" quillfen-carve,
  // and the Extra arguments follow from "$3" on.
  ChildResult InShell(const std::string& Command, const std::vector<std::string>& Extra) {
    std::vector<std::string> args = {"/bin/bash", "-c", Command, "bash", Work / "input.bin", QUILLFEN_CARVE};
    args.insert(args.end(), Extra.begin(), Extra.end());
    return Run(args);
  }

  TempFolder Work;
};

// Each kind of pipe, fed more than any buffer of the run holds (a stream of
// 6 MB) and ending inside a stream, against the same bytes as a file.
TEST_F(CarvePipe, EveryKindOfPipeGivesWhatAFileOfTheSameBytesGives) {
  const TwoSounds sounds;
  const Bytes cut = OggStream(30, 0x44);
  const Bytes input = Join({sounds.Joined(), OggStream(20000, 0x43), Junk(40), Bytes(cut.begin(), cut.end() - 99)});
  WriteFile(Work / "input.bin", input);
  const std::vector<std::vector<std::string>> optionSets = {{}, {"--json", "--by-content"}, {"--name-by-offset"}};
  for (std::size_t set = 0; set < optionSets.size(); ++set) {
    const std::vector<std::string>& options = optionSets[set];
    SCOPED_TRACE(set);
    const std::string fileOut = Work / ("file" + std::to_string(set));
    std::vector<std::string> args = {QUILLFEN_CARVE, Work / "input.bin", fileOut};
    args.insert(args.end(), options.begin(), options.end());
    const ChildResult fromFile = Run(args);
    ASSERT_EQ(fromFile.ExitCode, 0) << fromFile.Err;
    ASSERT_EQ(FilesIn(fileOut).size(), 6u) << "two sounds, the long stream, the cut one, and the reports";
    const bool json = !options.empty() && options[0] == "--json";
    std::map<std::string, Bytes> fileFiles = FilesIn(fileOut);
    fileFiles.erase("report.jsonl");
    fileFiles.erase("report.xml");
    const struct {
      const char* What;
      const char* Command;  // "$3" is the output folder, the options follow
      bool Fifo = false;
    } kinds[] = {
        {"standard input as -", R"(cat "$1" | "$2" - "${@:3}")"},
        {"/dev/stdin", R"(cat "$1" | "$2" /dev/stdin "${@:3}")"},
        {"a process substitution", R"("$2" <(cat "$1") "${@:3}")"},
        {"a FIFO", R"("$2" "$3" "${@:4}")", true},
    };
    for (const auto& kind : kinds) {
      SCOPED_TRACE(kind.What);
      const std::string out = Work / "piped";
      std::filesystem::remove_all(out);
      std::vector<std::string> extra = {out};
      std::optional<PipeFeeder> feeder;
      if (kind.Fifo) {
        std::filesystem::remove(Work / "pipe");
        feeder.emplace(Work.Path(), input);
        extra.insert(extra.begin(), feeder->Path());
      }
      extra.insert(extra.end(), options.begin(), options.end());
      const ChildResult fromPipe = InShell(kind.Command, extra);
      ASSERT_EQ(fromPipe.ExitCode, 0) << fromPipe.Err;
      std::map<std::string, Bytes> pipeFiles = FilesIn(out);
      EXPECT_EQ(pipeFiles.erase("report.jsonl"), 1u);
      EXPECT_EQ(pipeFiles.erase("report.xml"), 1u);
      EXPECT_TRUE(pipeFiles == fileFiles);
      if (json) {
        EXPECT_EQ(Records(fromPipe.Out, out), Records(fromFile.Out, fileOut));
      } else {
        EXPECT_EQ(Replaced(fromPipe.Out, out, "OUT"), Replaced(fromFile.Out, fileOut, "OUT"));
      }
      EXPECT_EQ(Records(ReadText(out + "/report.jsonl"), out), Records(ReadText(fileOut + "/report.jsonl"), fileOut));
      EXPECT_NE(fromPipe.Err.find(NoRejoinNote), std::string::npos) << fromPipe.Err;
    }
  }
}

// What a pipe cannot give is said once a run, however many pipes it reads,
// and not at all when the run does not rejoin.
TEST_F(CarvePipe, TheMissingRejoiningIsSaidOnce) {
  WriteFile(Work / "input.bin", TwoSounds().Joined());
  const std::string note = std::string("quillfen-carve: -: ") + NoRejoinNote;
  const ChildResult two = InShell(R"(cat "$1" | "$2" - <(cat "$1") "$3")", {Work / "out"});
  EXPECT_EQ(two.ExitCode, 0) << two.Err;
  EXPECT_EQ(Replaced(two.Err, note, ""), "quillfen-carve: " + (Work / "out") + ": output folder made\n") << two.Err;
  const ChildResult none = InShell(R"(cat "$1" | "$2" --no-rejoin - "$3")", {Work / "out2"});
  EXPECT_EQ(none.ExitCode, 0) << none.Err;
  EXPECT_EQ(none.Err.find("rejoined"), std::string::npos) << none.Err;
}

// Interrupted while a stream is being walked, and its writer silent: the
// streams ended before are written, the one begun leaves nothing behind.
TEST_F(CarvePipe, AnInterruptionMidStreamLeavesNoHalfWrittenFile) {
  const TwoSounds sounds;
  // Past the run's window, so that the second stream's file is begun.
  const Bytes second = OggStream(20000, 0x45);
  const Bytes fed = Join({Junk(1000), sounds.First, Junk(333), Bytes(second.begin(), second.begin() + 5000000)});
  PipeFeeder feeder(Work.Path(), fed, true);
  const std::string out = Work / "out";
  RunningChild carve({QUILLFEN_CARVE, feeder.Path(), out});
  // Both streams are in files without a name once the second is begun.
  const std::string fds = "/proc/" + std::to_string(carve.Pid()) + "/fd";
  RunningChild::WaitUntil(
      [&] {
        int unnamed = 0;
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(fds, error)) {
          const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
          if (target.starts_with(out + "/") && target.ends_with("(deleted)")) ++unnamed;
        }
        return unnamed == 2;
      },
      "two streams in files without a name", 10s);
  carve.Signal(SIGINT);
  const ChildResult result = carve.Finish(10s);

  EXPECT_EQ(result.ExitCode, 130) << result.Err;
  EXPECT_EQ(result.Out, "1\t1000\t" + std::to_string(sounds.First.size()) + "\t" + out + "/1.ogg\tcomplete\n");
  const std::map<std::string, Bytes> files = FilesIn(out);
  ASSERT_EQ(files.size(), 3u) << "1.ogg and the reports, nothing else";
  EXPECT_TRUE(files.at("1.ogg") == sounds.First);
  EXPECT_NE(ReadText(out + "/report.jsonl").find(R"("outcome":"interrupted")"), std::string::npos);
}

}  // namespace
}  // namespace quillfen::test
