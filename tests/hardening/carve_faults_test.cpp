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

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/hardening/fault_fs_mount.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

// Runs quillfen-carve under a watchdog, so that a run that waits on its
// input fails the test (status 128 + SIGKILL) instead of hanging it.
ChildResult CarveWithin10Seconds(const std::vector<std::string>& Args) {
  // SIGKILL can be neither caught nor ignored, so a stuck run ends with status 137 (128 + 9),
  // which matches none of the exit codes expected here.
  std::vector<std::string> command = {"/usr/bin/timeout", "-s", "KILL", "10", QUILLFEN_CARVE};
  command.insert(command.end(), Args.begin(), Args.end());
  return RunChild(command);
}

// Out is made from Work's path, so Work must stay declared first. Each test starts with Out
// present and empty, which lets it check exactly what a run left there.
class CarveFaults : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(Out); }

  TempFolder Work;
  std::string Out = Work / "out";
};

TEST_F(CarveFaults, InputsThatAreNoFilesAreRefusedAtOnce) {
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (Work / "socket").c_str());
  // Binding creates the socket's entry in the file system, which gives the first input a path that
  // exists but is no regular file.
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
  // A refused input leaves nothing behind, not even a report.
  EXPECT_TRUE(std::filesystem::is_empty(Out));
}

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
  // In the first case the input is itself Out/2.ogg, so there is nothing to link and MakeClash
  // just returns 0, the value link and symlink give on success.
  for (const ClashCase& c : std::vector<ClashCase>{
           {"the input itself", clash, [] { return 0; }},
           {"a hard link", Work / "input.bin", [&] { return link((Work / "input.bin").c_str(), clash.c_str()); }},
           {"a symbolic link", Work / "input.bin",
            [&] { return symlink((Work / "input.bin").c_str(), clash.c_str()); }},
       }) {
    SCOPED_TRACE(c.What);
    // The clash of the case before has to go, or link and symlink would fail because the name
    // exists. A symbolic link is removed itself, not its target. The input is written afterwards
    // because in the first case it lies inside Out.
    std::filesystem::remove_all(Out);
    std::filesystem::create_directory(Out);
    WriteFile(c.Input, data);
    ASSERT_EQ(c.MakeClash(), 0);

    const ChildResult result = CarveWithin10Seconds({c.Input, Out});

    EXPECT_EQ(result.ExitCode, 3) << "a stream was not written";
    EXPECT_EQ(result.Err, "quillfen-carve: " + c.Input + ": stream 2 not written: " + clash + " is this input itself\n");
    // The skipped stream keeps its number, so the last one is still 3 and not 2. It ends the
    // input, so it starts at the input's size less its own.
    EXPECT_EQ(result.Out, "1\t0\t" + std::to_string(first.size()) + "\t" + Out + "/1.ogg\tcomplete\n" + "3\t" +
                              std::to_string(data.size() - third.size()) + "\t" + std::to_string(third.size()) +
                              "\t" + Out + "/3.ogg\tcomplete\n");
    EXPECT_EQ(ReadFile(Out + "/1.ogg"), first);
    EXPECT_EQ(ReadFile(Out + "/3.ogg"), third);
    EXPECT_EQ(ReadFile(c.Input), data);
    // Through either link this reads the input's own bytes, so a run that had written stream 2
    // here would have overwritten its input.
    EXPECT_EQ(ReadFile(clash), data);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(Out)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"1.ogg", "2.ogg", "3.ogg", "report.jsonl", "report.xml"})) << "no temporary file";
  }
  // This holds only because the symbolic link is the last case: each round clears Out, so clash is
  // what the final one made.
  EXPECT_TRUE(std::filesystem::is_symlink(clash)) << "the link is left as it was";
}

// Runs quillfen-carve as a user the permissions bind: root reads every
// file, so as root it runs as nobody.
ChildResult CarveBoundByPermissions(const std::vector<std::string>& Args) {
  std::vector<std::string> command = {QUILLFEN_CARVE};
  // setpriv changes the real and effective ids and drops the supplementary groups, so none of
  // root's groups can still grant access.
  if (geteuid() == 0) command = {"/usr/bin/setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", QUILLFEN_CARVE};
  command.insert(command.end(), Args.begin(), Args.end());
  return RunChild(command);
}

TEST_F(CarveFaults, AnUnreadableFileAndAnUnreadableFolderAreOneKindOfFailure) {
  if (geteuid() == 0 && access("/usr/bin/setpriv", X_OK) != 0) GTEST_SKIP() << "no setpriv to drop root's rights";
  // The run may belong to another user, who has to pass through Work to reach the inputs and be
  // able to write to Out.
  ASSERT_EQ(chmod(Work.Path().c_str(), 0755), 0);
  ASSERT_EQ(chmod(Out.c_str(), 0777), 0);
  const std::string file = Work / "locked.bin";
  const std::string folder = Work / "locked";
  WriteFile(file, OggStream(1));
  std::filesystem::create_directory(folder);
  WriteFile(folder + "/inside.bin", OggStream(1));
  // The modes are taken away only after everything is written, since a user other than root could
  // not put inside.bin into a folder of mode 0.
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
    // A report left by the first case must not meet the second; remove_all does not mind when
    // there is none.
    std::filesystem::remove_all(Out + "/report.jsonl");

    const ChildResult result = CarveBoundByPermissions(c.Args);

    EXPECT_EQ(result.ExitCode, 1);
    EXPECT_EQ(result.Err, "quillfen-carve: " + c.Err + "\n");
  }
  // Without root's rights a folder of mode 0 cannot be listed, and so not emptied when the
  // temporary folder is removed. The locked file needs no such step, as deleting it depends on its
  // folder's mode.
  chmod(folder.c_str(), 0755);
}

