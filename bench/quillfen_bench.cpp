// Measures quillfen-carve against the tools it competes with, on inputs made
// here, and reports ratios, which hold across machines better than times do:
//
// - the search over 1 GiB of data without Ogg against `rg -a -c -F OggS`,
//   both with the file in the page cache (warm) and, as root, after the
//   cache has been dropped (cold);
// - a whole carve of 1 GiB made only of real Ogg files (thousands of
//   streams) against copying the same bytes with `cp`;
// - the search over 64 MiB of overlapping forged pages (a capture pattern
//   every few bytes, each claiming a large body, none with a true checksum);
// - the rejoining of fragmented files: the whole carve of the GiB of real
//   Ogg files, which has no stream that stops early, against the same with
//   --no-rejoin; and the search of a 2 GiB ext4 image (made by mke2fs over
//   old data) whose block groups split files and where a few blocks of files
//   were overwritten, so that the extra pass runs, against the plain search
//   of the same image;
// - the peak memory of each run of quillfen-carve.
//
//   quillfen-bench [FOLDER]   (default: the system's temporary folder)
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<char>;
constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t GiB = 1024 * MiB;

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "quillfen-bench: %s\n", What.c_str());
  std::exit(1);
}

struct TRun {
  double Seconds = 0;
  double PeakMiB = 0;
};

// Runs a program with its output thrown away; times it and takes its peak
// resident memory.
TRun RunProgram(const std::vector<std::string>& Args) {
  const auto start = std::chrono::steady_clock::now();
  const pid_t child = fork();
  if (child < 0) Fail("fork failed");
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    std::vector<char*> argv;
    for (const std::string& arg : Args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
  }
  int status = 0;
  rusage usage{};
  wait4(child, &status, 0, &usage);
  if (!WIFEXITED(status) || WEXITSTATUS(status) > 1) Fail(Args[0] + " failed");
  TRun run;
  run.Seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  run.PeakMiB = static_cast<double>(usage.ru_maxrss) / 1024;
  return run;
}

// The best of Repeats runs of each command, taken in turn so that the page
// cache and the disk weigh on each alike; Prepare (not timed) runs before
// every run.
std::vector<TRun> BestInTurn(const std::vector<std::vector<std::string>>& Commands, int Repeats,
                             const std::function<void()>& Prepare) {
  std::vector<TRun> best(Commands.size(), TRun{1e9, 0});
  for (int i = 0; i < Repeats; ++i) {
    for (std::size_t c = 0; c < Commands.size(); ++c) {
      Prepare();
      const TRun run = RunProgram(Commands[c]);
      best[c].Seconds = std::min(best[c].Seconds, run.Seconds);
      best[c].PeakMiB = std::max(best[c].PeakMiB, run.PeakMiB);
    }
  }
  return best;
}

void WriteChunks(const std::string& Path, std::int64_t Size, const std::function<void(Bytes&)>& Fill) {
  std::FILE* file = std::fopen(Path.c_str(), "wb");
  if (file == nullptr) Fail("cannot write " + Path);
  Bytes chunk;
  for (std::int64_t written = 0; written < Size; written += static_cast<std::int64_t>(chunk.size())) {
    Fill(chunk);
    std::fwrite(chunk.data(), 1, chunk.size(), file);
  }
  std::fclose(file);
}

// Random bytes without a capture pattern: as hard on the search as
// compressed data, and nothing to find.
void WriteRandomInput(const std::string& Path) {
  std::mt19937_64 random(42);
  WriteChunks(Path, GiB, [&](Bytes& Chunk) {
    Chunk.resize(MiB);
    for (std::size_t i = 0; i < Chunk.size(); i += 8) {
      const std::uint64_t word = random();
      std::memcpy(Chunk.data() + i, &word, 8);
    }
    for (std::size_t i = 0; i + 4 <= Chunk.size(); ++i) {
      if (std::memcmp(Chunk.data() + i, "OggS", 4) == 0) Chunk[i] = 'o';
    }
  });
}

