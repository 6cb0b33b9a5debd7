#include "carving/run.h"

#include <gtest/gtest.h>
#ifndef _WIN32
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "carving/core/errors.h"
#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"
#include "tests/support/cluster_image.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"
#include "tests/support/system_codes.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::OggStream;
using Events = std::vector<std::string>;

class RunTest : public ::testing::Test {
 protected:
  // A Name inside a subfolder, such as "out/2.ogg", is used only after the test has created that
  // folder.
  std::string Input(const Bytes& Data, const std::string& Name = "input.bin") {
    test::WriteFile(Folder / Name, Data);
    return Folder / Name;
  }

  // Runs a scan into the folder "out", which it creates; returns the error's
  // message, or "" when the run ends in soDone.
  std::string Scan(const std::string& InputPath) {
    // create_directory does not fail on a folder that is already there, so a test may scan twice
    // or put files into "out" beforehand.
    std::filesystem::create_directory(test::FsPath(Folder / "out"));
    return test::ScanError(InputPath, Folder / "out", Progress);
  }

  // Needs "out" to exist, since the iterator throws on a missing folder. Hidden and temporary
  // names are listed too, so comparing the whole list also shows that nothing was left behind.
  std::vector<std::string> Written() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(test::FsPath(Folder / "out")))
      names.push_back(entry.path().filename().string());
    // The iterator gives entries in no fixed order; sorting lets tests compare with a literal
    // list.
    std::sort(names.begin(), names.end());
    return names;
  }

  test::TempFolder Folder;
  test::RecordingProgress Progress;
};

TEST_F(RunTest, PathChecksComeFirstAndChangeNothing) {
  const std::string file = Input(OggStream(1));
  struct PathCase {
    std::string InputPath;
    std::string OutputText;
    TScanOutcome Expected;
  };
  // Where both paths are missing, the input's outcome is the one expected, which fixes the order
  // of the checks. A folder given as input, or a file given as output, counts as not found.
  std::vector<PathCase> cases = {
      {"", Folder.Path(), soInputNotFound},
      {Folder / "missing", Folder / "missing-too", soInputNotFound},
      {Folder.Path(), Folder.Path(), soInputNotFound},
      {file, Folder / "missing", soOutputNotFound},
      {file, file, soOutputNotFound},
  };
  std::vector<std::string> names = {"input.bin"};
#ifndef _WIN32
  // Things in the file system that are no files, as POSIX has them.
  mkfifo((Folder / "fifo").c_str(), 0666);
  const int socketFd = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", (Folder / "socket").c_str());
  // It is bind that makes the socket's entry in the folder; without it the case would only test a
  // missing path.
  ASSERT_EQ(bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Opening a fifo for reading normally waits for a writer, and none ever comes here, so the check
  // must refuse it without such an open or the test would hang.
  cases.push_back({Folder / "fifo", Folder.Path(), soInputNotFound});
  cases.push_back({Folder / "socket", Folder.Path(), soInputNotFound});
  cases.push_back({"/dev/null", Folder.Path(), soInputNotFound});
  names = {"fifo", "input.bin", "socket"};
#endif
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.InputPath + " -> " + c.OutputText);
    test::RecordingProgress progress;
    EXPECT_EQ(RunScan(c.InputPath, c.OutputText, progress), c.Expected);
    // Even "number 0" and "busy" must not be reported when a path is refused.
    EXPECT_TRUE(progress.Events.empty());
  }
#ifndef _WIN32
  close(socketFd);
#endif
  EXPECT_EQ(Folder.Names(), names);
}

