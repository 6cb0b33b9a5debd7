// Faults that come from outside a run while it works: the output folder
// pulled away, a full disk, an input that shrinks under the reader. Each is
// made deterministic by striking from one of the run's progress calls.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>

#include "carving/core/errors.h"
#include "carving/run.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::OggStream;

class FaultTest : public ::testing::Test {
 protected:
  // Runs a scan; returns the error's message, or "" when it ends in soDone.
  std::string Scan(const std::string& InputPath, const std::string& OutputDir, const TScanOptions& Options = {}) {
    return test::ScanError(InputPath, OutputDir, Progress, Options);
  }

  test::TempFolder Folder;
  test::RecordingProgress Progress;
};

TEST_F(FaultTest, AnOutputFolderRemovedBeforeExtractionFailsToCreateTheFirstFile) {
  const Bytes data = Join({OggStream(1), Junk(40), OggStream(2)});
  test::WriteFile(Folder / "input.bin", data);
  const std::string out = Folder / "out";
  ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
  Progress.OnStatus = [&](const std::string& Text) {
    if (Text == "[Extracting]") std::filesystem::remove_all(out);
  };

  EXPECT_EQ(Scan(Folder / "input.bin", out), "Cannot create file \"" + out + "/1.ogg\". No such file or directory");
  EXPECT_EQ(Folder.Names(), std::vector<std::string>{"input.bin"}) << "nothing written anywhere else";
  EXPECT_EQ(test::ReadFile(Folder / "input.bin"), data);
  EXPECT_EQ(Progress.Events.back(), "idle");
  EXPECT_EQ(std::count(Progress.Events.begin(), Progress.Events.end(), "status [Done]"), 0);
}

// A tmpfs of 64 KiB, mounted for the test; needs root (CAP_SYS_ADMIN).
class FullDiskTest : public FaultTest {
 protected:
  void SetUp() override {
    if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
    ASSERT_EQ(mkdir(Disk.c_str(), 0777), 0);
    if (mount("tmpfs", Disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k,mode=0777") != 0) {
      GTEST_SKIP() << "cannot mount a tmpfs here: " << std::strerror(errno);
    }
    Mounted = true;
  }
  void TearDown() override {
    if (Mounted) umount2(Disk.c_str(), MNT_DETACH);
  }

  std::string Disk = Folder / "disk";
  bool Mounted = false;
};

TEST_F(FullDiskTest, AFullDiskEndsInAWriteErrorAndKeepsTheFilesBefore) {
  const Bytes first = OggStream(4);
  const Bytes tooBig = OggStream(300, 0x11);  // about 90 KB, more than the disk holds
  test::WriteFile(Folder / "input.bin", Join({first, Junk(10), tooBig, OggStream(1, 0x22)}));

  try {
    RunScan(Folder / "input.bin", Disk, Progress);
    ADD_FAILURE() << "no write error";
  } catch (const EWriteError& error) {
    EXPECT_STREQ(error.what(), "Stream write error");
    EXPECT_EQ(error.FileName(), Disk + "/2.ogg") << "the file that did not fit";
    EXPECT_EQ(error.SystemCode(), ENOSPC);
  }
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Disk)) names.push_back(entry.path().filename());
  EXPECT_EQ(names, std::vector<std::string>{"1.ogg"}) << "no partial 2.ogg, no temporary file";
  EXPECT_EQ(test::ReadFile(Disk + "/1.ogg"), first);
  EXPECT_EQ(Progress.Events.back(), "idle");
}

// Two streams that fit one at a time but not together: copied two at a time,
// the first may run short of space that the second took; it is tried again
// alone and kept, as if the streams had been copied one after the other.
TEST_F(FullDiskTest, CopiesAheadNeverCostAStreamThatFitsAlone) {
  // Enough to copy for two threads: 2 x 5 MB on a disk of 8 MiB.
  ASSERT_EQ(mount("tmpfs", Disk.c_str(), "tmpfs", MS_REMOUNT, "size=8m"), 0) << std::strerror(errno);
  const Bytes first = OggStream(17000, 0x31);
  const Bytes second = OggStream(17000, 0x32);
  test::WriteFile(Folder / "input.bin", Join({first, second}));
  for (int round = 0; round < 5; ++round) {
    SCOPED_TRACE(round);
    for (const auto& entry : std::filesystem::directory_iterator(Disk)) std::filesystem::remove(entry.path());
    Progress = test::RecordingProgress();

    EXPECT_EQ(Scan(Folder / "input.bin", Disk), "Stream write error");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Disk)) names.push_back(entry.path().filename());
    ASSERT_EQ(names, std::vector<std::string>{"1.ogg"});
    EXPECT_EQ(test::ReadFile(Disk + "/1.ogg"), first);
  }
}

TEST_F(FaultTest, AnInputThatShrinksWhileReadEndsInAReadErrorWithNothingHalfWritten) {
  const Bytes first = OggStream(2);
  const Bytes second = OggStream(1, 0x55);
  const std::int64_t secondStart = static_cast<std::int64_t>(first.size()) + 20000;
  const Bytes data = Join({first, Junk(20000), second, Junk(100)});
  struct ShrinkCase {
    const char* What;
    std::size_t AfterEvents;  // truncate at the first yield once the host has heard this many events
    std::int64_t NewSize;
    std::vector<std::string> Written;
  };
  // The events: "number 0", "busy", "status [Searching]", "number 1" and
  // "number 2" as the streams are found, "status [Extracting]", then the
  // numbers of the files as they are written.
  const std::vector<ShrinkCase> cases = {
      {"searching, behind the first stream", 4, static_cast<std::int64_t>(first.size()) + 10, {"1.ogg"}},
      {"searching, inside the first stream", 4, 100, {}},
      {"extracting, inside the second stream", 6, secondStart + 50, {"1.ogg"}},
  };
  // Mapped, a vanished page raises SIGBUS; read, a read comes back short.
  // Reading around unreadable areas, a shrunk file is no unreadable area.
  for (const bool readAround : {false, true}) {
    for (const TInputAccess access : {iaMapped, iaRead}) {
      for (const ShrinkCase& c : cases) {
        SCOPED_TRACE(std::string(c.What) + (access == iaRead ? ", read" : ", mapped") +
                     (readAround ? ", reading around errors" : ""));
        const std::string input = Folder / "input.bin";
        const std::string out =
            Folder / (std::string(c.What) + std::to_string(access) + (readAround ? " around" : ""));
        test::WriteFile(input, data);
        ASSERT_EQ(mkdir(out.c_str(), 0777), 0);
        Progress = test::RecordingProgress();
        bool struck = false;
        Progress.OnYield = [&] {
          if (!struck && Progress.Events.size() >= c.AfterEvents) {
            struck = true;
            ASSERT_EQ(truncate(input.c_str(), c.NewSize), 0);
          }
        };
        TScanOptions options;
        options.WindowSize = 4096;  // the search reads on after the first stream
        options.Access = access;
        options.ReadAroundErrors = readAround;

        EXPECT_EQ(Scan(input, out, options), "Stream read error");
        EXPECT_TRUE(struck);
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(out)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, c.Written) << "no temporary file, no partial stream";
        if (!c.Written.empty()) {
          EXPECT_EQ(test::ReadFile(out + "/1.ogg"), first);
        }
        EXPECT_EQ(Progress.Events.back(), "idle");
      }
    }
  }
}

}  // namespace
}  // namespace quillfen
