// The rejoining under interleaved writers, measured: synthetic disks
// (tests/support/interleaved_disk.h) of every cluster size from 512 to
// 65,536 bytes and runs of 1 to R clusters, each carved in this process;
// prints the share of the files whole on a disk that come out exact, by
// cluster size and R, the false joins (an output holding another file's
// pages) and the outputs with junk, and the time per disk.
//
//   quillfen-rejoin-table [--disks N] [--seed S] [--cluster C] [--run R] [--problems] [--save DIR]
//   quillfen-rejoin-table --show DISK_SEED --cluster C --run R
//
// N disks for each cell (100 by default); --cluster and --run limit the
// table to one row or column; --problems prints each file missed, false join and junk,
// and --save writes each disk that has any into DIR, with a list of its
// files. --show prints one disk (its seed as --problems names it): what
// each cluster holds, a file's or a copy of one, and each output's pieces.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <set>
#include <string>
#include <vector>
#include <algorithm>

#include "tests/support/interleaved_disk.h"

namespace {

using namespace quillfen;

struct TCell {
  int Whole = 0;
  int Exact = 0;
  int FalseJoins = 0;
  int Junk = 0;
  double Seconds = 0;
  int Disks = 0;
};

// Writes Disk into Folder as SEED.img, with SEED.txt listing its files,
// where each lies in the image when it lies whole in one place.
void SaveDisk(const std::string& Folder, std::uint64_t Seed, const test::InterleavedDisk& Disk) {
  const std::string base = Folder + "/" + std::to_string(Seed);
  test::WriteFile(base + ".img", Disk.Image);
  std::FILE* list = std::fopen((base + ".txt").c_str(), "w");
  if (list == nullptr) return;
  for (const test::DiskFile& file : Disk.Files) {
    std::fprintf(list, "%s\t%zu bytes\t%s\n", file.Name.c_str(), file.Data.size(),
                 file.Deleted ? "deleted" : file.Whole ? "whole" : "lost runs");
  }
  std::fclose(list);
}

TCell MeasureCell(const std::vector<test::PoolFile>& Pool, std::int64_t Cluster, int Run, int Disks,
                  std::uint64_t Seed, bool Problems, const std::string& Save) {
  TCell cell;
  for (int d = 0; d < Disks; ++d) {
    const std::uint64_t seed = Seed * 1000003 + static_cast<std::uint64_t>(Cluster) * 131 + Run * 7919 + d;
    const test::InterleavedDisk disk = test::MakeInterleavedDisk(Pool, {Cluster, Run, seed});
    const auto start = std::chrono::steady_clock::now();
    const std::vector<test::CarvedStream> carved = test::Carve(disk.Image);
    cell.Seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const test::DiskScore score = test::ScoreDisk(disk, carved);
    cell.Whole += score.Whole;
    cell.Exact += score.Exact;
    cell.FalseJoins += score.FalseJoins;
    cell.Junk += score.Junk;
    ++cell.Disks;
    if (!Save.empty() && (!score.Problems.empty() || !score.Misses.empty())) SaveDisk(Save, seed, disk);
    if (Problems) {
      for (const std::string& miss : score.Misses) {
        std::printf("cluster %lld, R=%d, seed %llu: missed %s\n", static_cast<long long>(Cluster), Run,
                    static_cast<unsigned long long>(seed), miss.c_str());
      }
      for (const std::string& problem : score.Problems) {
        std::printf("cluster %lld, R=%d, seed %llu: %s\n", static_cast<long long>(Cluster), Run,
                    static_cast<unsigned long long>(seed), problem.c_str());
      }
    }
  }
  return cell;
}

// What each cluster of Disk holds: "F.c" for cluster c of file F, "F.c?"
// where the bytes are a copy of it that is not the file's own, "0" zeros,
// "." anything else; then each file and each output of its carve. With
// --save, the disk is written too.
void ShowDisk(const test::InterleavedDisk& Disk) {
  const std::int64_t cluster = Disk.Cluster;
  std::map<std::string, std::vector<std::pair<std::size_t, std::int64_t>>> byBytes;
  std::map<std::int64_t, std::pair<std::size_t, std::int64_t>> own;
  for (std::size_t f = 0; f < Disk.Files.size(); ++f) {
    const test::Bytes& data = Disk.Files[f].Data;
    for (std::int64_t c = 0; c * cluster < std::ssize(data); ++c) {
      const auto size = std::min<std::int64_t>(cluster, std::ssize(data) - c * cluster);
      byBytes[std::string(data.begin() + c * cluster, data.begin() + c * cluster + size)].push_back({f, c});
    }
    for (std::size_t c = 0; c < Disk.Files[f].Clusters.size(); ++c) {
      own[Disk.Files[f].Clusters[c]] = {f, static_cast<std::int64_t>(c)};
    }
  }
  for (std::size_t f = 0; f < Disk.Files.size(); ++f) {
    const test::DiskFile& file = Disk.Files[f];
    std::printf("file %zu: %s, %zu bytes, %s\n", f, file.Name.c_str(), file.Data.size(),
                file.Deleted ? "deleted" : file.Whole ? "whole" : "lost runs");
  }
  std::set<std::int64_t, std::greater<>> sizes = {cluster};
  for (const test::DiskFile& file : Disk.Files) {
    if (std::ssize(file.Data) % cluster != 0) sizes.insert(std::ssize(file.Data) % cluster);
  }
  const std::int64_t clusters = std::ssize(Disk.Image) / cluster;
  for (std::int64_t n = 0; n < clusters; ++n) {
    std::string what = ".";
    const auto found = own.find(n);
    if (found != own.end()) {
      what = std::to_string(found->second.first) + "." + std::to_string(found->second.second);
    } else {
      const auto begin = Disk.Image.begin() + n * cluster;
      if (std::all_of(begin, begin + cluster, [](std::uint8_t B) { return B == 0; })) what = "0";
      for (const std::int64_t size : sizes) {
        const auto copy = byBytes.find(std::string(begin, begin + size));
        if (copy == byBytes.end()) continue;
        what = std::to_string(copy->second.front().first) + "." + std::to_string(copy->second.front().second) + "?";
        break;
      }
    }
    std::printf("%lld:%s%s", static_cast<long long>(n), what.c_str(), n % 16 == 15 ? "\n" : " ");
  }
  std::printf("\n");
  for (const test::CarvedStream& stream : test::Carve(Disk.Image)) {
    std::printf("output %lld bytes, %s:", static_cast<long long>(stream.Data.size()),
                stream.Content.Complete() ? "complete" : "incomplete");
    for (const TStreamPiece& piece : stream.Pieces) {
      std::printf(" [%lld+%lld c%lld.%lld %d]", static_cast<long long>(piece.Start), static_cast<long long>(piece.Size),
                  static_cast<long long>(piece.Start / cluster), static_cast<long long>(piece.Start % cluster),
                  static_cast<int>(piece.JoinedBy));
    }
    std::printf("\n");
  }
}

}  // namespace

