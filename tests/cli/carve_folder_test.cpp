// One run at a time in a folder, and never one onto the device it searches:
// a run into a folder that another run holds is refused at once, naming
// that run, whatever its options, and the run holding it goes on unharmed;
// the lock of a run killed outright refuses nothing; a folder on a file
// system of an input device is refused unless allowed. The runs that hold a
// folder read a FIFO that the test feeds and keeps open.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mount.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/cli/two_sounds.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/pipe_feeder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

using namespace std::chrono_literals;

std::vector<std::string> NamesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(Folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

std::string TextOf(const std::string& Path) {
  std::error_code error;
  if (!std::filesystem::exists(Path, error)) return "";
  const Bytes bytes = ReadFile(Path);
  return std::string(bytes.begin(), bytes.end());
}

class CarveFolder : public ::testing::Test, protected TwoSounds {
 protected:
  void SetUp() override { WriteFile(Input, Joined()); }

  // Starts a run that reads the feeder's FIFO into Out and so holds Out
  // until the feeder goes; returns once it holds the lock.
  std::unique_ptr<RunningChild> Holding(const PipeFeeder& Feeder) {
    auto child = std::make_unique<RunningChild>(std::vector<std::string>{QUILLFEN_CARVE, Feeder.Path(), Out});
    const std::string pid = std::to_string(child->Pid());
    RunningChild::WaitUntil([&] { return TextOf(Out + "/.quillfen-lock").starts_with(pid + "\n"); },
                            "the lock of the run holding the folder", 20s);
    return child;
  }

  TempFolder Work;
  std::string Input = Work / "image.bin";
  std::string Out = Work / "out";
};

TEST_F(CarveFolder, ARunIntoAFolderThatAnotherRunHoldsIsRefusedAtOnceWhateverItsOptions) {
  auto feeder = std::make_unique<PipeFeeder>(Work.Path(), Joined(), true);
  const std::unique_ptr<RunningChild> first = Holding(*feeder);
  const std::string holder = "pid " + std::to_string(first->Pid()) + ": quillfen-carve " + feeder->Path() + " " + Out;
  std::filesystem::create_directory_symlink(Out, Work / "link");
  const struct {
    std::vector<std::string> Args;
    std::string Named;
  } cases[] = {
      {{Input, Out}, Out},
      {{"-n", Input, Out}, Out},  // a dry run takes no lock, but keeps out of one held
      {{"--overwrite", Input, Out}, Out},
      {{Input, Input, Out}, Out},
      {{Input, Work / "link/"}, Work / "link/"},  // by another path
      {{"--resume", Out}, Out},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.Args));
    const ChildResult second = Carve(c.Args);

    EXPECT_EQ(second.ExitCode, 5);
    EXPECT_EQ(second.Err, "quillfen-carve: " + c.Named + ": in use by another run (" + holder + "); not searched\n");
    EXPECT_EQ(second.Out, "");
  }
  feeder.reset();  // the first run's input ends
  const ChildResult result = first->Finish(20s);

  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(NamesIn(Out), (std::vector<std::string>{"1.ogg", "2.ogg", "report.jsonl", "report.xml"})) << "no lock file left";
  EXPECT_EQ(ReadFile(Out + "/1.ogg"), First);
  EXPECT_EQ(ReadFile(Out + "/2.ogg"), Second);
  EXPECT_EQ(ReportRecords(Out + "/report.jsonl").back()["written"], 2);
}

TEST_F(CarveFolder, TheLockOfARunKilledOutrightRefusesNoNextRun) {
  {
    PipeFeeder feeder(Work.Path(), Joined(), true);
    const std::unique_ptr<RunningChild> killed = Holding(feeder);
    kill(killed->Pid(), SIGKILL);
    EXPECT_EQ(killed->Finish(20s).ExitCode, 128 + SIGKILL);
  }
  ASSERT_EQ(NamesIn(Out), std::vector<std::string>{".quillfen-lock"}) << "its file stays; its lock went with it";

  const ChildResult next = Carve({Input, Out});

  EXPECT_EQ(next.ExitCode, 0) << next.Err;
  EXPECT_EQ(NamesIn(Out), (std::vector<std::string>{"1.ogg", "2.ogg", "report.jsonl", "report.xml"}));
}

