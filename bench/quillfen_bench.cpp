// Measures the search and the extraction against the plain system calls
// they compete with, on inputs made here and held in the page cache, and
// reports ratios, which hold across machines better than times do.
//
//   quillfen-bench [FOLDER]   (default: the system's temporary folder)
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "extraction.h"
#include "file_stream.h"
#include "found_streams.h"
#include "search.h"

namespace {

using namespace quillfen;
using Clock = std::chrono::steady_clock;

constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t InputSize = 1024 * MiB;
constexpr std::int64_t StreamSize = 512 * MiB;
constexpr int Repeats = 5;

void Fail(const std::string& What) {
  std::perror(What.c_str());
  std::exit(1);
}

// Random bytes, so that the pattern's first and last bytes turn up as often
// as in compressed data, with a small Ogg page every 4 MiB.
void WriteRandomInput(const std::string& Path) {
  std::FILE* file = std::fopen(Path.c_str(), "wb");
  if (file == nullptr) Fail(Path);
  std::mt19937_64 random(42);
  std::vector<std::uint64_t> chunk(MiB / 8);
  for (std::int64_t written = 0; written < InputSize; written += MiB) {
    for (auto& word : chunk) word = random();
    if (written % (4 * MiB) == 0) std::memcpy(chunk.data(), "OggS\0\x04", 6), reinterpret_cast<char*>(chunk.data())[26] = 0;
    std::fwrite(chunk.data(), 1, MiB, file);
  }
  std::fclose(file);
}

// One Ogg stream of StreamSize bytes (full pages, the last one flagged end
// of stream, padded with a final short page), with a MiB of zeros before it.
std::int64_t WriteStreamInput(const std::string& Path) {
  std::FILE* file = std::fopen(Path.c_str(), "wb");
  if (file == nullptr) Fail(Path);
  std::vector<char> zeros(MiB, 0);
  std::fwrite(zeros.data(), 1, MiB, file);
  std::vector<char> page(27 + 255 + 255 * 255, 'v');
  std::memcpy(page.data(), "OggS\0\0", 6);
  page[26] = static_cast<char>(255);
  std::fill(page.begin() + 27, page.begin() + 27 + 255, static_cast<char>(255));
  std::int64_t left = StreamSize;
  while (left >= static_cast<std::int64_t>(2 * page.size())) {
    std::fwrite(page.data(), 1, page.size(), file);
    left -= static_cast<std::int64_t>(page.size());
  }
  // The rest as one last page with as many segments as it takes.
  const std::int64_t body = left - 27 - 255;
  std::vector<char> last(static_cast<std::size_t>(left), 'w');
  std::memcpy(last.data(), "OggS\0\x04", 6);
  std::int64_t lacingSum = 0;
  int segments = 0;
  for (; segments < 255 && lacingSum < body; ++segments) {
    const std::int64_t value = std::min<std::int64_t>(255, body - lacingSum);
    last[27 + segments] = static_cast<char>(value);
    lacingSum += value;
  }
  // Unused table slots become body bytes: move the body up to follow the table.
  last[26] = static_cast<char>(segments);
  last.resize(static_cast<std::size_t>(27 + segments + lacingSum));
  std::fwrite(last.data(), 1, last.size(), file);
  std::fwrite(zeros.data(), 1, MiB, file);
  std::fclose(file);
  return static_cast<std::int64_t>(StreamSize - left + last.size());
}

double Seconds(const std::function<void()>& Work) {
  const auto start = Clock::now();
  Work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

// The best of a few runs of each, taken in turn so that the page cache and
// the disk's write-back weigh on each alike. Before each run, Prepare (not
// timed) settles the disk.
std::vector<double> BestSecondsInTurn(const std::vector<std::function<void()>>& Works,
                                      const std::function<void()>& Prepare = [] {}) {
  std::vector<double> best(Works.size(), 1e9);
  for (int i = 0; i < Repeats; ++i) {
    for (std::size_t w = 0; w < Works.size(); ++w) {
      Prepare();
      best[w] = std::min(best[w], Seconds(Works[w]));
    }
  }
  return best;
}

void PlainRead(const std::string& Path) {
  const int fd = open(Path.c_str(), O_RDONLY);
  std::vector<char> buffer(MiB);
  while (read(fd, buffer.data(), buffer.size()) > 0) {
  }
  close(fd);
}

int Search(const std::string& Path) {
  TFileStream input(Path);
  TFoundStreamList found;
  TSilentProgress progress;
  SearchStreams(input, found, progress);
  return found.FoundCount;
}

void PlainCopy(const std::string& From, std::int64_t Start, std::int64_t Size, const std::string& To) {
  const int in = open(From.c_str(), O_RDONLY);
  const int out = open(To.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  std::vector<char> buffer(MiB);
  for (std::int64_t done = 0; done < Size;) {
    const ssize_t got = pread(in, buffer.data(), std::min<std::int64_t>(MiB, Size - done), Start + done);
    if (got <= 0 || write(out, buffer.data(), got) != got) Fail("plain copy");
    done += got;
  }
  close(in);
  close(out);
}

void KernelCopy(const std::string& From, std::int64_t Start, std::int64_t Size, const std::string& To) {
  const int in = open(From.c_str(), O_RDONLY);
  const int out = open(To.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  loff_t from = Start;
  for (std::int64_t done = 0; done < Size;) {
    const ssize_t got = copy_file_range(in, &from, out, nullptr, Size - done, 0);
    if (got <= 0) Fail("copy_file_range");
    done += got;
  }
  close(in);
  close(out);
}

void Extract(const std::string& From, std::int64_t Start, std::int64_t Size, const std::string& To) {
  TFileStream input(From);
  TSilentProgress progress;
  TYieldPacer pacer(progress, input.Size());
  SaveBuffer(input, Start, Size, To, pacer);
}

long PeakMemoryKiB() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string randomInput = folder + "/quillfen-bench-random.bin";
  const std::string streamInput = folder + "/quillfen-bench-stream.bin";
  const std::string copyOutput = folder + "/quillfen-bench-copy.ogg";

  std::printf("making a 1 GiB random input and a 514 MiB input holding one 512 MiB stream in %s\n", folder.c_str());
  WriteRandomInput(randomInput);
  const std::int64_t streamSize = WriteStreamInput(streamInput);
  PlainRead(randomInput);  // into the page cache
  PlainRead(streamInput);

  int count = 0;
  const std::vector<double> searchTimes =
      BestSecondsInTurn({[&] { PlainRead(randomInput); }, [&] { count = Search(randomInput); }});
  const double readSeconds = searchTimes[0];
  const double searchSeconds = searchTimes[1];
  std::printf("search:     %d streams; plain read() %.0f MiB/s, search %.0f MiB/s: %.2f of the read rate\n", count,
              1024 / readSeconds, 1024 / searchSeconds, readSeconds / searchSeconds);

  const std::int64_t found = Search(streamInput);
  const std::vector<double> copyTimes = BestSecondsInTurn(
      {[&] { PlainCopy(streamInput, MiB, streamSize, copyOutput); },
       [&] { KernelCopy(streamInput, MiB, streamSize, copyOutput); },
       [&] { Extract(streamInput, MiB, streamSize, copyOutput); }},
      [&] {
        std::remove(copyOutput.c_str());
        sync();
      });
  const double plainSeconds = copyTimes[0];
  const double kernelSeconds = copyTimes[1];
  const double extractSeconds = copyTimes[2];
  std::printf("extraction: %lld stream of %lld bytes; %.2fx the time of a read()/write() copy, %.2fx of copy_file_range\n",
              static_cast<long long>(found), static_cast<long long>(streamSize), extractSeconds / plainSeconds,
              extractSeconds / kernelSeconds);
  std::printf("peak memory: %.1f MiB (whole process, input generation included)\n", PeakMemoryKiB() / 1024.0);

  std::remove(randomInput.c_str());
  std::remove(streamInput.c_str());
  std::remove(copyOutput.c_str());
  return 0;
}