// Real Ogg files, one after the other, until there is a GiB of them.
int WriteRealOggInput(const std::string& Path, const std::vector<std::string>& Files) {
  std::vector<Bytes> originals;
  for (const std::string& file : Files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot read " + file);
    originals.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  int count = 0;
  WriteChunks(Path, GiB, [&](Bytes& Chunk) { Chunk = originals[count++ % originals.size()]; });
  return count;
}

// A capture pattern every 5 to 11 bytes, each with version 0, plausible
// flags and a segment table of large lacing values that the next patterns
// run through, and never a true checksum.
void WriteForgedPages(const std::string& Path) {
  std::mt19937 random(7);
  WriteChunks(Path, 64 * MiB, [&](Bytes& Chunk) {
    Chunk.clear();
    while (Chunk.size() < static_cast<std::size_t>(MiB)) {
      const char piece[] = {'O', 'g', 'g', 'S', 0, 0x02, static_cast<char>(0xF0 + random() % 16),
                            static_cast<char>(random()), static_cast<char>(0xFF), static_cast<char>(0xFE),
                            static_cast<char>(0xFF)};
      Chunk.insert(Chunk.end(), piece, piece + 5 + random() % 7);
    }
  });
}

// The number of lines a program prints on standard output.
int CountLines(const std::string& Command) {
  std::FILE* pipe = popen(Command.c_str(), "r");
  if (pipe == nullptr) Fail("cannot run " + Command);
  int lines = 0;
  for (int c; (c = std::fgetc(pipe)) != EOF;) lines += c == '\n';
  pclose(pipe);
  return lines;
}

// The page checksum of RFC 3533, plainly: the bench changes pages' serials.
std::uint32_t PageChecksum(const char* Page, std::size_t Size) {
  static const std::vector<std::uint32_t> table = [] {
    std::vector<std::uint32_t> t(256);
    for (std::uint32_t byte = 0; byte < 256; ++byte) {
      std::uint32_t value = byte << 24;
      for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value & 0x80000000u) ? 0x04C11DB7u : 0);
      t[byte] = value;
    }
    return t;
  }();
  std::uint32_t checksum = 0;
  for (std::size_t i = 0; i < Size; ++i) {
    const auto byte = static_cast<std::uint8_t>(i >= 22 && i < 26 ? 0 : Page[i]);
    checksum = (checksum << 8) ^ table[(checksum >> 24) ^ byte];
  }
  return checksum;
}

// File, each of its pages given the serial number Serial and its checksum anew.
Bytes WithSerial(Bytes File, std::uint32_t Serial) {
  for (std::size_t at = 0; at + 27 <= File.size();) {
    const auto segments = static_cast<std::uint8_t>(File[at + 26]);
    std::size_t size = 27 + segments;
    for (std::size_t i = 0; i < segments; ++i) size += static_cast<std::uint8_t>(File[at + 27 + i]);
    std::memcpy(&File[at + 14], &Serial, 4);
    const std::uint32_t checksum = PageChecksum(&File[at], size);
    std::memcpy(&File[at + 22], &checksum, 4);
    at += size;
  }
  return File;
}

