/*
 * Builds disk images on which several Ogg files were written in turns over old data, and scores
 * what a carver gets back from them. LoadPool gathers the files, TDiskMaker draws a disk from them
 * and records where each file's clusters went, and ScoreDisk compares the carved streams with the
 * recorded files page by page. All random draws come from one generator seeded by the recipe, so a
 * change in the number or order of draws changes the disk that a seed gives.
 */
#include "tests/support/interleaved_disk.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <unordered_map>

namespace quillfen::test {
namespace {

void PutLittleEndian(Bytes& Data, std::size_t Offset, std::uint64_t Value, int Size) {
  for (int i = 0; i < Size; ++i) Data[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

// Goes from the highest byte down: 34 12 in hex gives 0x12, then 0x1234.
std::uint64_t GetLittleEndian(const Bytes& Data, std::size_t Offset, int Size) {
  std::uint64_t value = 0;
  for (int i = Size - 1; i >= 0; --i) value = value << 8 | Data[Offset + i];
  return value;
}

// The size of the page at Offset of Data, or 0 where none fits there.
std::size_t PageSizeAt(const Bytes& Data, std::size_t Offset) {
  // The length is tested first, as the other tests read inside the 27 fixed header bytes. The
  // checksum is not looked at.
  if (Offset + 27 > Data.size() || std::memcmp(&Data[Offset], "OggS", 4) != 0 || Data[Offset + 4] != 0) return 0;
  const std::size_t segments = Data[Offset + 26];
  if (Offset + 27 + segments > Data.size()) return 0;
  std::size_t size = 27 + segments;
  // The lacing values add up to the body: three of 255, 255 and 90 make a page of 27 + 3 + 600 =
  // 630 bytes.
  for (std::size_t i = 0; i < segments; ++i) size += Data[Offset + 27 + i];
  return Offset + size <= Data.size() ? size : 0;
}

// Each page of a whole Ogg file, as bytes.
std::vector<Bytes> PagesOf(const Bytes& File) {
  std::vector<Bytes> pages;
  // Stops at the first place where no whole page lies; what follows is left out. A page has at
  // least 27 bytes, so each step moves on.
  for (std::size_t at = 0, size; at < File.size() && (size = PageSizeAt(File, at)) > 0; at += size) {
    pages.emplace_back(File.begin() + static_cast<std::ptrdiff_t>(at),
                       File.begin() + static_cast<std::ptrdiff_t>(at + size));
  }
  return pages;
}

Bytes Concatenated(const std::vector<Bytes>& Pages) {
  Bytes all;
  for (const Bytes& page : Pages) all.insert(all.end(), page.begin(), page.end());
  return all;
}

}  // namespace

Bytes WithSerialsMoved(const Bytes& File, std::uint32_t Offset) {
  std::vector<Bytes> pages = PagesOf(File);
  for (Bytes& page : pages) {
    // Every serial moves by the same amount, modulo 2^32 as four bytes are written, so streams
    // that differed still differ. The checksum covers the serial and is made anew.
    PutLittleEndian(page, 14, GetLittleEndian(page, 14, 4) + Offset, 4);
    SetChecksum(page);
  }
  return Concatenated(pages);
}

// Keeps the first four pages, which Video must have, and repeats the rest Rounds times with
// changed bodies, so that the rounds do not repeat each other's bytes. Page numbers and granule
// positions run on from round to round, which makes one long stream out of a short one.
Bytes DrawnOutVideo(const Bytes& Video, int Rounds, std::uint32_t Seed) {
  const std::vector<Bytes> pages = PagesOf(Video);
  std::vector<Bytes> out(pages.begin(), pages.begin() + 4);
  std::map<std::uint32_t, std::uint32_t> sequence;  // serial: the next page number
  // The pages after these continue at number 2 for each serial seen here, which fits two opening
  // pages, 0 and 1, for each stream.
  for (const Bytes& page : out) sequence[static_cast<std::uint32_t>(GetLittleEndian(page, 14, 4))] = 2;
  std::mt19937 random(Seed);
  for (int round = 0; round < Rounds; ++round) {
    for (std::size_t p = 4; p < pages.size(); ++p) {
      Bytes page = pages[p];
      const auto serial = static_cast<std::uint32_t>(GetLittleEndian(page, 14, 4));
      const std::size_t body = 27 + page[26];
      // Starts behind the lacing values, so the page keeps its size and packet bounds.
      for (std::size_t i = body; i < page.size(); ++i) page[i] ^= static_cast<std::uint8_t>(random());
      const std::uint64_t granule = GetLittleEndian(page, 6, 8);
      // Video granules hold the key frame above 6 bits; sound's count samples.
      PutLittleEndian(page, 6, granule + static_cast<std::uint64_t>(round) * (serial == 0 ? 5 << 6 : 16000), 8);
      PutLittleEndian(page, 18, sequence[serial]++, 4);
      // Only the last round may keep the last-page flag, or the streams would end after the first.
      if (round + 1 < Rounds) page[5] &= static_cast<std::uint8_t>(~0x04);
      SetChecksum(page);
      out.push_back(std::move(page));
    }
  }
  return Concatenated(out);
}

namespace {

std::vector<std::string> FilesIn(const std::string& Dir, const std::string& Extension) {
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::directory_iterator(Dir)) {
    if (entry.path().extension() == Extension) files.push_back(entry.path().string());
  }
  // Directories are listed in no fixed order; sorting keeps the pool's indexes, and with them the
  // disk of each seed, the same.
  std::sort(files.begin(), files.end());
  return files;
}

// A file's links: a chained file comes out as one stream a link, each
// ending where every logical stream begun in it has ended.
std::vector<Bytes> LinksOf(const Bytes& File) {
  std::vector<Bytes> links(1);
  std::map<std::uint64_t, bool> open;
  for (const Bytes& page : PagesOf(File)) {
    links.back().insert(links.back().end(), page.begin(), page.end());
    const std::uint64_t serial = GetLittleEndian(page, 14, 4);
    // With serials 1 and 2 begun, the end of 1 leaves 2 open and the link goes on; the page that
    // ends 2 closes it. The serials are then forgotten, so a later link may use them again.
    open[serial] = (page[5] & 0x04) == 0;
    if (std::none_of(open.begin(), open.end(), [](const auto& Serial) { return Serial.second; })) {
      links.emplace_back();
      open.clear();
    }
  }
  // The end of the last link has opened an empty one, which is dropped here.
  if (links.back().empty()) links.pop_back();
  return links;
}

// FNV-1a over the bytes, mixed with the size. Different pages can share a value, so ScoreDisk
// still compares the bytes.
std::uint64_t Fingerprint(const std::uint8_t* Bytes, std::size_t Size) {
  std::uint64_t hash = 0xcbf29ce484222325ull;
  for (std::size_t i = 0; i < Size; ++i) hash = (hash ^ Bytes[i]) * 0x100000001b3ull;
  return hash ^ Size;
}

}  // namespace

std::vector<PoolFile> LoadPool(const std::string& SoundsDir, const std::string& SamplesDir,
                               const std::string& FixturesDir, const std::string& SamplesLongDir) {
  std::vector<PoolFile> pool;
  for (const std::string& path : FilesIn(SoundsDir, ".oga")) {
    pool.push_back({std::filesystem::path(path).filename().string(), ReadFile(path)});
  }
  const char* const samples[] = {"vorbis.oga", "opus.opus", "flac.oga", "speex.spx", "opus-padded.opus"};
  for (const std::string& dir : {SamplesDir, SamplesLongDir}) {
    if (dir.empty()) continue;
    for (const char* sample : samples) pool.push_back({dir + "/" + sample, ReadFile(dir + "/" + sample)});
  }
  const Bytes video = DrawnOutVideo(ReadFile(FixturesDir + "/theora-vorbis.ogv"), 40, 30);
  // ChooseFiles finds the two videos by names that begin with this word.
  pool.push_back({"video", video});
  pool.push_back({"video, other serials", WithSerialsMoved(video, 1000)});
  // Two links each, of distinct serials.
  for (std::size_t link = 0; link < 2; ++link) {
    // Takes entries 3 and 5, then 10 and 12, so the pool needs at least 13 by now. The references
    // are used up in building the new entry before push_back can move the pool's storage, and are
    // taken anew in the next round.
    const PoolFile& first = pool[3 + 7 * link];
    const PoolFile& second = pool[5 + 7 * link];
    pool.push_back({"chained " + first.Name + " + " + second.Name,
                    Join({WithSerialsMoved(first.Data, 7001), WithSerialsMoved(second.Data, 7002)})});
  }
  return pool;
}

namespace {

// Lays out one disk: the old data first, then the writers' clusters.
class TDiskMaker {
 public:
  TDiskMaker(const std::vector<PoolFile>& Pool, const DiskRecipe& Recipe)
      : Pool(Pool), Cluster(Recipe.Cluster), MaxRun(Recipe.MaxRun), Random(Recipe.Seed) {}