TEST_F(RunTest, TwoJoinedFilesGiveStatusesAndNumbersInOrder) {
  const Bytes first = OggStream(2);
  const Bytes second = OggStream(3, 0x55);
  const std::string input = Input(Join({Junk(10), first, Junk(20), second, Junk(30)}));
  EXPECT_EQ(Scan(input), "");
  // "number" carries two meanings in turn: while searching it is the count found so far, starting
  // at 0, and while extracting it is the file being written.
  EXPECT_EQ(Progress.Events, (Events{"number 0", "busy", "status [Searching]", "number 1", "number 2",
                                     "status [Extracting]", "number 1", "number 2", "status [Done]", "idle"}));
  // The same news, typed: the phases, the count and the file numbers apart.
  EXPECT_EQ(Progress.Typed, (Events{"found 0", "phase searching", "found 1", "found 2", "phase extracting",
                                    "writing 1", "writing 2", "phase done"}));
  EXPECT_EQ(Written(), (std::vector<std::string>{"1.ogg", "2.ogg"}));
  EXPECT_EQ(test::ReadFile(Folder / "out/1.ogg"), first);
  EXPECT_EQ(test::ReadFile(Folder / "out/2.ogg"), second);

  // A second run finds the same, counts from 0 again and replaces the files.
  Progress.Events.clear();
  // "out" still holds the first run's files here, so this run has to write over them.
  EXPECT_EQ(Scan(input), "");
  EXPECT_EQ(Progress.Events.front(), "number 0");
  EXPECT_EQ(Written(), (std::vector<std::string>{"1.ogg", "2.ogg"}));
  EXPECT_EQ(test::ReadFile(Folder / "out/2.ogg"), second);
}

TEST_F(RunTest, NoStreamsStillPassesThroughEveryPhase) {
  EXPECT_EQ(Scan(Input(Junk(1000))), "");
  EXPECT_EQ(Progress.Events, (Events{"number 0", "busy", "status [Searching]", "status [Extracting]",
                                     "status [Done]", "idle"}));
  EXPECT_TRUE(Written().empty());
}

TEST_F(RunTest, TenStreamsAreNumberedWithTwoDigits) {
  Bytes data;
  // Each round adds 5 + 301 = 306 bytes, and the differing fill byte keeps the ten streams
  // distinct.
  for (int i = 0; i < 10; ++i) data = Join({data, Junk(5), OggStream(1, static_cast<std::uint8_t>(i))});
  EXPECT_EQ(Scan(Input(data)), "");
  const std::vector<std::string> names = Written();
  ASSERT_EQ(names.size(), 10u);
  EXPECT_EQ(names.front(), "01.ogg");
  EXPECT_EQ(names.back(), "10.ogg");
  // A stream's record is its number, start, size and path. The last one ends with the data, so it
  // starts at 3060 - 301 = 2759.
  EXPECT_EQ(Progress.Streams.back(), "10 " + std::to_string(data.size() - 301) + " 301 " + (Folder / "out/10.ogg"));
}

// Copied as found, a stream long enough to be copied in steps as its pages
// are walked, and short ones around it, come out as when every copy waits
// for the search's end, on one copying thread or several.
TEST_F(RunTest, StreamsCopiedDuringTheSearchComeOutExact) {
  // 255 segments of 255 bytes are the largest page Ogg allows: 27 + 255 + 65025 = 65307 bytes. 300
  // of them make a stream of about 19.6 million bytes.
  const std::vector<std::uint8_t> lacing(255, 255);
  Bytes longStream;
  for (int page = 0; page < 300; ++page) {
    // In the Ogg header, 0x02 marks a stream's first page and 0x04 its last.
    const int flags = (page == 0 ? 0x02 : 0) | (page == 299 ? 0x04 : 0);
    const Bytes bytes = test::OggPage(static_cast<std::uint8_t>(flags), lacing, 0x77);
    longStream.insert(longStream.end(), bytes.begin(), bytes.end());
  }
  std::vector<Bytes> streams = {OggStream(2), longStream};
  for (int i = 0; i < 30; ++i) streams.push_back(OggStream(1 + i % 3, static_cast<std::uint8_t>(0x10 + i)));
  Bytes data = Junk(10);
  for (const Bytes& stream : streams) data = Join({data, stream, Junk(20)});
  const std::string input = Input(data);
  struct CopyCase {
    const char* What;
    bool CopyWhileSearching;
    std::size_t Threads;
  };
  for (const CopyCase& c : std::vector<CopyCase>{{"copied after the search", false, 0},
                                                 {"copied while searching, a thread a core", true, 0},
                                                 {"copied while searching on two threads", true, 2},
                                                 {"copied while searching on four threads", true, 4}}) {
    SCOPED_TRACE(c.What);
    // Without a fresh folder, files from the previous case could pass for this one's output.
    std::filesystem::remove_all(test::FsPath(Folder / "out"));
    std::filesystem::create_directory(test::FsPath(Folder / "out"));
    TScanOptions options;
    options.CopyWhileSearching = c.CopyWhileSearching;
    options.CopyingThreads = c.Threads;
    EXPECT_EQ(test::ScanError(input, Folder / "out", Progress, options), "");
    ASSERT_EQ(Written().size(), streams.size());
    for (std::size_t i = 0; i < streams.size(); ++i) {
      char name[32];
      // 32 streams give two-digit names, so the first is "01.ogg".
      std::snprintf(name, sizeof name, "%02zu.ogg", i + 1);
      EXPECT_EQ(test::ReadFile(Folder / (std::string("out/") + name)), streams[i]) << name;
    }
  }
}