// Runs a program of the system's under a watchdog; its exit status.
int System(std::vector<std::string> Args) {
  Args.insert(Args.begin(), {"/usr/bin/timeout", "-s", "KILL", "20"});
  return RunChild(Args).ExitCode;
}

// A loop device over a file or a device, detached again at the end.
class LoopDevice {
 public:
  explicit LoopDevice(const std::string& Backing) {
    const ChildResult attached = RunChild({"/usr/bin/timeout", "-s", "KILL", "20", "/usr/sbin/losetup", "--find",
                                           "--show", Backing});
    if (attached.ExitCode == 0 && attached.Out.starts_with("/dev/loop")) {
      Device = attached.Out.substr(0, attached.Out.find('\n'));
    }
  }
  ~LoopDevice() {
    if (!Device.empty()) System({"/usr/sbin/losetup", "--detach", Device});
  }
  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Empty when no device could be attached.
  const std::string& Path() const { return Device; }

 private:
  std::string Device;
};

// A file system mounted on a folder, unmounted again at the end.
class Mount {
 public:
  Mount(const std::string& Device, const std::string& Folder) : Folder(Folder) {
    std::filesystem::create_directory(Folder);
    Mounted = mount(Device.c_str(), Folder.c_str(), "ext4", 0, nullptr) == 0;
  }
  ~Mount() {
    if (Mounted) umount2(Folder.c_str(), MNT_DETACH);
  }
  Mount(const Mount&) = delete;
  Mount& operator=(const Mount&) = delete;

  bool Mounted = false;

 private:
  std::string Folder;
};

// An ext4 file system in an image, on a loop device mounted here, and a
// second loop device over that device: the file system lies on both, and
// on the image.
TEST_F(CarveFolder, AFolderOnAFileSystemOfAnInputDeviceIsRefusedUnlessAllowed) {
  if (geteuid() != 0 || access("/usr/sbin/losetup", X_OK) != 0 || access("/dev/loop-control", F_OK) != 0) {
    GTEST_SKIP() << "loop devices can be made only by root, with losetup and /dev/loop-control";
  }
  const std::string image = Work / "disk.img";
  WriteFile(image, {});
  std::filesystem::resize_file(image, 8 << 20);
  if (System({"/usr/sbin/mkfs.ext4", "-q", "-F", image}) != 0) GTEST_SKIP() << "no mkfs.ext4 here";
  const LoopDevice disk(image);
  if (disk.Path().empty()) GTEST_SKIP() << "no loop device could be attached";
  const LoopDevice overDisk(disk.Path());
  ASSERT_FALSE(overDisk.Path().empty()) << "a loop device over a loop device";
  const Mount mounted(disk.Path(), Work / "mnt");
  if (!mounted.Mounted) GTEST_SKIP() << "the file system cannot be mounted here";
  const std::string folder = Work / "mnt/carved";
  const struct {
    std::string Input;
    std::string Told;
  } cases[] = {
      {disk.Path(), "on " + disk.Path() + ", the input itself"},
      {overDisk.Path(), "on " + disk.Path() + ", which the input " + overDisk.Path() + " lies on"},
      {image, "on " + disk.Path() + ", which lies on " + image + ", the input itself"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Input);
    const ChildResult refused = Carve({c.Input, folder});

    EXPECT_EQ(refused.ExitCode, 5);
    EXPECT_EQ(refused.Err, "quillfen-carve: " + folder + ": " + c.Told +
                               ": writing there could overwrite what is still to be recovered; choose a folder on "
                               "another disk, or --allow-same-device\n");
    EXPECT_FALSE(std::filesystem::exists(folder)) << "nothing made there";
  }
  EXPECT_EQ(Carve({Input, folder}).ExitCode, 0) << "an image beside the folder is not changed by writing there";
  const ChildResult allowed = Carve({"-q", "--allow-same-device", overDisk.Path(), Work / "mnt/allowed"});
  EXPECT_EQ(allowed.ExitCode, 0) << allowed.Err;
  EXPECT_TRUE(std::filesystem::exists(Work / "mnt/allowed/report.jsonl"));
}

}  // namespace
}  // namespace quillfen::test
