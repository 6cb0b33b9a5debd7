// quillfen-carve pointed at what it must refuse: inputs that are no files,
// and output names that lead back to the input.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdio>
#include <algorithm>
#include <filesystem>
#include <functional>

#include "tests/cli/child_process.h"
#include "tests/hardening/fault_fs_mount.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

// Runs quillfen-carve under a watchdog, so that a run that waits on its
// input fails the test (status 128 + SIGKILL) instead of hanging it.
ChildResult CarveWithin10Seconds(const std::vector<std::string>& Args) {
  // When the command ends in time, timeout hands on its exit status, so the tests can compare
  // ExitCode with quillfen-carve's own codes.
  std::vector<std::string> command = {"/usr/bin/timeout", "-s", "KILL", "10", QUILLFEN_CARVE};
  command.insert(command.end(), Args.begin(), Args.end());
  return RunChild(command);
}

class CarveFaults : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(Out); }

  // Work has to stay declared before Out: members are initialized in this order, and Out's path is
  // built from Work's.
  TempFolder Work;
  std::string Out = Work / "out";
};

TEST_F(CarveFaults, InputsThatAreNoFilesAreRefusedAtOnce) {
  // A bound Unix socket appears in the file system under its path, which gives the run an existing
  // input that is no regular file.
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (Work / "socket").c_str());
  ASSERT_EQ(bind(listening, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(listen(listening, 1), 0);

  // /dev/zero would never end and /dev/null would end at once: both are refused alike.
  // (A FIFO is read once, as a pipe: tests/cli/carve_pipe_test.cpp.)
  for (const std::string& input : {Work / "socket", std::string("/dev/zero"), std::string("/dev/null")}) {
    const ChildResult result = CarveWithin10Seconds({input, Out});

    EXPECT_EQ(result.ExitCode, 1) << input;
    EXPECT_EQ(result.Err, "quillfen-carve: " + input + ": Input file not found! (Not a regular file)\n") << input;
    EXPECT_EQ(result.Out, "") << input;
  }
  close(listening);
  // A refused input leaves nothing in the output folder, not even the report.jsonl that the runs
  // below leave there.
  EXPECT_TRUE(std::filesystem::is_empty(Out));
}

// The clash sits on the name of the middle stream, so each case shows both that the stream before
// it is kept and that the run goes on to the one after it.
TEST_F(CarveFaults, TheInputUnderAnOutputNameIsSkippedAndTheOtherStreamsWritten) {
  const Bytes first = OggStream(1);
  const Bytes third = OggStream(1, 0x42);
  const Bytes data = Join({first, OggStream(2, 0x21), third});
  const std::string clash = Out + "/2.ogg";
  struct ClashCase {
    const char* What;
    std::string Input;
    std::function<int()> MakeClash;
  };
  for (const ClashCase& c : std::vector<ClashCase>{
           {"the input itself", clash, [] { return 0; }},
           {"a hard link", Work / "input.bin", [&] { return link((Work / "input.bin").c_str(), clash.c_str()); }},
           {"a symbolic link", Work / "input.bin",
            [&] { return symlink((Work / "input.bin").c_str(), clash.c_str()); }},
       }) {
    SCOPED_TRACE(c.What);
    // Each case starts from an empty folder, since link() and symlink() fail when 2.ogg is left
    // from the case before. The order of the next steps matters too: the first case's input lies
    // inside Out, so the folder comes first, and a hard link needs its input written before it is
    // made.
    std::filesystem::remove_all(Out);
    std::filesystem::create_directory(Out);
    WriteFile(c.Input, data);
    ASSERT_EQ(c.MakeClash(), 0);

    const ChildResult result = CarveWithin10Seconds({c.Input, Out});

    EXPECT_EQ(result.ExitCode, 3) << "a stream was not written";
    EXPECT_EQ(result.Err, "quillfen-carve: " + c.Input + ": stream 2 not written: " + clash + " is this input itself\n");
    // Each line gives number, start, size, path and state, parted by tabs. The skipped stream
    // keeps its number, so the last one is still 3, and as it ends the input it starts at the
    // input's size less its own.
    EXPECT_EQ(result.Out, "1\t0\t" + std::to_string(first.size()) + "\t" + Out + "/1.ogg\tcomplete\n" + "3\t" +
                              std::to_string(data.size() - third.size()) + "\t" + std::to_string(third.size()) +
                              "\t" + Out + "/3.ogg\tcomplete\n");
    EXPECT_EQ(ReadFile(Out + "/1.ogg"), first);
    EXPECT_EQ(ReadFile(Out + "/3.ogg"), third);
    EXPECT_EQ(ReadFile(c.Input), data);
    // In all three cases this name leads to the input's bytes, so reading the whole input back
    // through it shows that stream 2 neither replaced nor cut it.
    EXPECT_EQ(ReadFile(clash), data);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Out)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.ogg", "2.ogg", "3.ogg", "report.jsonl"})) << "no temporary file";
  }
  // This looks at what the last case left in Out, so the symbolic link has to stay the last in the
  // list.
  EXPECT_TRUE(std::filesystem::is_symlink(clash)) << "the link is left as it was";
}

