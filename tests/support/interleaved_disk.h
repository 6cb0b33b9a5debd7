// Synthetic disks of interleaved writers, made in code from real encoded
// Ogg files: 2 to 6 files written at once the way a FAT or exFAT
// allocates clusters to several growing files (each writer in turn takes
// the next free clusters, a run of 1 to MaxRun of them), over old data:
// gaps of random bytes, of zeros and of stale clusters of deleted copies,
// and some runs lost to later writes. A disk knows which of its files lie
// whole on it, and scores what a carve made of it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tests/support/engine_search.h"
#include "tests/support/ogg_builder.h"

namespace quillfen::test {

// A real Ogg file the disks are made of.
struct PoolFile {
  std::string Name;
  Bytes Data;
};

// The files the disks are made of: the sound theme's, the encoders'
// samples (Vorbis, Opus, FLAC, Speex) of one second and of SamplesLongDir's
// longer ones where given, a Theora video with Vorbis sound drawn out over
// more pages, a second video with the same packets under other serials,
// and chained files of two links. Throws std::runtime_error where a file
// cannot be read.
std::vector<PoolFile> LoadPool(const std::string& SoundsDir, const std::string& SamplesDir,
                               const std::string& FixturesDir, const std::string& SamplesLongDir = "");

// File with each serial S of its pages made S + Offset, checksums anew.
Bytes WithSerialsMoved(const Bytes& File, std::uint32_t Offset);
// Video (a Theora video with Vorbis sound) drawn out: its header pages,
// then its data pages again and again, their bodies scrambled round by
// round (the same way for the same Seed), page numbers and granule
// positions going on, the last round's last pages ending their streams.
Bytes DrawnOutVideo(const Bytes& Video, int Rounds, std::uint32_t Seed);

// Where a disk's files lie and whether each lies whole.
struct DiskFile {
  std::string Name;
  Bytes Data;
  bool Whole = true;     // every cluster of it is on the disk as it was written
  bool Deleted = false;  // a stale copy of its first clusters lies in the free space, nothing more
  std::vector<std::int64_t> Clusters;  // the cluster numbers its bytes were written to, in its order
};

struct InterleavedDisk {
  std::int64_t Cluster = 0;
  Bytes Image;
  std::vector<DiskFile> Files;
};

struct DiskRecipe {
  std::int64_t Cluster = 512;  // 512 to 65,536
  int MaxRun = 1;              // runs of 1 to MaxRun clusters
  std::uint64_t Seed = 1;
};

// A disk as the recipe says, of 2 to 6 files of Pool, the two videos of one
// payload together more often than chance would put them.
InterleavedDisk MakeInterleavedDisk(const std::vector<PoolFile>& Pool, const DiskRecipe& Recipe);

// What a carve made of a disk.
struct DiskScore {
  int Whole = 0;       // files whole on the disk
  int Exact = 0;       // of those, files some output holds exactly (each link of a chained file)
  int Outputs = 0;
  int FalseJoins = 0;  // outputs holding pages of two files, or one file's out of order
  int Junk = 0;        // outputs of a file that lies whole holding bytes that are no page of it
  std::vector<std::string> Problems;  // a line for each false join and junk
  std::vector<std::string> Misses;    // the names of the whole files no output holds
};

// Scores Carved, what a carve of Disk gave: every output's pages must be
// pages of one of the disk's files in that file's order.
DiskScore ScoreDisk(const InterleavedDisk& Disk, const std::vector<CarvedStream>& Carved);

}  // namespace quillfen::test