// Five streams of which the third does not fit, on a small tmpfs and under a
// file-size limit: the fourth and fifth are still written, and the report,
// whose room was set aside first, tells which one was not, and why.
TEST_F(CarveFaults, AStreamThatDoesNotFitIsLeftOutAndTheOthersAreWritten) {
  // The sizes fit both limits: four small streams take about 80 KiB of the 160 KiB disk, and each
  // stays below the 100 KiB file limit, while the third, at 200 KiB, exceeds either.
  const std::vector<Bytes> streams = {OggStream(68, 1), OggStream(68, 2), OggStream(680, 3), OggStream(68, 4),
                                      OggStream(68, 5)};  // 20 KiB each, the third 200 KiB
  const std::string input = Work / "input.bin";
  WriteFile(input, Join({streams[0], Junk(10), streams[1], streams[2], Junk(10), streams[3], streams[4]}));
  const std::string disk = Work / "disk";
  std::filesystem::create_directory(disk);
  const bool mounted = geteuid() == 0 && mount("tmpfs", disk.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, "size=160k") == 0;
  const struct {
    const char* What;
    std::string Folder;
    std::string Limit;  // for bash's ulimit -f, in KiB: "" for none
    std::string Reason;
  } cases[] = {
      {"a full disk", disk, "", "No space left on device"},
      {"a file-size limit", Out, "100", "File too large"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    if (c.Folder == disk && !mounted) continue;  // mounting a small tmpfs needs root
    // bash takes the argument after the script as $0 and the rest as $@, so paths pass through
    // unparsed. The limit is inherited across exec, and exec leaves no shell in between, so the
    // exit status is that of timeout. Going over a file-size limit raises SIGXFSZ, which ends a
    // process by default; the expected status 3 means that the run outlives it.
    std::vector<std::string> command = {"/bin/bash", "-c",
                                        (c.Limit.empty() ? "" : "ulimit -f " + c.Limit + "; ") +
                                            "exec /usr/bin/timeout -s KILL 10 \"$0\" \"$@\"",
                                        QUILLFEN_CARVE, input, c.Folder};
    const ChildResult result = RunChild(command);
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(c.Folder)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());

    EXPECT_EQ(result.ExitCode, 3);
    EXPECT_EQ(result.Err, "quillfen-carve: " + input + ": stream 3 not written: " + c.Folder + "/3.ogg: " +
                              c.Reason + "\nquillfen-carve: " + input +
                              ": 1 of 5 streams not written: their files did not fit\n");
    EXPECT_EQ(names, (std::vector<std::string>{"1.ogg", "2.ogg", "4.ogg", "5.ogg", "report.jsonl", "report.xml"}));
    // Streams are numbered from 1 but the vector counts from 0, hence number - 1.
    for (const int number : {1, 2, 4, 5}) {
      EXPECT_TRUE(ReadFile(c.Folder + "/" + std::to_string(number) + ".ogg") == streams[number - 1]) << number;
    }
    const std::vector<nlohmann::json> records = ReportRecords(c.Folder + "/report.jsonl");
    ASSERT_EQ(records.size(), 8u);  // run, five streams, input, end
    // The run's record comes first at index 0, so stream n is found at index n, and the input and
    // end records follow at 6 and 7.
    const nlohmann::json& third = records[3];
    EXPECT_EQ(third["number"], 3);
    // Only the first ten bytes of junk lie before the third stream, which follows the second
    // directly.
    EXPECT_EQ(third["start"], streams[0].size() + 10 + streams[1].size());
    EXPECT_EQ(third["size"], streams[2].size());
    EXPECT_EQ(third["file"], "3.ogg");
    EXPECT_EQ(third["written"], false);
    EXPECT_EQ(third["reason"], c.Reason);
    EXPECT_EQ(third["state"], "complete") << "told from the search's walk, written or not";
    for (const int other : {1, 2, 4, 5}) EXPECT_EQ(records[other]["written"], true) << other;
    EXPECT_EQ(records[6]["outcome"], "not-written");
    EXPECT_EQ(records[6]["not_written"], 1);
    EXPECT_EQ(records[7]["not_written"], 1);
    EXPECT_EQ(records[7]["exit_status"], 3);
    std::filesystem::remove_all(Out);
    std::filesystem::create_directory(Out);
  }
  // A mounted folder cannot be removed, so the disk has to go before Work is cleaned up.
  // MNT_DETACH takes it out of the tree even if something still uses it.
  if (mounted) umount2(disk.c_str(), MNT_DETACH);
}

TEST_F(CarveFaults, AFailingReadThatIsNoIoErrorEndsWithItsOwnCode) {
  FaultFsMount disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  // The input is written through the backing folder and read through the mount, where the fault is
  // set only after the file is complete.
  WriteFile(disk.Backing() + "/input.bin", Join({OggStream(2), Junk(100)}));
  disk.Fail("fail-reads", ENXIO);  // the device is gone: nothing to read around

  const ChildResult result = CarveWithin10Seconds({disk.Path() + "/input.bin", Out});

  // Status 4 keeps a failed read apart from a refused input (1) and from streams left unwritten
  // (3).
  EXPECT_EQ(result.ExitCode, 4);
  EXPECT_EQ(result.Err, "quillfen-carve: " + disk.Path() + "/input.bin: Stream read error\n");
}

}  // namespace
}  // namespace quillfen::test