// Runs quillfen-carve as a user the permissions bind: root reads every
// file, so as root it runs as nobody.
ChildResult CarveBoundByPermissions(const std::vector<std::string>& Args) {
  std::vector<std::string> command = {QUILLFEN_CARVE};
  // Clearing the groups matters as much as changing the user: setpriv would otherwise keep root's
  // supplementary groups, and with them any access these give.
  if (geteuid() == 0) command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUILLFEN_CARVE};
  command.insert(command.end(), Args.begin(), Args.end());
  return RunChild(command);
}

TEST_F(CarveFaults, AnUnreadableFileAndAnUnreadableFolderAreOneKindOfFailure) {
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root's rights";
  // The run may be another user than the one who made these folders: it needs to pass through Work
  // to reach its input, and to write into Out.
  ASSERT_EQ(chmod(Work.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Out.c_str(), 0777), 0);
  const std::string file = Work / "locked.bin";
  const std::string folder = Work / "locked";
  WriteFile(file, OggStream(1));
  std::filesystem::create_directory(folder);
  WriteFile(folder + "/inside.bin", OggStream(1));
  // The permissions go last, once inside.bin is written: without root's rights, nothing could be
  // created in a folder of mode 0.
  ASSERT_EQ(chmod(file.c_str(), 0), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0), 0);
  const struct {
    std::vector<std::string> Args;
    std::string Err;
  } cases[] = {
      {{file, Out}, file + ": Cannot open file \"" + file + "\". Permission denied"},
      {{"-r", folder, Out}, folder + ": Cannot open folder \"" + folder + "\". Permission denied"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Args[0]);
    std::filesystem::remove_all(Out + "/report.jsonl");

    const ChildResult result = CarveBoundByPermissions(c.Args);

    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "quillfen-carve: " + c.Err + "\n");
  }
  // Without root's rights a folder of mode 0 cannot be listed, and so not emptied and removed. The
  // locked file needs no such step, as removing it takes rights on its folder, not on the file.
  chmod(folder.c_str(), 0755);
}

// The run ends at the stream that does not fit: the first is written, the second fails, and the
// third is counted with it, hence 2 of 3 not written.
TEST_F(CarveFaults, AFullDiskNamesTheFileTheReasonAndTheStreamsNotWritten) {
  if (geteuid() != 0) GTEST_SKIP() << "mounting a small tmpfs needs root";
  const std::string disk = Work / "disk";
  std::filesystem::create_directory(disk);
  if (mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=64k") != 0) GTEST_SKIP() << "no tmpfs here";
  const std::string input = Work / "input.bin";
  WriteFile(input, Join({OggStream(4), OggStream(300, 0x11), OggStream(1, 0x22)}));  // the second does not fit

  const ChildResult result = CarveWithin10Seconds({input, disk});
  // The names are read before the unmount, because the files of a tmpfs are gone with it. No check
  // that could leave the test early stands between mount and unmount, so the disk does not stay
  // mounted in Work.
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk)) names.push_back(entry.path().filename());
  umount2(disk.c_str(), MNT_DETACH);

  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_EQ(result.Err, "quillfen-carve: " + input + ": Stream write error: " + disk +
                            "/2.ogg: No space left on device; 2 of 3 streams not written\n");
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.ogg", "report.jsonl"}));
}

TEST_F(CarveFaults, AFailingReadThatIsNoIoErrorEndsWithItsOwnCode) {
  FaultFsMount disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  // Written through the backing folder, the input does not pass through the faulty file system.
  // Only reads are made to fail, so the run can still look the file up and open it, and meets the
  // error at its first read.
  WriteFile(disk.Backing() + "/input.bin", Join({OggStream(2), Junk(100)}));
  disk.Fail("fail-reads", ENXIO);  // the device is gone: nothing to read around

  const ChildResult result = CarveWithin10Seconds({disk.Path() + "/input.bin", Out});

  // A failed read has a code apart from 1, for an input refused or not opened, and 3, for streams
  // not written.
  EXPECT_EQ(result.ExitCode, 4);
  EXPECT_EQ(result.Err, "quillfen-carve: " + disk.Path() + "/input.bin: Stream read error\n");
}

}  // namespace
}  // namespace quillfen::test
