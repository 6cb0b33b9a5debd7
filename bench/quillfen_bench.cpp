// Measures quillfen-carve against the tools it competes with, on inputs made
// here, and reports ratios, each measured side by side in one run, which
// hold across machines better than times do: each command runs in turn
// with the one it is held against, round after round, and each goal is the
// median of the rounds' ratios, its lowest and highest beside it. Above the
// table it prints the machine's facts that move these figures, and with
// each case the state of the page cache it runs in; below it, a verdict per
// goal:
//
// - the search over a GiB without Ogg in the page cache (warm), of random
//   bytes and of text full of 'O' and 'S', against `rg -a -c -F OggS`: at
//   least rg's rate;
// - the same random GiB after the page cache is dropped (cold, as root),
//   with the disk's own read-ahead and with 128 KiB (set and restored here):
//   at most 1.1 times the time of the faster of rg and `dd bs=4M`;
// - whole carves against copying the same bytes with `cp`: a GiB made only
//   of real Ogg files of about 200 KB (thousands of streams, every checksum
//   checked) and 1,024 streams of 1 MiB, each at most 1.3 times cp's time;
//   one stream of 512 MiB, at most 1.1 times; and a GiB of 42 real Ogg
//   files of 3.8 KB to 3.9 MB repeated 128 times with their serials
//   unchanged, as a game's packs and a music folder's backups hold them, at
//   most 1.3 times;
// - the search over 64 MiB of overlapping forged pages (a capture pattern
//   every few bytes, each claiming a large body, none with a true checksum):
//   at least 100 MB/s;
// - the rejoining of fragmented files: the whole carve of the GiB of real
//   Ogg files, which has no stream that stops early, against the same with
//   --no-rejoin; and the search of a 2 GiB ext4 image (made by mke2fs over
//   old data) whose block groups split files and where a few blocks of files
//   were overwritten, so that the extra pass runs, against the plain search
//   of the same image; and the search of a 64 MiB FAT image of 512-byte
//   clusters that four writers filled a cluster at a time: at most 2 s;
// - compressed data, unpacked as it is searched: a tar.gz of a GiB of real
//   Ogg files against gzip -dc piped into a carve with --no-unpack, at most
//   1.1 times its time; a default zip of the same files against unzip -p
//   plus the plain carve of the unpacked bytes (the tar), at most 1.1 times;
//   a gzip of 2 GiB of zeros beside real files against gzip -dc of it, at
//   most twice its time;
// - the peak memory of every run of quillfen-carve: at most 64 MiB.
//
//   quillfen-bench [--case NAME]... [FOLDER]   (default: every case, in the system's temporary folder)
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<char>;
using TCommand = std::vector<std::string>;
constexpr std::int64_t MiB = std::int64_t{1} << 20;
constexpr std::int64_t GiB = 1024 * MiB;

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "quillfen-bench: %s\n", What.c_str());
  std::exit(1);
}

struct TRun {
  double Seconds = 0;  // of one run; of a command run many times, the median
  double PeakMiB = 0;  // of one run; of many, the highest
  std::vector<double> Times;  // of a command run many times: each run's, in turn
};

