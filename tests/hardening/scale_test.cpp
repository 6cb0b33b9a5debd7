// quillfen-carve at scale: a million streams, a hundred thousand files, a
// sparse input of 64 GiB. Time and peak memory are measured and printed, not
// asserted: the machines are shared. Memory gets one generous bound.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool Sanitized = true;  // shadow memory and redzones: no memory figure means anything
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
// Clang tells of the sanitizer through __has_feature, GCC through the macro above. The test of it
// is nested because a compiler without __has_feature cannot parse the call in a condition.
constexpr bool Sanitized = true;
#else
constexpr bool Sanitized = false;
#endif
#else
constexpr bool Sanitized = false;
#endif

// 64 bits wide, so that products such as 64 * GiB do not overflow an int.
constexpr std::int64_t GiB = std::int64_t{1} << 30;

// What CarveMeasured learns of one run. LastLine lacks its newline, and text after the last
// newline is not counted as a line.
struct MeasuredRun {
  int ExitCode = -1;
  std::int64_t Lines = 0;
  std::string LastLine;
  std::string Err;
  double Seconds = 0;
  // Linux gives ru_maxrss in KiB, hence the unit.
  long PeakKiB = 0;
};

// Runs quillfen-carve with Args, counting its listing's lines as they come
// rather than keeping them, and takes its peak resident memory from wait4.
MeasuredRun CarveMeasured(const std::vector<std::string>& Args) {
  int out[2];
  int err[2];
  if (pipe(out) != 0 || pipe(err) != 0) throw std::runtime_error("pipe failed");
  // Taken before the fork, so that Seconds spans starting the program, draining its output and
  // waiting for its end.
  const auto begin = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    dup2(out[1], 1);
    dup2(err[1], 2);
    close(out[0]);
    close(err[0]);
    std::vector<char*> argv = {const_cast<char*>(QUILLFEN_CARVE)};
    // The pointers lead into Args' own strings, which outlive them: execv either replaces the
    // process or returns at once.
    for (const std::string& arg : Args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execv(argv[0], argv.data());
    // Reached only when execv fails. _exit skips the exit handlers and stdio buffers copied from
    // the test process, which would otherwise run or be flushed twice.
    _exit(127);
  }
  // The parent's copies of the write ends must go: while one is open, read never reports end of
  // file and the loops below never end.
  close(out[1]);
  close(err[1]);
  MeasuredRun run;
  std::string line;
  char buffer[1 << 16];
  for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) > 0;) {
    for (ssize_t i = 0; i < got; ++i) {
      if (buffer[i] != '\n') {
        line += buffer[i];
        continue;
      }
      ++run.Lines;
      run.LastLine.swap(line);
      line.clear();
    }
  }
  for (ssize_t got; (got = read(err[0], buffer, sizeof buffer)) > 0;) run.Err.append(buffer, got);
  close(out[0]);
  close(err[0]);
  int status = 0;
  rusage usage{};
  // wait4 gives the usage of this child, where getrusage would give the largest peak of all
  // children so far and blur one run into the next.
  wait4(child, &status, 0, &usage);
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - begin).count();
  // A death by signal is told as a shell tells it: SIGKILL, 9, gives 137.
  run.ExitCode = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
  run.PeakKiB = usage.ru_maxrss;
  return run;
}

// The smallest stream there is: one page, end of stream, no segments.
const Bytes MinimalStream = OggPage(0x04, {});

// Writes Count copies end to end, so that stream n, counted from 1, starts at (n - 1) times the
// size of one.
void WriteMinimalStreams(const std::string& Path, int Count) {
  Bytes data;
  data.reserve(MinimalStream.size() * static_cast<std::size_t>(Count));
  for (int i = 0; i < Count; ++i) data.insert(data.end(), MinimalStream.begin(), MinimalStream.end());
  WriteFile(Path, data);
}

// Padded(7, 6) is "000007". Width must be no less than the number of digits, since the count of
// zeros is unsigned.
std::string Padded(int Number, int Width) {
  std::string text = std::to_string(Number);
  return std::string(static_cast<std::size_t>(Width) - text.size(), '0') + text;
}

// Prints the figures for a reader and records them as properties of the running test, for gtest's
// result file.
void Report(const std::string& What, const MeasuredRun& Run) {
  std::printf("[ figures  ] %-34s %8.2f s  peak %7.1f MiB\n", What.c_str(), Run.Seconds, Run.PeakKiB / 1024.0);
  ::testing::Test::RecordProperty(What + " seconds", std::to_string(Run.Seconds));
  ::testing::Test::RecordProperty(What + " peak KiB", std::to_string(Run.PeakKiB));
}