TEST_F(RunTest, TheOutputFolderGetsExactlyOneSeparator) {
  const std::string input = Input(OggStream(1));
  for (const std::string& output : {Folder.Path(), Folder.Path() + platform::PathSeparator}) {
    test::RecordingProgress progress;
    ASSERT_EQ(RunScan(input, output, progress), soDone);
    EXPECT_EQ(progress.Streams, (std::vector<std::string>{"1 0 301 " + (Folder / "1.ogg")}));
  }
}

TEST_F(RunTest, AnEmptyOutputTextMeansTheProgramsFolder) {
  const std::string input = Input(OggStream(1));
  // ProgramFolder() already ends with a separator, so the name is appended directly.
  const std::string expected = platform::ProgramFolder() + "1.ogg";
  ASSERT_EQ(RunScan(input, "", Progress), soDone);
  EXPECT_EQ(Progress.Streams, (std::vector<std::string>{"1 0 301 " + expected}));
  EXPECT_EQ(test::ReadFile(expected), OggStream(1));
  // The program's folder is not the temporary one, so the file has to be removed by hand.
  std::filesystem::remove(test::FsPath(expected));
}

// What the input's end cuts off is left out; the complete pages before it
// are a stream like any other, and nothing failed to read.
TEST_F(RunTest, StreamsCutByTheInputsEndKeepTheirCompletePages) {
  const Bytes whole = OggStream(2);
  const Bytes cutStream = OggStream(3, 0x77);
  struct CutCase {
    const char* What;
    std::size_t CutAt;  // bytes of cutStream left
  };
  // Two whole pages take 602 bytes, and the third is cut at a different depth each time. The fixed
  // header is 27 bytes, so 20 ends within it and 28 leaves a single byte of the segment table.
  for (const CutCase& c : std::vector<CutCase>{{"inside a body", 2 * 301 + 100},
                                               {"inside a header", 2 * 301 + 20},
                                               {"inside a segment table", 2 * 301 + 28}}) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove_all(test::FsPath(Folder / "out"));
    Progress = test::RecordingProgress();
    EXPECT_EQ(Scan(Input(Join({whole, Junk(10), Bytes(cutStream.begin(), cutStream.begin() + c.CutAt)}))), "");
    EXPECT_EQ(Written(), (std::vector<std::string>{"1.ogg", "2.ogg"}));
    // The same 602 bytes are expected wherever the cut falls.
    EXPECT_EQ(test::ReadFile(Folder / "out/2.ogg"), Bytes(cutStream.begin(), cutStream.begin() + 2 * 301));
    EXPECT_EQ(Progress.Events, (Events{"number 0", "busy", "status [Searching]", "number 1", "number 2",
                                       "status [Extracting]", "number 1", "number 2", "status [Done]", "idle"}));
  }
}