  // The order matters: the files set the image's size, the old data marks the clusters that
  // writers pass over, and runs can be lost only once written. It moves the disk out, so a maker
  // serves for one call.
  InterleavedDisk Make() {
    ChooseFiles();
    std::int64_t clusters = 16;
    // A file of 10000 bytes in clusters of 4096 needs 3 and counts as 3 * 3 / 2 + 2 = 6. The
    // surplus makes up for clusters in use; Grow adds more if it runs out.
    for (const DiskFile& file : Disk.Files) clusters += (std::ssize(file.Data) + Cluster - 1) / Cluster * 3 / 2 + 2;
    Used.assign(static_cast<std::size_t>(clusters), false);
    Disk.Image.assign(static_cast<std::size_t>(clusters * Cluster), 0);
    FillOldData(clusters);
    const std::int64_t end = WriteFiles();
    LoseRuns();
    // Cuts the image two clusters after the last write, or at its end if that comes first.
    Disk.Image.resize(static_cast<std::size_t>(std::min<std::int64_t>(std::ssize(Used), end + 2) * Cluster));
    Disk.Cluster = Cluster;
    return std::move(Disk);
  }

 private:
  // Bound must not be 0. A plain remainder gives the same draw with every standard library, which
  // uniform_int_distribution does not promise.
  std::uint64_t Below(std::uint64_t Bound) { return Random() % Bound; }

