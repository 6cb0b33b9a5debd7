// The window ends promptly on SIGINT, SIGTERM and SIGHUP, idle or in the
// middle of a run, and leaves no temporary file. The window runs in a
// child process on Qt's offscreen platform; a slow FUSE file system keeps
// its run going long enough to be signalled in each phase.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>

#include "tests/cli/child_process.h"
#include "tests/hardening/fault_fs_mount.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

using std::chrono::seconds;

ChildOptions Offscreen() {
  ChildOptions options;
  options.Environment = {"QT_QPA_PLATFORM=offscreen"};
  return options;
}

bool Shows(const std::string& Out, const std::string& Line) { return Out.find(Line + "\n") != std::string::npos; }

std::vector<std::string> Names(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
  return names;
}

TEST(WindowSignals, AnIdleWindowEndsWithTheSignalsStatus) {
  for (const auto& [signal, status] : {std::pair{SIGINT, 130}, std::pair{SIGTERM, 143}, std::pair{SIGHUP, 129}}) {
    RunningChild window({QUILLFEN_WINDOW_HOST}, Offscreen());
    window.WaitForOut([](const std::string& Out) { return Shows(Out, "ready"); }, "the window", seconds(30));
    window.Signal(signal);
    EXPECT_EQ(window.Finish(seconds(10)).ExitCode, status) << signal;
  }
}

TEST(WindowSignals, AWindowInTheMiddleOfARunEndsPromptlyLeavingNoTemporaryFile) {
  FaultFsMount disk(40);  // 40 ms per MiB read or written
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  // Searching takes a second or two; each long stream takes a while to
  // write. The streams come last, and the long ones after more short ones
  // than the copies made during the search may hold under hidden names, so
  // that the extraction still has to write the long ones however many
  // threads copy as the search finds them.
  Bytes input = Junk(32 << 20);
  for (int i = 0; i < 40; ++i) {
    const Bytes stream = OggStream(3, static_cast<std::uint8_t>(i));
    input.insert(input.end(), stream.begin(), stream.end());
  }
  const std::size_t shortSize = OggStream(3).size();
  const std::size_t longSize = OggStream(20000).size();
  WriteFile(disk.Backing() + "/input.bin",
            Join({input, OggStream(20000, 0x11), OggStream(20000, 0x22), OggStream(20000, 0x33)}));
  std::filesystem::create_directory(disk.Backing() + "/out");
  for (const char* phase : {"[Searching]", "[Extracting]"}) {
    SCOPED_TRACE(phase);
    RunningChild window({QUILLFEN_WINDOW_HOST, disk.Path() + "/input.bin", disk.Path() + "/out"}, Offscreen());
    window.WaitForOut([&](const std::string& Out) { return Shows(Out, phase); }, phase, seconds(30));
    if (std::string(phase) == "[Extracting]") {
      // The first long stream under way, none of them written yet: the
      // others leave the window a second of writing, time enough for the
      // signal to be acted on before the run could end on a loaded machine.
      RunningChild::WaitUntil(
          [&] {
            bool longUnderWay = false;
            for (const std::string& name : Names(disk.Backing() + "/out")) {
              std::error_code error;
              const std::uintmax_t size = std::filesystem::file_size(disk.Backing() + "/out/" + name, error);
              if (error) continue;
              // A stream's hidden file, not a report's, which is written under a hidden name too.
              if (name.ends_with(".part") && name.find(".ogg.") != std::string::npos && size > shortSize) {
                longUnderWay = true;
              }
              if (!name.ends_with(".part") && size == longSize) return false;
            }
            return longUnderWay;
          },
          "the first long stream being written under its temporary name", seconds(30));
    }
    window.Signal(SIGTERM);
    const ChildResult result = window.Finish(seconds(10));

    EXPECT_EQ(result.ExitCode, 143) << result.Err;
    EXPECT_FALSE(Shows(result.Out, "[Done]")) << result.Out;
    for (const std::string& name : Names(disk.Backing() + "/out")) {
      EXPECT_FALSE(name.ends_with(".part")) << name;
      const std::uintmax_t size = std::filesystem::file_size(disk.Backing() + "/out/" + name);
      EXPECT_TRUE(size == shortSize || size == longSize) << name << ": " << size << " bytes";
    }
  }
}

}  // namespace
}  // namespace quillfen::test