TEST_F(RunTest, TheInputUnderAnOutputNameIsNeverOverwritten) {
  std::filesystem::create_directory(test::FsPath(Folder / "out"));
  const Bytes data = Join({OggStream(1), OggStream(1, 1), OggStream(1, 2)});
  const std::string input = Input(data, "out/2.ogg");
  // The second stream would be written over the input itself. The run ends there: "1.ogg" is
  // already written and stays, and the third stream gets no file.
  EXPECT_EQ(Scan(input), "Cannot create file \"" + (Folder / "out/2.ogg") + "\". " +
                             platform::SystemErrorText(platform::InputInUseCode()));
  EXPECT_EQ(Written(), (std::vector<std::string>{"1.ogg", "2.ogg"}));
  EXPECT_EQ(test::ReadFile(input), data);
  EXPECT_EQ(Progress.Events.back(), "idle");
}

TEST_F(RunTest, TheInputUnderAnOutputNameIsSkippedWhenAskedAndTheRestWritten) {
  std::filesystem::create_directory(test::FsPath(Folder / "out"));
  const Bytes data = Join({OggStream(1), OggStream(1, 1), OggStream(1, 2)});
  const std::string input = Input(data, "out/2.ogg");
  TScanOptions options;
  options.SkipInputAsOutput = true;
  EXPECT_EQ(test::ScanError(input, Folder / "out", Progress, options), "");
  // The skipped stream keeps its number, so the third is still "3.ogg" and not renumbered to 2.
  EXPECT_EQ(Progress.Streams, (Events{"1 0 301 " + (Folder / "out/1.ogg"), "skipped 2 301 301 " + input,
                                      "3 602 301 " + (Folder / "out/3.ogg")}));
  EXPECT_EQ(Written(), (std::vector<std::string>{"1.ogg", "2.ogg", "3.ogg"}));
  EXPECT_EQ(test::ReadFile(input), data);
}

// A file the run did not write at an output name is replaced, unless the
// host asks that every such file stay: then its stream alone is left out.
TEST_F(RunTest, AFileAtAnOutputNameStaysWhenAskedAndItsStreamIsToldAsLeftOut) {
  const std::string input = Input(Join({OggStream(1), OggStream(1, 1), OggStream(1, 2)}));
  const Bytes foreign = test::FromText("no run wrote this");
  for (const bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "kept" : "replaced");
    std::filesystem::remove_all(test::FsPath(Folder / "out"));
    std::filesystem::create_directory(test::FsPath(Folder / "out"));
    test::WriteFile(Folder / "out/2.ogg", foreign);
    test::RecordingProgress progress;
    TScanOptions options;
    options.KeepExistingFiles = keep;
    EXPECT_EQ(test::ScanError(input, Folder / "out", progress, options), "");
    const std::string second = std::string(keep ? "taken " : "") + "2 301 301 " + (Folder / "out/2.ogg");
    EXPECT_EQ(progress.Streams,
              (Events{"1 0 301 " + (Folder / "out/1.ogg"), second, "3 602 301 " + (Folder / "out/3.ogg")}));
    EXPECT_EQ(test::ReadFile(Folder / "out/2.ogg") == foreign, keep);
    EXPECT_EQ(Written(), (std::vector<std::string>{"1.ogg", "2.ogg", "3.ogg"})) << "nothing else left";
  }
}