  void ChooseFiles() {
    std::size_t count = 2 + Below(5);
    // The two videos of one payload together, as a copied video and its remux.
    if (Below(4) == 0) {
      for (const PoolFile& file : Pool) {
        if (file.Name.rfind("video", 0) == 0) Disk.Files.push_back({file.Name, file.Data, true, false, {}});
      }
      // The two videos count towards the 2 to 6 files, so a count of 2 leaves a disk with the
      // videos alone.
      count -= std::min<std::size_t>(count, 2);
    }
    for (std::size_t i = 0; i < count; ++i) {
      const PoolFile& file = Pool[Below(Pool.size())];
      Disk.Files.push_back({file.Name, file.Data, true, false, {}});
    }
  }

  // Random bytes, zeros, and stale copies of files' first clusters, in
  // stretches; some clusters are in use by other files and are passed over
  // by the writers.
  void FillOldData(std::int64_t Clusters) {
    for (std::int64_t at = 0; at < Clusters;) {
      const std::int64_t length = std::min<std::int64_t>(Clusters - at, 1 + static_cast<std::int64_t>(Below(6)));
      const std::uint64_t kind = Below(10);
      std::uint8_t* bytes = Disk.Image.data() + at * Cluster;
      const auto size = static_cast<std::size_t>(length * Cluster);
      // Of ten kinds, five are random bytes, two zeros and three stale copies.
      if (kind < 5) {
        for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(Random());
      } else if (kind < 7) {
        std::fill_n(bytes, size, 0);
      } else {
        // A deleted copy: of a file of this disk, or of any file.
        const std::size_t live = Disk.Files.size();
        const Bytes& copy = Below(2) == 0 ? Disk.Files[Below(live)].Data : Pool[Below(Pool.size())].Data;
        std::copy_n(copy.begin(), std::min(size, copy.size()), bytes);
        const auto same = [&](const DiskFile& File) { return File.Data == copy; };
        // The copy gets an entry, once for equal data, so that ScoreDisk knows its pages. Adding
        // one cannot invalidate the reference: a copy taken from Disk.Files equals its own entry,
        // so nothing is added then.
        if (std::none_of(Disk.Files.begin(), Disk.Files.end(), same)) Disk.Files.push_back({"deleted", copy, false, true, {}});
        Disk.Files.resize(std::max(live, Disk.Files.size()));
      }
      // One stretch in eight counts as in use, whatever it holds.
      if (Below(8) == 0) std::fill(Used.begin() + at, Used.begin() + at + length, true);
      at += length;
    }
  }