int main(int argc, char** argv) {
  int disks = 100;
  std::uint64_t seed = 1;
  std::vector<std::int64_t> clusters = {512, 1024, 2048, 4096, 16384, 65536};
  std::vector<int> runs = {1, 2, 4, 16};
  bool problems = false;
  std::string save;
  std::uint64_t show = 0;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    const bool hasValue = i + 1 < argc;
    if (arg == "--disks" && hasValue) {
      disks = std::atoi(argv[++i]);
    } else if (arg == "--seed" && hasValue) {
      seed = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--cluster" && hasValue) {
      clusters = {std::atoll(argv[++i])};
    } else if (arg == "--run" && hasValue) {
      runs = {std::atoi(argv[++i])};
    } else if (arg == "--save" && hasValue) {
      save = argv[++i];
    } else if (arg == "--show" && hasValue) {
      show = std::strtoull(argv[++i], nullptr, 10);
    } else if (arg == "--problems") {
      problems = true;
    } else {
      std::fprintf(stderr, "usage: quillfen-rejoin-table [--disks N] [--seed S] [--cluster C] [--run R] [--problems] [--save DIR]\n");
      return 2;
    }
  }
  const std::vector<test::PoolFile> pool =
      test::LoadPool(QUILLFEN_SOUNDS_DIR, QUILLFEN_SAMPLES_DIR, QUILLFEN_FIXTURES_DIR, QUILLFEN_BENCH_SAMPLES);
  if (show != 0) {
    const test::InterleavedDisk disk = test::MakeInterleavedDisk(pool, {clusters.front(), runs.front(), show});
    if (!save.empty()) SaveDisk(save, show, disk);
    ShowDisk(disk);
    return 0;
  }
  std::printf("%d disks a cell, seed %llu; share of the files whole on a disk that come out exact\n\n", disks,
              static_cast<unsigned long long>(seed));
  std::printf("| cluster |");
  for (const int run : runs) std::printf(" R=%d |", run);
  std::printf("\n|---|");
  for (std::size_t i = 0; i < runs.size(); ++i) std::printf("---|");
  std::printf("\n");
  TCell all;
  for (const std::int64_t cluster : clusters) {
    std::printf("| %lld |", static_cast<long long>(cluster));
    for (const int run : runs) {
      const TCell cell = MeasureCell(pool, cluster, run, disks, seed, problems, save);
      std::printf(" %.1f%% |", cell.Whole > 0 ? 100.0 * cell.Exact / cell.Whole : 100.0);
      std::fflush(stdout);
      all.Whole += cell.Whole;
      all.Exact += cell.Exact;
      all.FalseJoins += cell.FalseJoins;
      all.Junk += cell.Junk;
      all.Seconds += cell.Seconds;
      all.Disks += cell.Disks;
    }
    std::printf("\n");
  }
  std::printf("\n%.1f%% overall (%d of %d whole files exact) over %d disks; %d false joins, %d outputs with junk; "
              "%.1f ms a disk on average\n",
              all.Whole > 0 ? 100.0 * all.Exact / all.Whole : 100.0, all.Exact, all.Whole, all.Disks, all.FalseJoins,
              all.Junk, all.Disks > 0 ? 1000 * all.Seconds / all.Disks : 0.0);
  return 0;
}