// The extraction tells its progress in the bytes of the streams, and ends
// at their total, wherever in the input they lie.
TEST_F(RunTest, TheExtractionsProgressEndsAtTheBytesOfAllItsStreams) {
  struct TPositions : test::RecordingProgress {
    void ShowPhase(TScanPhase Phase) override { Extracting = Phase == spExtracting; }
    void ShowPosition(std::int64_t Done, std::int64_t Total) override {
      if (Extracting) Told.push_back({Done, Total});
    }
    bool Extracting = false;
    std::vector<std::pair<std::int64_t, std::int64_t>> Told;
  } progress;
  const Bytes first = OggStream(3);
  const Bytes second = OggStream(2, 1);
  const std::int64_t total = static_cast<std::int64_t>(first.size() + second.size());
  const std::string input = Input(Join({first, Junk(4000), second, Junk(100000)}));
  std::filesystem::create_directory(test::FsPath(Folder / "out"));
  EXPECT_EQ(test::ScanError(input, Folder / "out", progress), "");
  ASSERT_FALSE(progress.Told.empty());
  using TPosition = std::pair<std::int64_t, std::int64_t>;
  EXPECT_EQ(progress.Told.front(), (TPosition{static_cast<std::int64_t>(first.size()), total}));
  EXPECT_EQ(progress.Told.back(), (TPosition{total, total}));
}

TEST_F(RunTest, NamesByOffsetAreTheStartsInHexadecimal) {
  const std::string input = Input(Join({Junk(0x20), OggStream(1), Junk(0x1000), OggStream(1, 1)}));
  TScanOptions options;
  options.NamesByOffset = true;
  std::filesystem::create_directory(test::FsPath(Folder / "out"));
  EXPECT_EQ(test::ScanError(input, Folder / "out", Progress, options), "");
  // 0x20 + 301 + 0x1000 + 301 bytes: four hexadecimal digits.
  EXPECT_EQ(Written(), (std::vector<std::string>{"0020.ogg", "114d.ogg"}));
}

TEST_F(RunTest, AnInputThatVanishesBeforeItIsOpenedFailsToOpen) {
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(test::FsPath(Folder.Path()));
  Input(OggStream(1));
  Progress.OnBusy = [&] { std::filesystem::remove(test::FsPath(Folder / "input.bin")); };
  EXPECT_EQ(Scan("input.bin"), "Cannot open file \"" + (Folder / "input.bin") + "\". " +
                                   platform::SystemErrorText(test::FileNotFoundCode));
  std::filesystem::current_path(previous);
  EXPECT_TRUE(Written().empty());
  EXPECT_EQ(Progress.Events.back(), "idle");
}

// A host that closes the run's gate, as a second signal does, gets no
// more files: the copy under way is dropped, and every stream left is told
// as not written.
TEST_F(RunTest, AClosedGateNamesNoMoreFilesAndTellsTheRestAsNotWritten) {
  Bytes data;
  for (int i = 0; i < 5; ++i) data = Join({data, OggStream(40, static_cast<std::uint8_t>(i))});
  const std::string input = Input(data);
  TCommitGate gate;
  Progress.Gate = &gate;
  Progress.OnYield = [&] {
    if (Progress.Streams.size() == 2 && !gate.Closed()) {
      EXPECT_TRUE(gate.Close(std::chrono::seconds(1)));
    }
  };
  EXPECT_EQ(Scan(input), "");
  const auto size = static_cast<std::int64_t>(OggStream(40).size());
  std::vector<std::string> told;
  for (int i = 0; i < 5; ++i) {
    told.push_back(std::string(i < 2 ? "" : "interrupted ") + std::to_string(i + 1) + " " +
                   std::to_string(i * size) + " " + std::to_string(size) + " " +
                   (Folder / ("out/" + std::to_string(i + 1) + ".ogg")));
  }
  EXPECT_EQ(Progress.Streams, told);
  EXPECT_EQ(Written(), (std::vector<std::string>{"1.ogg", "2.ogg"})) << "nothing after the gate closed";
}

#ifdef __linux__  // where the system counts a process's reads
// The bytes this process has had the system's read calls bring so far
// (rchar of /proc/self/io); -1 where the system does not tell.
std::int64_t BytesReadSoFar() {
  std::ifstream io("/proc/self/io");
  std::string key;
  std::int64_t value = 0;
  while (io >> key >> value) {
    if (key == "rchar:") return value;
  }
  return -1;
}