  // Each writer in turn takes the next free clusters, a run of 1 to MaxRun
  // of them; returns the cluster after the last written.
  std::int64_t WriteFiles() {
    std::vector<std::size_t> written(Disk.Files.size(), 0);  // bytes of each file written
    for (std::size_t f = 0; f < Disk.Files.size(); ++f) {
      // Deleted files count as written in full, so no writer picks them.
      if (Disk.Files[f].Deleted) written[f] = Disk.Files[f].Data.size();
    }
    std::int64_t cursor = static_cast<std::int64_t>(Below(4));
    for (;;) {
      std::vector<std::size_t> writing;
      for (std::size_t f = 0; f < Disk.Files.size(); ++f) {
        if (written[f] < Disk.Files[f].Data.size()) writing.push_back(f);
      }
      if (writing.empty()) return cursor;
      // Each turn writes at least one cluster of an unfinished file, provided MaxRun is 1 or more,
      // so the loop ends.
      const std::size_t f = writing[Below(writing.size())];
      std::vector<std::int64_t> run;
      for (std::int64_t n = 1 + static_cast<std::int64_t>(Below(static_cast<std::uint64_t>(MaxRun)));
           n > 0 && written[f] < Disk.Files[f].Data.size(); --n) {
        while (cursor < std::ssize(Used) && Used[static_cast<std::size_t>(cursor)]) ++cursor;
        // The cursor stands just past the end here, and Grow makes that cluster a free one.
        if (cursor >= std::ssize(Used)) Grow();
        // A file's last cluster is filled only as far as its bytes go, and the old data stays
        // behind them.
        const std::size_t count = std::min<std::size_t>(static_cast<std::size_t>(Cluster), Disk.Files[f].Data.size() - written[f]);
        std::copy_n(Disk.Files[f].Data.begin() + static_cast<std::ptrdiff_t>(written[f]), count,
                    Disk.Image.begin() + cursor * Cluster);
        written[f] += count;
        Disk.Files[f].Clusters.push_back(cursor);
        // The cursor only moves forward, so no cluster is written twice and a file's clusters lie
        // in rising order.
        run.push_back(cursor++);
      }
      Runs.push_back({f, run});
    }
  }

  // More old data of random bytes, none of it in use.
  void Grow() {
    const std::size_t more = Used.size() / 2 + 8;
    // Used and the image grow by the same number of clusters, since both are indexed by cluster.
    Used.resize(Used.size() + more, false);
    for (std::size_t i = 0; i < more * static_cast<std::size_t>(Cluster); ++i) {
      Disk.Image.push_back(static_cast<std::uint8_t>(Random()));
    }
  }

  // Later writes over a few runs: their files are no longer whole.
  void LoseRuns() {
    for (const auto& [file, clusters] : Runs) {
      // About one run in 25 is overwritten, and its file then no longer counts among those to be
      // found whole.
      if (Below(25) != 0) continue;
      for (const std::int64_t cluster : clusters) {
        std::uint8_t* bytes = Disk.Image.data() + cluster * Cluster;
        for (std::int64_t i = 0; i < Cluster; ++i) bytes[i] = static_cast<std::uint8_t>(Random());
      }
      Disk.Files[file].Whole = false;
    }
  }