// Runs a program with its output thrown away; times it and takes its peak
// resident memory.
TRun RunProgram(const TCommand& Args) {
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

// How often each command of a goal's measurement runs, in turn with the
// others. On a shared host a program now and then runs a third slower, or
// more, for seconds at a time; a user gets the median run, and the ratio of
// two commands run side by side in one round holds better than either
// time, so each goal is the median of the ratios of its rounds, with their
// spread beside it.
constexpr int GoalRuns = 9;

double Median(std::vector<double> Values) {
  std::sort(Values.begin(), Values.end());
  const std::size_t middle = Values.size() / 2;
  return Values.size() % 2 == 1 ? Values[middle] : (Values[middle - 1] + Values[middle]) / 2;
}

// Rounds times each command, run in turn so that the page cache and the
// disk weigh on each alike; Prepare (not timed) runs before every run.
std::vector<TRun> InTurn(const std::vector<TCommand>& Commands, int Rounds, const std::function<void()>& Prepare) {
  std::vector<TRun> runs(Commands.size());
  for (int i = 0; i < Rounds; ++i) {
    for (std::size_t c = 0; c < Commands.size(); ++c) {
      Prepare();
      const TRun run = RunProgram(Commands[c]);
      runs[c].Times.push_back(run.Seconds);
      runs[c].PeakMiB = std::max(runs[c].PeakMiB, run.PeakMiB);
    }
  }
  for (TRun& run : runs) run.Seconds = Median(run.Times);
  return runs;
}

// A figure of many rounds: the median, and the lowest and highest.
struct TSpread {
  double Median = 0;
  double Low = 0;
  double High = 0;
};

TSpread SpreadOf(const std::vector<double>& Values) {
  return {Median(Values), *std::min_element(Values.begin(), Values.end()),
          *std::max_element(Values.begin(), Values.end())};
}

// Round by round, the time of A against Anchors, or against B's time.
TSpread PairedRatio(const TRun& A, const std::vector<double>& Anchors) {
  std::vector<double> ratios;
  for (std::size_t i = 0; i < A.Times.size(); ++i) ratios.push_back(A.Times[i] / Anchors[i]);
  return SpreadOf(ratios);
}

TSpread PairedRatio(const TRun& A, const TRun& B) { return PairedRatio(A, B.Times); }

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

void FillRandomWords(Bytes& Chunk, std::mt19937_64& Random) {
  for (std::size_t i = 0; i < Chunk.size(); i += 8) {
    const std::uint64_t word = Random();
    std::memcpy(Chunk.data() + i, &word, std::min<std::size_t>(8, Chunk.size() - i));
  }
}

// Random bytes with every capture pattern broken.
void FillRandom(Bytes& Chunk, std::mt19937_64& Random) {
  FillRandomWords(Chunk, Random);
  for (std::size_t i = 0; i + 4 <= Chunk.size(); ++i) {
    if (std::memcmp(Chunk.data() + i, "OggS", 4) == 0) Chunk[i] = 'o';
  }
}

// Random bytes without a capture pattern: as hard on the search as
// compressed data, and nothing to find.
void WriteRandomInput(const std::string& Path) {
  std::mt19937_64 random(42);
  WriteChunks(Path, GiB, [&](Bytes& Chunk) {
    Chunk.resize(MiB);
    FillRandom(Chunk, random);
  });
}

// Lines of words, a good share of them capitals with 'O' and 'S' where the
// capture pattern has them ("ODDS", "OURS", "SOS"): text that a search
// comparing only the pattern's first and last byte would stumble over
// every few bytes.
void WriteTextInput(const std::string& Path) {
  static const char* const words[] = {
      "the",    "of",     "and",    "to",      "in",      "is",      "that",    "it",     "for",    "on",
      "with",   "as",     "was",    "by",      "OS",      "SOS",     "ODDS",    "OURS",   "OILS",   "OATS",
      "OPUS",   "OWLS",   "ORBS",   "Oslo",    "Oasis",   "Ohio",    "Office",  "Orders", "Output", "Objects",
      "Oscar",  "SO",     "SOON",   "SONS",    "SOLOS",   "STOPS",   "SHOPS",   "Sales",  "Songs",  "Sounds",
      "System", "Status", "Source", "OK",      "ON",      "OR",      "So",      "Some",   "Since",  "data",
      "file",   "stream", "page",   "sound",   "music",   "voice",   "bytes",   "block",  "image",  "offset"};
  std::mt19937 random(5);
  WriteChunks(Path, GiB, [&](Bytes& Chunk) {
    Chunk.clear();
    while (Chunk.size() < static_cast<std::size_t>(MiB)) {
      const int count = 6 + static_cast<int>(random() % 9);
      for (int i = 0; i < count; ++i) {
        const char* word = words[random() % std::size(words)];
        Chunk.insert(Chunk.end(), word, word + std::strlen(word));
        Chunk.push_back(i + 1 < count ? ' ' : '.');
      }
      Chunk.push_back('\n');
    }
    Chunk.resize(MiB);
  });
}

// The files of the repeated real files: the sound theme's (its links
// left out, which name the same files), the tests' samples of a second,
// and the bench's of 25 s and of 190 s, 42 files of Vorbis, Opus, FLAC and
// Speex of 3.8 KB to 3.9 MB.
std::vector<std::string> RepeatedSamples() {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(QUILLFEN_SOUNDS_DIR)) {
    if (entry.is_regular_file() && !entry.is_symlink()) files.push_back(entry.path().string());
  }
  std::sort(files.begin(), files.end());
  for (const char* folder : {QUILLFEN_TEST_SAMPLES, QUILLFEN_BENCH_SAMPLES, QUILLFEN_BENCH_LONG_SAMPLES}) {
    for (const char* name : {"vorbis.oga", "opus.opus", "flac.oga", "speex.spx", "opus-padded.opus"}) {
      files.push_back(std::string(folder) + "/" + name);
    }
  }
  return files;
}

