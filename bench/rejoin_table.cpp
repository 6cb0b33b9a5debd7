// The rejoining under interleaved writers, measured: synthetic disks
// (tests/support/interleaved_disk.h) of every cluster size from 512 to
// 65,536 bytes and runs of 1 to R clusters, each carved in this process;
// prints the share of the files whole on a disk that come out exact, by
// cluster size and R, the false joins (an output holding another file's
// pages) and the outputs with junk, and the time per disk.
//
//   quillfen-rejoin-table [--disks N] [--seed S] [--cluster C] [--run R] [--problems] [--save DIR]
//
// N disks for each cell (100 by default); --cluster and --run limit the
// table to one row or column; --problems prints each file missed, false join and junk,
// and --save writes each disk that has any into DIR, with a list of its
// files.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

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

}  // namespace

int main(int argc, char** argv) {
  int disks = 100;
  std::uint64_t seed = 1;
  std::vector<std::int64_t> clusters = {512, 1024, 2048, 4096, 16384, 65536};
  std::vector<int> runs = {1, 2, 4, 16};
  bool problems = false;
  std::string save;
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
    } else if (arg == "--problems") {
      problems = true;
    } else {
      std::fprintf(stderr, "usage: quillfen-rejoin-table [--disks N] [--seed S] [--cluster C] [--run R] [--problems] [--save DIR]\n");
      return 2;
    }
  }
  const std::vector<test::PoolFile> pool =
      test::LoadPool(QUILLFEN_SOUNDS_DIR, QUILLFEN_SAMPLES_DIR, QUILLFEN_FIXTURES_DIR, QUILLFEN_BENCH_SAMPLES);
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