  const std::vector<PoolFile>& Pool;
  const std::int64_t Cluster;
  const int MaxRun;
  std::mt19937_64 Random;
  InterleavedDisk Disk;
  // Marks clusters in use before the writing; those the writers fill are not marked.
  std::vector<bool> Used;
  std::vector<std::pair<std::size_t, std::vector<std::int64_t>>> Runs;  // file, its clusters
};

}  // namespace

InterleavedDisk MakeInterleavedDisk(const std::vector<PoolFile>& Pool, const DiskRecipe& Recipe) {
  return TDiskMaker(Pool, Recipe).Make();
}

DiskScore ScoreDisk(const InterleavedDisk& Disk, const std::vector<CarvedStream>& Carved) {
  DiskScore score;
  score.Outputs = static_cast<int>(Carved.size());
  // Every page of every file, by its bytes: (file, page number).
  std::unordered_multimap<std::uint64_t, std::pair<int, int>> pages;
  std::vector<std::vector<Bytes>> filePages;
  for (std::size_t f = 0; f < Disk.Files.size(); ++f) {
    filePages.push_back(PagesOf(Disk.Files[f].Data));
    for (std::size_t p = 0; p < filePages.back().size(); ++p) {
      const Bytes& page = filePages.back()[p];
      pages.emplace(Fingerprint(page.data(), page.size()), std::make_pair(static_cast<int>(f), static_cast<int>(p)));
    }
  }
  for (const DiskFile& file : Disk.Files) {
    if (!file.Whole || file.Deleted) continue;
    ++score.Whole;
    const std::vector<Bytes> links = LinksOf(file.Data);
    // A file is exact only if each of its links equals some output byte for byte. One output may
    // serve several equal files.
    const bool exact = std::all_of(links.begin(), links.end(), [&](const Bytes& Link) {
      return std::any_of(Carved.begin(), Carved.end(), [&](const CarvedStream& C) { return C.Data == Link; });
    });
    score.Exact += exact;
    if (!exact) score.Misses.push_back(file.Name);
  }
  for (const CarvedStream& output : Carved) {
    // The files whose pages the output's are so far, with the number of the last.
    std::map<int, int> following;
    bool first = true;
    std::string problem;
    for (std::size_t at = 0, size; at < output.Data.size() && problem.empty(); at += size) {
      size = PageSizeAt(output.Data, at);
      const auto [from, to] = pages.equal_range(size > 0 ? Fingerprint(&output.Data[at], size) : 0);
      if (size == 0 || from == to) {
        // Damage kept in place is junk only where the file lies whole
        // elsewhere on the disk, its own bytes left out.
        const bool whole = std::any_of(following.begin(), following.end(), [&](const auto& File) {
          return Disk.Files[static_cast<std::size_t>(File.first)].Whole && !Disk.Files[static_cast<std::size_t>(File.first)].Deleted;
        });
        if (whole) {
          problem = "junk at byte " + std::to_string(at);
          ++score.Junk;
        }
        // The output is judged only up to here. Without a whole file among those followed, the
        // unknown bytes are no problem.
        break;
      }
      std::map<int, int> next;
      for (auto match = from; match != to; ++match) {
        const auto [file, number] = match->second;
        const auto held = following.find(file);
        // From the second page on, a file stays in only if it has this page after the last one
        // matched; gaps are allowed. With files 0 at page 4 and 1 at page 7, a page that is number
        // 5 of file 0 alone leaves just file 0. The sizes are compared first, which keeps
        // std::equal within the output.
        if ((first || (held != following.end() && number > held->second)) && filePages[file][number].size() == size &&
            std::equal(filePages[file][number].begin(), filePages[file][number].end(), output.Data.begin() + at)) {
          // Where a file holds the same page more than once, the lowest number leaves the most
          // pages to follow.
          if (!next.contains(file) || number < next[file]) next[file] = number;
        }
      }
      first = false;
      // None of the files followed so far can go on with this page, so the output joins pieces
      // that do not belong together. The problem text ends the loop, giving an output at most one
      // problem.
      if (next.empty()) {
        problem = "a page of another file at byte " + std::to_string(at);
        ++score.FalseJoins;
      }
      following = std::move(next);
    }
    if (!problem.empty()) {
      score.Problems.push_back("output from " + std::to_string(output.Pieces.front().Start) + " (" +
                               std::to_string(output.Data.size()) + " bytes): " + problem);
    }
  }
  return score;
}

}  // namespace quillfen::test