// A 2 GiB ext4 image holding a GiB of real Ogg files of distinct serials in
// 4 KiB blocks and block groups of 16 MiB, whose metadata splits every file
// that crosses one; then a 4 KiB block inside a few files overwritten, so
// that their rest is lost and the rejoining's extra pass runs. The free
// space is never written (holes of a sparse file) or, with OldData, holds
// random bytes, which the pass must read. Returns the number of files.
int WriteExt4Image(const std::string& Path, const std::string& Folder, const std::vector<std::string>& Samples,
                   bool OldData) {
  std::filesystem::remove(Path);
  if (OldData) {
    std::mt19937_64 random(99);
    WriteChunks(Path, 2 * GiB, [&](Bytes& Chunk) {
      Chunk.resize(MiB);
      for (std::size_t i = 0; i < Chunk.size(); i += 8) {
        const std::uint64_t word = random();
        std::memcpy(Chunk.data() + i, &word, 8);
      }
    });
  }
  std::vector<Bytes> originals;
  for (const std::string& sample : Samples) {
    std::ifstream in(sample, std::ios::binary);
    originals.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::filesystem::remove_all(Folder);
  std::filesystem::create_directories(Folder);
  std::int64_t written = 0;
  int files = 0;
  for (; written < GiB; ++files) {
    const Bytes file = WithSerial(originals[files % originals.size()], static_cast<std::uint32_t>(5000 + files));
    std::ofstream(Folder + "/" + std::to_string(files) + ".ogg", std::ios::binary)
        .write(file.data(), static_cast<std::streamsize>(file.size()));
    written += static_cast<std::int64_t>(file.size());
  }
  const std::string make = "mke2fs -q -F -t ext4 -b 4096 -g 4096 -E nodiscard -O ^has_journal -d '" + Folder + "' '" +
                           Path + "' 2G >/dev/null 2>&1";
  if (std::system(make.c_str()) != 0 && std::system(("/usr/sbin/" + make).c_str()) != 0) Fail("mke2fs failed");
  std::filesystem::remove_all(Folder);
  // Overwrite a 4 KiB block a third, half and two thirds into the files.
  std::FILE* image = std::fopen(Path.c_str(), "r+b");
  if (image == nullptr) Fail("cannot open " + Path);
  for (const std::int64_t at : {GiB / 3, GiB / 2, 2 * GiB / 3}) {
    const Bytes junk(4096, 'j');
    std::fseek(image, static_cast<long>(at + 64 * MiB), SEEK_SET);
    std::fwrite(junk.data(), 1, junk.size(), image);
  }
  std::fclose(image);
  return files;
}

void DropCaches() {
  sync();
  std::ofstream("/proc/sys/vm/drop_caches") << "3\n";
}

void Warm(const std::string& Path) { RunProgram({"cat", Path}); }

}  // namespace