// The files of Samples one after the other, 128 times over, their serials
// unchanged, as a game's packs and a music folder's backups hold the same
// files again and again; returns how many files.
int WriteRepeatedInput(const std::string& Path, const std::vector<std::string>& Samples) {
  constexpr int rounds = 128;
  std::vector<Bytes> originals;
  for (const std::string& file : Samples) {
    std::ifstream in(file, std::ios::binary);
    if (!in) Fail("cannot read " + file);
    originals.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  std::FILE* out = std::fopen(Path.c_str(), "wb");
  if (out == nullptr) Fail("cannot write " + Path);
  for (int round = 0; round < rounds; ++round) {
    for (const Bytes& file : originals) std::fwrite(file.data(), 1, file.size(), out);
  }
  std::fclose(out);
  return rounds * static_cast<int>(originals.size());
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

// The page checksum of RFC 3533, plainly, the checksum field read as zeros:
// the bench makes pages and changes pages' serials.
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

// Count streams of exactly Size bytes each, of pages of up to 255 segments
// of random bytes, with true checksums: the first page of each begins it,
// the last ends it.
void WriteOggStreams(const std::string& Path, int Count, std::int64_t Size) {
  constexpr std::int64_t largestPage = 27 + 255 + 255 * 255;
  std::mt19937_64 random(11);
  std::FILE* file = std::fopen(Path.c_str(), "wb");
  if (file == nullptr) Fail("cannot write " + Path);
  Bytes page;
  for (int stream = 0; stream < Count; ++stream) {
    std::uint32_t sequence = 0;
    for (std::int64_t left = Size; left > 0; ++sequence) {
      // Every page but the last is as large as it may be while leaving a
      // last page of at least a header and one segment.
      const std::int64_t pageSize = left <= largestPage ? left : std::min(largestPage, left - 28);
      int segments = 1;
      while (27 + segments + 255 * segments < pageSize) ++segments;
      const std::int64_t body = pageSize - 27 - segments;
      page.assign(static_cast<std::size_t>(pageSize), 0);
      std::memcpy(page.data(), "OggS", 4);
      page[5] = static_cast<char>((sequence == 0 ? 0x02 : 0) | (left == pageSize ? 0x04 : 0));
      const std::uint64_t granule = sequence;
      const std::uint32_t serial = 1000 + static_cast<std::uint32_t>(stream);
      std::memcpy(&page[6], &granule, 8);
      std::memcpy(&page[14], &serial, 4);
      std::memcpy(&page[18], &sequence, 4);
      page[26] = static_cast<char>(segments);
      for (int i = 0; i < segments; ++i) {
        page[27 + i] = static_cast<char>(i + 1 < segments ? 255 : body - 255 * (segments - 1));
      }
      Bytes payload(static_cast<std::size_t>(body));
      FillRandom(payload, random);
      std::memcpy(&page[27 + segments], payload.data(), payload.size());
      const std::uint32_t checksum = PageChecksum(page.data(), page.size());
      std::memcpy(&page[22], &checksum, 4);
      std::fwrite(page.data(), 1, page.size(), file);
      left -= pageSize;
    }
  }
  std::fclose(file);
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

// A GiB of real Ogg files of distinct serials in Folder, made anew, copies
// of Samples in turn; returns how many.
int WriteRealOggFiles(const std::string& Folder, const std::vector<std::string>& Samples) {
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
  return files;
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
      FillRandomWords(Chunk, random);
    });
  }
  const int files = WriteRealOggFiles(Folder, Samples);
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

// Puts Path in the page cache as a user's input comes to be there, read
// back from the disk; where the cache cannot be dropped (not root), the file
// stays as it was just written. Says which.
std::string ReadBack(const std::string& Path) {
  const bool dropped = geteuid() == 0;
  if (dropped) DropCaches();
  Warm(Path);
  return dropped ? "the input read back after the page cache was dropped" : "the input just written, cached";
}

// The machine's facts that move the figures.

// The file that sets the read-ahead of the disk Path lies on: the disk's
// own, or for a partition its whole disk's; empty when there is none (a
// file system in memory or over several devices).
std::string ReadAheadSetting(const std::string& Path) {
  struct stat info {};
  if (stat(Path.c_str(), &info) != 0) return {};
  const std::string number = std::to_string(major(info.st_dev)) + ":" + std::to_string(minor(info.st_dev));
  for (const std::string& setting : {"/sys/class/bdi/" + number + "/read_ahead_kb",
                                     "/sys/dev/block/" + number + "/../queue/read_ahead_kb"}) {
    if (std::ifstream(setting)) return setting;
  }
  return {};
}

int ReadKiB(const std::string& Setting) {
  int kib = -1;
  std::ifstream(Setting) >> kib;
  return kib;
}

bool WriteKiB(const std::string& Setting, int KiB) {
  std::ofstream out(Setting);
  out << KiB << "\n";
  out.close();
  return ReadKiB(Setting) == KiB;
}

// The read-ahead to give back, should the bench be ended while it has
// another set.
std::string ChangedSetting;
int SavedKiB = -1;

void RestoreReadAhead() {
  if (ChangedSetting.empty()) return;
  WriteKiB(ChangedSetting, SavedKiB);
  ChangedSetting.clear();
}

void RestoreAndEnd(int Signal) {
  RestoreReadAhead();
  signal(Signal, SIG_DFL);
  raise(Signal);
}

// Whether the kernel runs 32-bit x86 programs: the 32-bit loader, run.
std::string Runs32Bit() {
  if (access("/lib/ld-linux.so.2", X_OK) != 0) return "unknown (no 32-bit loader installed)";
  const pid_t child = fork();
  if (child == 0) {
    const int null = open("/dev/null", O_WRONLY);
    dup2(null, 1);
    dup2(null, 2);
    execl("/lib/ld-linux.so.2", "ld-linux.so.2", "--version", static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? "yes" : "no";
}

// The goals and the verdict.

struct TGoal {
  std::string What;
  std::string Measured;  // empty when not measured
  std::string Limit;
  bool Met = false;
  std::string WhyNot;  // why it was not measured
};

std::vector<TGoal> Goals;

std::string Format(const char* Pattern, double Value) {
  char text[64];
  std::snprintf(text, sizeof text, Pattern, Value);
  return text;
}

void AtMost(const std::string& What, double Value, double Limit, const char* Pattern) {
  Goals.push_back({What, Format(Pattern, Value), "at most " + Format(Pattern, Limit), Value <= Limit, {}});
}

// A goal of many rounds, told as its median and its spread.
std::string FormatSpread(const char* Pattern, const TSpread& Value) {
  return Format(Pattern, Value.Median) + " (" + Format(Pattern, Value.Low) + "-" + Format(Pattern, Value.High) + ")";
}

void AtLeast(const std::string& What, const TSpread& Value, double Limit, const char* Pattern) {
  Goals.push_back(
      {What, FormatSpread(Pattern, Value), "at least " + Format(Pattern, Limit), Value.Median >= Limit, {}});
}

void AtMost(const std::string& What, const TSpread& Value, double Limit, const char* Pattern) {
  Goals.push_back({What, FormatSpread(Pattern, Value), "at most " + Format(Pattern, Limit), Value.Median <= Limit, {}});
}

void NotMeasured(const std::string& What, const std::string& Limit, const std::string& Why) {
  Goals.push_back({What, {}, Limit, false, Why});
}

double PeakMiB = 0;  // of every run of quillfen-carve

double Peak(const TRun& Run) {
  PeakMiB = std::max(PeakMiB, Run.PeakMiB);
  return Run.PeakMiB;
}

// The measurements, one function each.

void MeasureWarmSearch(const std::string& Carve, const std::string& Input, const std::string& Name) {
  Warm(Input);
  const std::vector<TRun> runs = InTurn(
      {{"rg", "-a", "-c", "-F", "OggS", Input}, {Carve, "--quiet", "--dry-run", Input}}, GoalRuns, [] {});
  std::printf("search, warm (the input read once before, cached), %s: rg %.0f MiB/s, quillfen-carve %.0f MiB/s, "
              "peak %.1f MiB\n",
              Name.c_str(), 1024 / runs[0].Seconds, 1024 / runs[1].Seconds, Peak(runs[1]));
  AtLeast("search of a GiB of " + Name + ", warm: rate against rg's", PairedRatio(runs[0], runs[1]), 1.0, "%.2fx");
}

// Cold searches with the read-ahead of the input's disk at KiB: the carve
// against the faster of rg and dd.
void MeasureColdSearchAt(const std::string& Carve, const std::string& Input, const std::string& Setting, int KiB) {
  const std::string what =
      "search of a GiB, cold, read-ahead " + std::to_string(KiB) + " KiB: time against the faster of rg and dd";
  if (ReadKiB(Setting) != KiB) {
    if (!WriteKiB(Setting, KiB)) {
      NotMeasured(what, "at most 1.10x", "the read-ahead cannot be set");
      return;
    }
    ChangedSetting = Setting;
  }
  const std::vector<TRun> runs =
      InTurn({{"rg", "-a", "-c", "-F", "OggS", Input},
                  {"dd", "if=" + Input, "of=/dev/null", "bs=4M", "status=none"},
                  {Carve, "--quiet", "--dry-run", Input}},
                 GoalRuns, DropCaches);
  RestoreReadAhead();
  std::vector<double> anchors;
  for (int i = 0; i < GoalRuns; ++i) anchors.push_back(std::min(runs[0].Times[i], runs[1].Times[i]));
  std::printf("search, cold (the page cache dropped before each run), read-ahead %d KiB: rg %.2f s, dd %.2f s, "
              "quillfen-carve %.2f s, peak %.1f MiB\n",
              KiB, runs[0].Seconds, runs[1].Seconds, runs[2].Seconds, Peak(runs[2]));
  AtMost(what, PairedRatio(runs[2], anchors), 1.1, "%.2fx");
}

void MeasureColdSearch(const std::string& Carve, const std::string& Input, const std::string& Setting) {
  const char* const limit = "at most 1.10x";
  const std::string what = "search of a GiB, cold: time against the faster of rg and dd";
  if (geteuid() != 0) {
    NotMeasured(what, limit, "dropping the page cache needs root");
    return;
  }
  if (Setting.empty()) {
    NotMeasured(what, limit, "the folder's file system has no disk whose read-ahead could be set");
    return;
  }
  SavedKiB = ReadKiB(Setting);
  signal(SIGINT, RestoreAndEnd);
  signal(SIGTERM, RestoreAndEnd);
  signal(SIGHUP, RestoreAndEnd);
  MeasureColdSearchAt(Carve, Input, Setting, SavedKiB);
  if (SavedKiB != 128) MeasureColdSearchAt(Carve, Input, Setting, 128);
}

// The number of files a carve wrote into Out, its reports aside.
long WrittenFiles(const std::string& Out) {
  return std::count_if(std::filesystem::directory_iterator(Out), std::filesystem::directory_iterator(),
                       [](const auto& Entry) {
                         const std::string name = Entry.path().filename();
                         return name != "report.jsonl" && name != "report.xml";
                       });
}

// Makes Out anew, empty; returns what empties it again before each run.
std::function<void()> MakeEmptyFolder(const std::string& Out) {
  std::filesystem::remove_all(Out);
  std::filesystem::create_directories(Out);
  return [Out] {
    for (const auto& entry : std::filesystem::directory_iterator(Out)) std::filesystem::remove(entry.path());
    sync();
  };
}

// A carve of Input, which holds Streams streams, into Out against cp of the
// same bytes. The carve runs as a user's does, rejoining, describing each
// stream for its listing and writing report.jsonl; --quiet only keeps its
// progress line off the bench's terminal.
void MeasureCarve(const std::string& Carve, const std::string& Input, int Streams, const std::string& Out,
                  const std::string& What, double Limit) {
  const std::function<void()> clearOut = MakeEmptyFolder(Out);
  const std::string cached = ReadBack(Input);
  const std::vector<TRun> runs =
      InTurn({{"cp", Input, Out + "/copy.bin"}, {Carve, "--quiet", Input, Out}}, GoalRuns, clearOut);
  // The carve ran last; beside its streams lie its records of the run.
  const long written = WrittenFiles(Out);
  if (written != Streams) {
    Fail(What + ": " + std::to_string(written) + " files written, not " + std::to_string(Streams));
  }
  std::printf("%s (%s; the output folder emptied and synced before each run): cp %.2f s, quillfen-carve %.2f s, "
              "peak %.1f MiB\n",
              What.c_str(), cached.c_str(), runs[0].Seconds, runs[1].Seconds, Peak(runs[1]));
  AtMost(What + ": time against cp's", PairedRatio(runs[1], runs[0]), Limit, "%.2fx");
  std::filesystem::remove_all(Out);
}

// A carve of Input with --hash sha256 against the same carve without it
// followed by sha256sum over the files it wrote, one command after the
// other: the hashing is to overlap the copying.
void MeasureHashedCarve(const std::string& Carve, const std::string& Input, const std::string& Out,
                        const std::string& What) {
  const std::function<void()> clearOut = MakeEmptyFolder(Out);
  const std::string cached = ReadBack(Input);
  const std::string plainThenSum =
      "'" + Carve + "' --quiet '" + Input + "' '" + Out + "' >/dev/null && sha256sum '" + Out + "'/*.ogg >/dev/null";
  const std::vector<TRun> runs =
      InTurn({{"/bin/sh", "-c", plainThenSum}, {Carve, "--quiet", "--hash", "sha256", Input, Out}}, GoalRuns,
                 clearOut);
  std::printf("%s (%s): carve and sha256sum %.2f s, carve --hash sha256 %.2f s, peak %.1f MiB\n", What.c_str(),
              cached.c_str(), runs[0].Seconds, runs[1].Seconds, Peak(runs[1]));
  AtMost(What + ": time against the carve and sha256sum", PairedRatio(runs[1], runs[0]), 1.1, "%.2fx");
  std::filesystem::remove_all(Out);
}

void MeasureForgedPages(const std::string& Carve, const std::string& Input) {
  // After the carves, the system still writes back and frees what they left.
  sync();
  Warm(Input);
  const std::vector<TRun> runs = InTurn({{Carve, "--quiet", "--dry-run", Input}}, GoalRuns, [] {});
  std::vector<double> rates;
  for (const double seconds : runs[0].Times) rates.push_back(64 * 1.048576 / seconds);
  std::printf("forged pages (cached): 64 MiB at %.0f MB/s, peak %.1f MiB\n", Median(rates), Peak(runs[0]));
  AtLeast("search of 64 MiB of forged pages: MB/s", SpreadOf(rates), 100, "%.0f");
}

// The rejoining where it has nothing to do: the whole carve and the search
// of Input, in which no stream stops early, against the same with
// --no-rejoin.
void MeasureRejoiningIdle(const std::string& Carve, const std::string& Input, const std::string& Out) {
  const std::function<void()> clearOut = MakeEmptyFolder(Out);
  Warm(Input);
  const std::vector<TRun> carves =
      InTurn({{Carve, "--quiet", Input, Out}, {Carve, "--quiet", "--no-rejoin", Input, Out}}, GoalRuns, clearOut);
  const std::vector<TRun> searches = InTurn(
      {{Carve, "--quiet", "--dry-run", Input}, {Carve, "--quiet", "--dry-run", "--no-rejoin", Input}},
      GoalRuns, [] {});
  std::printf("no early stop: the whole carve of the GiB %.2f s, with --no-rejoin %.2f s: %.3fx; the search alone "
              "%.3fx; peak %.1f MiB\n",
              carves[0].Seconds, carves[1].Seconds, PairedRatio(carves[0], carves[1]).Median,
              PairedRatio(searches[0], searches[1]).Median, Peak(carves[0]));
  std::filesystem::remove_all(Out);
}

// The rejoining at work: the search of an ext4 image that splits files,
// against the plain search, over never written and over old free space.
void MeasureRejoiningExt4(const std::string& Carve, const std::string& Folder) {
  const std::string ext4 = Folder + "/quillfen-bench-ext4.img";
  const std::vector<std::string> samples = {
      QUILLFEN_BENCH_SAMPLES "/vorbis.oga", QUILLFEN_BENCH_SAMPLES "/opus.opus", QUILLFEN_BENCH_SAMPLES "/flac.oga",
      QUILLFEN_BENCH_SAMPLES "/speex.spx", QUILLFEN_BENCH_SAMPLES "/opus-padded.opus"};
  for (const bool oldData : {false, true}) {
    const int ext4Files = WriteExt4Image(ext4, Folder + "/quillfen-bench-files", samples, oldData);
    Warm(ext4);
    const std::vector<TRun> image = InTurn(
        {{Carve, "--quiet", "--dry-run", ext4}, {Carve, "--quiet", "--dry-run", "--no-rejoin", ext4}},
        GoalRuns, [] {});
    const int rejoined = CountLines("'" + Carve + "' --quiet --dry-run '" + ext4 + "'");
    const int pieces = CountLines("'" + Carve + "' --quiet --dry-run --no-rejoin '" + ext4 + "'");
    std::printf("ext4 image: 2 GiB, %d files, free space %s: %d streams rejoined, %d plain; search and rejoining "
                "%.2f s, plain search %.2f s: %.2fx, peak %.1f MiB against %.1f MiB\n",
                ext4Files, oldData ? "old random data" : "never written", rejoined, pieces, image[0].Seconds,
                image[1].Seconds, PairedRatio(image[0], image[1]).Median, Peak(image[0]), Peak(image[1]));
  }
  std::remove(ext4.c_str());
}

// A 64 MiB FAT image of 512-byte clusters that four writers filled at once,
// a cluster at a time each in turn, with copies of the samples of distinct
// serials; returns the number of files.
int WriteFatImage(const std::string& Path, const std::vector<std::string>& Samples) {
  std::vector<Bytes> originals;
  for (const std::string& sample : Samples) {
    std::ifstream in(sample, std::ios::binary);
    originals.emplace_back(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  constexpr std::int64_t cluster = 512;
  constexpr std::int64_t size = 64 * MiB;
  Bytes image(static_cast<std::size_t>(size));
  std::mt19937_64 random(64);
  FillRandomWords(image, random);
  struct TWriter {
    Bytes File;
    std::size_t Written = 0;
  };
  std::vector<TWriter> writers(4);
  int files = 0;
  std::int64_t at = 0;
  for (bool room = true; room;) {
    for (TWriter& writer : writers) {
      if (writer.Written >= writer.File.size()) {
        // The next file, but for the last cluster of the image.
        if (at + 2 * static_cast<std::int64_t>(originals[files % originals.size()].size()) > size) {
          room = false;
          break;
        }
        writer.File = WithSerial(originals[files % originals.size()], static_cast<std::uint32_t>(9000 + files));
        writer.Written = 0;
        ++files;
      }
      const std::size_t count = std::min<std::size_t>(cluster, writer.File.size() - writer.Written);
      std::memcpy(&image[static_cast<std::size_t>(at)], &writer.File[writer.Written], count);
      writer.Written += count;
      at += cluster;
    }
  }
  std::FILE* out = std::fopen(Path.c_str(), "wb");
  if (out == nullptr) Fail("cannot write " + Path);
  std::fwrite(image.data(), 1, image.size(), out);
  std::fclose(out);
  return files;
}

// The rejoining of a FAT image whose files four writers interleaved a
// cluster at a time: the search with the rejoining, in seconds.
void MeasureRejoiningFat(const std::string& Carve, const std::string& Folder) {
  const std::string fat = Folder + "/quillfen-bench-fat.img";
  const int files = WriteFatImage(fat, {QUILLFEN_BENCH_SAMPLES "/vorbis.oga", QUILLFEN_BENCH_SAMPLES "/opus.opus",
                                        QUILLFEN_BENCH_SAMPLES "/speex.spx", QUILLFEN_BENCH_SAMPLES "/flac.oga"});
  Warm(fat);
  const std::vector<TRun> runs = InTurn(
      {{Carve, "--quiet", "--dry-run", fat}, {Carve, "--quiet", "--dry-run", "--no-rejoin", fat}},
      GoalRuns, [] {});
  const int rejoined = CountLines("'" + Carve + "' --quiet --dry-run '" + fat + "'");
  const int pieces = CountLines("'" + Carve + "' --quiet --dry-run --no-rejoin '" + fat + "'");
  std::printf("FAT image: 64 MiB, 512-byte clusters, four writers a cluster at a time, %d files: %d streams rejoined, "
              "%d plain; search and rejoining %.2f s, plain search %.2f s, peak %.1f MiB\n",
              files, rejoined, pieces, runs[0].Seconds, runs[1].Seconds, Peak(runs[0]));
  AtMost("search and rejoining of a 64 MiB FAT image of four writers a cluster at a time: seconds",
         SpreadOf(runs[0].Times), 2.0, "%.2f");
  std::remove(fat.c_str());
}

// Runs Command through the shell, failing the bench where it fails.
void Shell(const std::string& Command) {
  if (std::system(Command.c_str()) != 0) Fail("failed: " + Command);
}

// A tar.gz of Count real Ogg files at Tar (and Tar.gz) against gzip -dc
// piped into the plain carve.
void MeasureTarGz(const std::string& Carve, const std::string& Tar, int Count, const std::string& Out) {
  const std::function<void()> clearOut = MakeEmptyFolder(Out);
  Warm(Tar + ".gz");
  const std::vector<TRun> runs = InTurn(
      {{"sh", "-c", "gzip -dc '" + Tar + ".gz' | '" + Carve + "' --quiet --no-unpack --no-rejoin - '" + Out + "'"},
       {Carve, "--quiet", Tar + ".gz", Out}},
      GoalRuns, clearOut);
  if (WrittenFiles(Out) != Count) Fail("the tar.gz: " + std::to_string(WrittenFiles(Out)) + " files written");
  std::printf("tar.gz of %d real Ogg files: gzip -dc | quillfen-carve --no-unpack %.2f s, quillfen-carve %.2f s, "
              "peak %.1f MiB\n",
              Count, runs[0].Seconds, runs[1].Seconds, Peak(runs[1]));
  AtMost("whole carve of a tar.gz of the GiB of real Ogg files: time against gzip -dc piped into the plain carve",
         PairedRatio(runs[1], runs[0]), 1.1, "%.2fx");
}

// A default zip of the same files against unzip -p plus the plain carve of
// the unpacked bytes, the tar.
void MeasureZip(const std::string& Carve, const std::string& Zip, const std::string& Tar, int Count,
                const std::string& Out) {
  const std::function<void()> clearOut = MakeEmptyFolder(Out);
  Warm(Zip);
  Warm(Tar);
  const std::vector<TRun> runs =
      InTurn({{"sh", "-c", "unzip -p '" + Zip + "' > /dev/null"}, {Carve, "--quiet", "--no-unpack", Tar, Out},
                  {Carve, "--quiet", Zip, Out}},
                 GoalRuns, clearOut);
  if (WrittenFiles(Out) != Count) Fail("the zip: " + std::to_string(WrittenFiles(Out)) + " files written");
  std::printf("zip of the same files: unzip -p %.2f s + the plain carve of the tar %.2f s, quillfen-carve %.2f s, "
              "peak %.1f MiB\n",
              runs[0].Seconds, runs[1].Seconds, runs[2].Seconds, Peak(runs[2]));
  std::vector<double> anchors;
  for (int i = 0; i < GoalRuns; ++i) anchors.push_back(runs[0].Times[i] + runs[1].Times[i]);
  AtMost("whole carve of a default zip of the same files: time against unzip -p plus the plain carve",
         PairedRatio(runs[2], anchors), 1.1, "%.2fx");
}

// 2 GiB of zeros, gzipped, between real files: the decoder's work, and a
// search over zeros, in a window of bounded memory.
void MeasureZerosBeside(const std::string& Carve, const std::string& Folder, const std::vector<std::string>& Samples,
                        const std::string& Out) {
  const std::string zeros = Folder + "/quillfen-bench-zeros.gz";
  const std::string beside = Folder + "/quillfen-bench-zeros-beside.bin";
  Shell("head -c 2G /dev/zero | gzip -6 -c > '" + zeros + "'");
  std::string around;
  for (const std::string& sample : Samples) around += " '" + sample + "'";
  Shell("cat" + around + " '" + zeros + "'" + around + " > '" + beside + "'");
  const std::function<void()> clearOut = MakeEmptyFolder(Out);
  Warm(beside);
  const std::vector<TRun> runs =
      InTurn({{"sh", "-c", "gzip -dc '" + zeros + "' > /dev/null"}, {Carve, "--quiet", beside, Out}}, 3, clearOut);
  if (WrittenFiles(Out) != static_cast<long>(2 * Samples.size())) Fail("beside the zeros: files missing");
  std::printf("gzip of 2 GiB of zeros beside real files: gzip -dc %.2f s, quillfen-carve %.2f s, peak %.1f MiB\n",
              runs[0].Seconds, runs[1].Seconds, Peak(runs[1]));
  AtMost("whole carve beside a gzip of 2 GiB of zeros: time against gzip -dc of it", PairedRatio(runs[1], runs[0]),
         2.0, "%.2fx");
  std::remove(zeros.c_str());
  std::remove(beside.c_str());
}

// The carve of compressed data, which unpacks it as it searches: a tar.gz
// and a default zip of a GiB of real Ogg files, and a gzip of 2 GiB of zeros
// beside real files, each against the tools that unpack them.
void MeasureUnpacking(const std::string& Carve, const std::string& Folder, const std::vector<std::string>& Samples) {
  const std::string files = Folder + "/quillfen-bench-files";
  const std::string tar = Folder + "/quillfen-bench.tar";
  const std::string zip = Folder + "/quillfen-bench.zip";
  const std::string out = Folder + "/quillfen-bench-out";
  const int count = WriteRealOggFiles(files, Samples);
  Shell("tar -cf '" + tar + "' -C '" + files + "' . && gzip -6 -c '" + tar + "' > '" + tar + ".gz'");
  Shell("cd '" + files + "' && zip -q -r '" + zip + "' .");
  std::filesystem::remove_all(files);
  MeasureTarGz(Carve, tar, count, out);
  MeasureZip(Carve, zip, tar, count, out);
  for (const std::string& path : {zip, tar, tar + ".gz"}) std::remove(path.c_str());
  MeasureZerosBeside(Carve, Folder, Samples, out);
  std::filesystem::remove_all(out);
}

// What unpacking costs where there is nothing to unpack: the warm search of
// the random GiB against the same with --no-unpack, told, not held to a goal
// of its own (the search's goals hold with unpacking).
void MeasureUnpackingIdle(const std::string& Carve, const std::string& Input) {
  Warm(Input);
  const std::vector<TRun> runs = InTurn(
      {{Carve, "--quiet", "--dry-run", Input}, {Carve, "--quiet", "--dry-run", "--no-unpack", Input}}, GoalRuns,
      [] {});
  std::printf("search, warm, random bytes: %.3f s, with --no-unpack %.3f s: %.2fx\n", runs[0].Seconds,
              runs[1].Seconds, PairedRatio(runs[0], runs[1]).Median);
}

void PrintVerdict() {
  AtMost("peak memory of every run of quillfen-carve: MiB", PeakMiB, 64, "%.1f");
  std::printf("\n%-92s %-19s %-15s %s\n", "goal", "median (spread)", "limit", "verdict");
  int met = 0;
  for (const TGoal& goal : Goals) {
    const std::string verdict = goal.Measured.empty() ? "not measured: " + goal.WhyNot : goal.Met ? "met" : "MISSED";
    std::printf("%-92s %-19s %-15s %s\n", goal.What.c_str(), goal.Measured.empty() ? "-" : goal.Measured.c_str(),
                goal.Limit.c_str(), verdict.c_str());
    met += goal.Met ? 1 : 0;
  }
  std::printf("%d of %zu goals met\n", met, Goals.size());
}

// The cases a run may be limited to, each named by --case NAME.
const char* const CaseNames[] = {"warm-search",    "cold-search",    "carves",        "repeated-files", "forged-pages",
                                 "rejoining-idle", "rejoining-ext4", "rejoining-fat", "unpacking"};

bool Selected(const std::vector<std::string>& Cases, const std::string& Name) {
  return Cases.empty() || std::find(Cases.begin(), Cases.end(), Name) != Cases.end();
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> cases;
  std::string folder = std::filesystem::temp_directory_path().string();
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg == "--case" && i + 1 < argc) {
      cases.push_back(argv[++i]);
      if (std::find(std::begin(CaseNames), std::end(CaseNames), cases.back()) == std::end(CaseNames)) {
        Fail("no case " + cases.back());
      }
    } else {
      folder = arg;
    }
  }
  const std::string carve = QUILLFEN_CARVE;
  const std::string random = folder + "/quillfen-bench-random.bin";
  const std::string text = folder + "/quillfen-bench-text.bin";
  const std::string real = folder + "/quillfen-bench-real.bin";
  const std::string mebibytes = folder + "/quillfen-bench-1mib.bin";
  const std::string large = folder + "/quillfen-bench-512mib.bin";
  const std::string forged = folder + "/quillfen-bench-forged.bin";
  const std::string repeated = folder + "/quillfen-bench-repeated.bin";
  const std::string out = folder + "/quillfen-bench-out";

  std::printf("making the inputs in %s\n", folder.c_str());
  const bool searches = Selected(cases, "warm-search") || Selected(cases, "cold-search");
  if (searches) WriteRandomInput(random);
  if (Selected(cases, "warm-search")) WriteTextInput(text);
  int files = 0;
  if (Selected(cases, "carves") || Selected(cases, "rejoining-idle")) {
    files = WriteRealOggInput(real, {QUILLFEN_BENCH_SAMPLES "/vorbis.oga", QUILLFEN_BENCH_SAMPLES "/opus.opus",
                                     QUILLFEN_BENCH_SAMPLES "/flac.oga", QUILLFEN_BENCH_SAMPLES "/speex.spx"});
  }
  if (Selected(cases, "carves")) {
    WriteOggStreams(mebibytes, 1024, MiB);
    WriteOggStreams(large, 1, 512 * MiB);
  }
  if (Selected(cases, "forged-pages")) WriteForgedPages(forged);
  const std::vector<std::string> repeatedSamples = RepeatedSamples();
  const int repeatedFiles = Selected(cases, "repeated-files") ? WriteRepeatedInput(repeated, repeatedSamples) : 0;

  const std::string setting = ReadAheadSetting(folder);
  const int readAhead = setting.empty() ? -1 : ReadKiB(setting);
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  const int usable = sched_getaffinity(0, sizeof allowed, &allowed) == 0 ? CPU_COUNT(&allowed) : -1;
  std::printf("machine: %u cores, %d of them for the bench's programs; read-ahead of the inputs' disk: %s; the kernel "
              "runs 32-bit programs: %s\n\n",
              std::thread::hardware_concurrency(), usable,
              readAhead < 0 ? "unknown" : (std::to_string(readAhead) + " KiB (" + setting + ")").c_str(),
              Runs32Bit().c_str());

  if (Selected(cases, "warm-search")) {
    MeasureWarmSearch(carve, random, "random bytes");
    MeasureUnpackingIdle(carve, random);
    MeasureWarmSearch(carve, text, "text");
  }
  if (Selected(cases, "cold-search")) MeasureColdSearch(carve, random, setting);
  if (Selected(cases, "carves")) {
    MeasureCarve(carve, real, files, out, "whole carve of a GiB of " + std::to_string(files) + " real Ogg files", 1.3);
    MeasureHashedCarve(carve, real, out, "whole carve of the GiB of real Ogg files with --hash sha256");
    MeasureCarve(carve, mebibytes, 1024, out, "whole carve of 1,024 streams of 1 MiB", 1.3);
    MeasureCarve(carve, large, 1, out, "whole carve of one stream of 512 MiB", 1.1);
  }
  if (Selected(cases, "repeated-files")) {
    MeasureCarve(carve, repeated, repeatedFiles, out,
                 "whole carve of a GiB of " + std::to_string(repeatedSamples.size()) + " real Ogg files repeated 128 " +
                     "times, serials unchanged (" + std::to_string(repeatedFiles) + " streams)",
                 1.3);
  }
  if (Selected(cases, "forged-pages")) MeasureForgedPages(carve, forged);
  if (Selected(cases, "rejoining-idle")) MeasureRejoiningIdle(carve, real, out);
  if (Selected(cases, "rejoining-ext4")) MeasureRejoiningExt4(carve, folder);
  if (Selected(cases, "rejoining-fat")) MeasureRejoiningFat(carve, folder);
  if (Selected(cases, "unpacking")) {
    MeasureUnpacking(carve, folder,
                     {QUILLFEN_BENCH_SAMPLES "/vorbis.oga", QUILLFEN_BENCH_SAMPLES "/opus.opus",
                      QUILLFEN_BENCH_SAMPLES "/flac.oga", QUILLFEN_BENCH_SAMPLES "/speex.spx",
                      QUILLFEN_BENCH_SAMPLES "/opus-padded.opus"});
  }
  PrintVerdict();

  for (const std::string& path : {random, text, real, mebibytes, large, forged, repeated}) std::remove(path.c_str());
  return 0;
}