TEST(Scale, AMillionStreamsAreCountedWithMemoryForTheirRecordsOnly) {
  TempFolder folder;
  for (const int count : {250'000, 500'000, 1'000'000}) {
    SCOPED_TRACE(count);
    const std::string input = folder / "streams.bin";
    WriteMinimalStreams(input, count);

    // Without an output folder: a dry run that names one writes its reports there.
    const MeasuredRun run = CarveMeasured({"--quiet", "--dry-run", input});

    ASSERT_EQ(run.ExitCode, 0) << run.Err;
    EXPECT_EQ(run.Lines, count);
    const std::string last = std::to_string(count);
    // At 250,000 streams of 27 bytes the last starts at 27 * 249,999 = 6,749,973. It is "no-head"
    // because its only page is flagged as an end, not as a beginning.
    EXPECT_EQ(run.LastLine, last + "\t" + std::to_string(std::int64_t{27} * (count - 1)) + "\t27\t" +
                                "./" + last + ".ogg\tno-head");
    Report("dry run, " + std::to_string(count) + " streams", run);
    // A record is a few dozen bytes; a block, the program and its libraries a few MiB.
    if (!Sanitized) {
      // 64 bytes a stream plus 64 MiB: for a million streams 131,108,864 bytes, about 125 MiB.
      EXPECT_LT(run.PeakKiB * 1024, 64 * std::int64_t{count} + 64 * (std::int64_t{1} << 20));
    }
  }
  EXPECT_EQ(folder.Names(), std::vector<std::string>{"streams.bin"}) << "a dry run writes nothing";
}

TEST(Scale, AHundredThousandStreamsAreWrittenUnderSixDigitNames) {
  constexpr int Count = 100'000;
  TempFolder folder;
  const std::string input = folder / "streams.bin";
  const std::string out = folder / "out";
  WriteMinimalStreams(input, Count);
  std::filesystem::create_directory(out);

  const MeasuredRun run = CarveMeasured({"--quiet", input, out});

  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  EXPECT_EQ(run.Lines, Count);
  Report("100000 streams written", run);
  std::vector<std::string> names;
  names.reserve(Count);
  for (const auto& entry : std::filesystem::directory_iterator(out)) {
    // Only the two reports are passed over, so that any other leftover file fails a check below.
    if (entry.path().filename() == "report.jsonl" || entry.path().filename() == "report.xml") continue;
    names.push_back(entry.path().filename());
    ASSERT_EQ(entry.file_size(), MinimalStream.size()) << names.back();
  }
  // A directory is listed in no set order. Names of equal width sort as their numbers do, which
  // puts stream n at index n - 1.
  std::sort(names.begin(), names.end());
  ASSERT_EQ(names.size(), static_cast<std::size_t>(Count)) << "no temporary file is left";
  for (int number = 1; number <= Count; ++number) ASSERT_EQ(names[number - 1], Padded(number, 6) + ".ogg");
  EXPECT_EQ(ReadFile(out + "/100000.ogg"), MinimalStream);
}

TEST(Scale, ASparse64GibInputGivesUpItsStreamsAtStartAcross4GibAndAtItsEnd) {
  constexpr std::int64_t Size = 64 * GiB;
  TempFolder folder;
  const std::string input = folder / "image.bin";
  const int fd = open(input.c_str(), O_RDWR | O_CREAT, 0644);
  ASSERT_GE(fd, 0);
  // Lengthens the file without writing data: what is not written later reads as zeros.
  if (ftruncate(fd, Size) != 0) {
    close(fd);
    GTEST_SKIP() << "the temporary folder takes no file of 64 GiB";
  }
  struct Placed {
    std::int64_t Start;
    Bytes Stream;
  };
  const Bytes last = OggStream(2, 0x77);
  // In order of Start, as the checks below take index i for stream i + 1. The last stream ends
  // five bytes before the input does.
  const std::vector<Placed> placed = {
      {0, OggStream(2)},
      {4 * GiB - 2, OggStream(3, 0x33)},  // its capture pattern straddles the 4 GiB mark
      {Size - 5 - static_cast<std::int64_t>(last.size()), last},
  };
  for (const Placed& p : placed) {
    ASSERT_EQ(pwrite(fd, p.Stream.data(), p.Stream.size(), p.Start), static_cast<ssize_t>(p.Stream.size()));
  }
  struct stat info {};
  ASSERT_EQ(fstat(fd, &info), 0);
  const off_t firstHole = lseek(fd, 0, SEEK_HOLE);
  close(fd);
  // st_blocks counts units of 512 bytes, so more than 64 MiB on disk means the gaps were filled. A
  // file system that knows no holes reports the first one at the file's end, and a failed lseek
  // gives -1.
  if (info.st_blocks * 512 > 64 * (std::int64_t{1} << 20) || firstHole <= 0 || firstHole >= Size) {
    GTEST_SKIP() << "the temporary folder's file system keeps no holes";
  }

  const MeasuredRun run = CarveMeasured({"--quiet", input, folder.Path()});

  ASSERT_EQ(run.ExitCode, 0) << run.Err;
  Report("sparse 64 GiB, 3 streams", run);
  EXPECT_EQ(run.Lines, 3);
  for (std::size_t i = 0; i < placed.size(); ++i) {
    const std::string name = folder / (std::to_string(i + 1) + ".ogg");
    EXPECT_EQ(ReadFile(name), placed[i].Stream) << name;
  }
  EXPECT_EQ(run.LastLine, "3\t" + std::to_string(placed[2].Start) + "\t" + std::to_string(last.size()) + "\t" +
                              (folder / "3.ogg") + "\tcomplete");
}

}  // namespace
}  // namespace quillfen::test