// Each stream is described from the pages the search walked and the
// rejoining read: a run reads its input once to search it (where it reads
// rather than maps it), and each stream's bytes once more to copy them
// (where the system does not copy them from a map), and nothing else.
TEST_F(RunTest, DescribingTheStreamsReadsNothingMoreOfTheInput) {
  if (BytesReadSoFar() < 0) GTEST_SKIP() << "the system does not count the reads";
  // A file in two fragments first, at cluster starts; then real files, most
  // of the input, each shorter than a MiB.
  const Bytes fragmented = test::ReadFile(QUILLFEN_SOUNDS_DIR "/alarm-clock-elapsed.oga");
  test::ClusterImage image(512, 220);
  image.Store(fragmented, {{0, 60}, {120, 90}});
  Bytes data = image.Data();
  std::int64_t streamBytes = static_cast<std::int64_t>(fragmented.size());
  for (int round = 0; round < 12; ++round) {
    for (const char* file :
         {QUILLFEN_SOUNDS_DIR "/bell.oga", QUILLFEN_SOUNDS_DIR "/complete.oga", QUILLFEN_FIXTURES_DIR "/theora-vorbis.ogv",
          QUILLFEN_SAMPLES_DIR "/flac.oga", QUILLFEN_SAMPLES_DIR "/opus-padded.opus",
          QUILLFEN_SOUNDS_DIR "/phone-incoming-call.oga"}) {
      const Bytes bytes = test::ReadFile(file);
      data = Join({data, Junk(100), bytes});
      streamBytes += static_cast<std::int64_t>(bytes.size());
    }
  }
  const std::string input = Input(data);
  const auto size = static_cast<std::int64_t>(data.size());
  // Reads of the system's own files, of /proc/self/io itself, and the
  // rejoining's of a few page headers and fragment ends.
  constexpr std::int64_t Slack = 64 << 10;
  for (const TInputAccess access : {iaRead, iaMapped}) {
    for (const bool dryRun : {true, false}) {
      SCOPED_TRACE(std::string(access == iaRead ? "read" : "mapped") + (dryRun ? ", dry run" : ""));
      std::filesystem::remove_all(test::FsPath(Folder / "out"));
      std::filesystem::create_directory(test::FsPath(Folder / "out"));
      TScanOptions options;
      options.Access = access;
      options.DryRun = dryRun;
      options.NamesByContent = true;
      test::RecordingProgress progress;
      const std::int64_t before = BytesReadSoFar();
      EXPECT_EQ(test::ScanError(input, Folder / "out", progress, options), "");
      const std::int64_t read = BytesReadSoFar() - before;
      ASSERT_EQ(progress.Streams.size(), 73u);
      EXPECT_NE(progress.Streams[0].find(" " + std::to_string(fragmented.size()) + " "), std::string::npos)
          << "rejoined: " << progress.Streams[0];
      // A stream copied while the search runs is copied again where the
      // rejoining changes it: the fragmented file's pieces.
      const std::int64_t copied = dryRun ? 0 : streamBytes + static_cast<std::int64_t>(fragmented.size());
      EXPECT_LE(read, (access == iaRead ? size : 0) + copied + Slack);
    }
  }
}
#endif

#ifndef _WIN32  // Windows has no file-size limit to set for a process.
TEST_F(RunTest, AFileSizeLimitEndsInAWriteErrorNotInAKill) {
  const std::string input = Input(Join({OggStream(1), OggStream(40, 1)}));
  mkdir((Folder / "out").c_str(), 0777);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const rlimit limit{4096, 4096};
    setrlimit(RLIMIT_FSIZE, &limit);
    TSilentProgress progress;
    try {
      RunScan(input, Folder / "out", progress);
    } catch (const EWriteError&) {
      _exit(0);
    } catch (...) {
    }
    _exit(1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 0) << "expected \"Stream write error\"";
  EXPECT_EQ(Written(), std::vector<std::string>{"1.ogg"}) << "nothing half-written, no temporary file";
}
#endif

}  // namespace
}  // namespace quillfen