int main(int argc, char** argv) {
  const std::string folder = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
  const std::string carve = QUILLFEN_CARVE;
  const std::string random = folder + "/quillfen-bench-random.bin";
  const std::string real = folder + "/quillfen-bench-real.bin";
  const std::string forged = folder + "/quillfen-bench-forged.bin";
  const std::string out = folder + "/quillfen-bench-out";
  const bool root = geteuid() == 0;

  std::printf("making a GiB of random bytes, a GiB of real Ogg files and 64 MiB of forged pages in %s\n",
              folder.c_str());
  WriteRandomInput(random);
  const int files = WriteRealOggInput(real, {QUILLFEN_BENCH_SAMPLES "/vorbis.oga", QUILLFEN_BENCH_SAMPLES "/opus.opus",
                                             QUILLFEN_BENCH_SAMPLES "/flac.oga", QUILLFEN_BENCH_SAMPLES "/speex.spx"});
  WriteForgedPages(forged);

  const std::vector<std::string> ripgrep = {"rg", "-a", "-c", "-F", "OggS", random};
  const std::vector<std::string> search = {carve, "--quiet", "--dry-run", random, folder};
  Warm(random);
  const std::vector<TRun> warm = BestInTurn({ripgrep, search}, 5, [] {});
  std::printf("search, warm:  rg %.0f MiB/s, quillfen-carve %.0f MiB/s: %.2fx rg's rate, peak %.1f MiB\n",
              1024 / warm[0].Seconds, 1024 / warm[1].Seconds, warm[0].Seconds / warm[1].Seconds, warm[1].PeakMiB);
  if (root) {
    const std::vector<TRun> cold = BestInTurn({ripgrep, search}, 2, DropCaches);
    std::printf("search, cold:  rg %.0f MiB/s, quillfen-carve %.0f MiB/s: %.2fx rg's rate, peak %.1f MiB\n",
                1024 / cold[0].Seconds, 1024 / cold[1].Seconds, cold[0].Seconds / cold[1].Seconds, cold[1].PeakMiB);
  } else {
    std::printf("search, cold:  not measured (dropping the page cache needs root)\n");
  }

  std::filesystem::remove_all(out);
  std::filesystem::create_directories(out);
  const auto clearOut = [&] {
    for (const auto& entry : std::filesystem::directory_iterator(out)) std::filesystem::remove(entry.path());
    sync();
  };
  Warm(real);
  const std::vector<TRun> carving =
      BestInTurn({{"cp", real, out + "/copy.bin"}, {carve, "--quiet", real, out}}, 3, clearOut);
  std::printf("whole carve:   %d streams in a GiB; cp %.2f s, quillfen-carve %.2f s: %.2fx cp's time, peak %.1f MiB\n",
              files, carving[0].Seconds, carving[1].Seconds, carving[1].Seconds / carving[0].Seconds,
              carving[1].PeakMiB);

  const std::vector<TRun> rejoining =
      BestInTurn({{carve, "--quiet", real, out}, {carve, "--quiet", "--no-rejoin", real, out}}, 5, clearOut);
  const std::vector<TRun> rejoiningSearch = BestInTurn(
      {{carve, "--quiet", "--dry-run", real, out}, {carve, "--quiet", "--dry-run", "--no-rejoin", real, out}}, 5, [] {});
  std::printf("no early stop: the whole carve of the GiB %.2f s, with --no-rejoin %.2f s: %.3fx; the search alone "
              "%.3fx; peak %.1f MiB\n",
              rejoining[0].Seconds, rejoining[1].Seconds, rejoining[0].Seconds / rejoining[1].Seconds,
              rejoiningSearch[0].Seconds / rejoiningSearch[1].Seconds, rejoining[0].PeakMiB);

  const std::string ext4 = folder + "/quillfen-bench-ext4.img";
  const std::vector<std::string> samples = {
      QUILLFEN_BENCH_SAMPLES "/vorbis.oga", QUILLFEN_BENCH_SAMPLES "/opus.opus", QUILLFEN_BENCH_SAMPLES "/flac.oga",
      QUILLFEN_BENCH_SAMPLES "/speex.spx", QUILLFEN_BENCH_SAMPLES "/opus-padded.opus"};
  for (const bool oldData : {false, true}) {
    const int ext4Files = WriteExt4Image(ext4, folder + "/quillfen-bench-files", samples, oldData);
    Warm(ext4);
    const std::vector<TRun> image = BestInTurn(
        {{carve, "--quiet", "--dry-run", ext4, folder}, {carve, "--quiet", "--dry-run", "--no-rejoin", ext4, folder}},
        3, [] {});
    const int rejoined = CountLines("'" + carve + "' --quiet --dry-run '" + ext4 + "' '" + folder + "'");
    const int pieces = CountLines("'" + carve + "' --quiet --dry-run --no-rejoin '" + ext4 + "' '" + folder + "'");
    std::printf("ext4 image:    2 GiB, %d files, free space %s: %d streams rejoined, %d plain; search and rejoining "
                "%.2f s, plain search %.2f s: %.2fx, peak %.1f MiB against %.1f MiB\n",
                ext4Files, oldData ? "old random data" : "never written", rejoined, pieces, image[0].Seconds,
                image[1].Seconds, image[0].Seconds / image[1].Seconds, image[0].PeakMiB, image[1].PeakMiB);
  }
  std::remove(ext4.c_str());

  Warm(forged);
  const std::vector<TRun> hostile = BestInTurn({{carve, "--quiet", "--dry-run", forged, folder}}, 3, [] {});
  std::printf("forged pages:  64 MiB at %.0f MB/s, peak %.1f MiB\n", 64 * 1.048576 / hostile[0].Seconds,
              hostile[0].PeakMiB);

  std::filesystem::remove_all(out);
  for (const std::string& path : {random, real, forged}) std::remove(path.c_str());
  return 0;
}
