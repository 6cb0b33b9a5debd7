// Scouts: threads that look for pages ahead of the search, in the bytes of
// the input that the system holds in its cache already, so that the search
// passes over the stretches where none starts without reading them itself,
// and goes straight to the real pages (capture pattern, version, extent and
// checksum right) of the others.
//
// A search of junk costs what reading the memory costs, and one core reads
// a fraction of what the memory gives: three threads that read and search a
// cached GiB side by side take about a third of the time of one. Junk full
// of capture patterns costs a check each, which they share out the same
// way. Bytes not in the cache are left to the search, which maps them and
// has the system read ahead as ever; a scout never has the disk read.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "carving/input/file_stream.h"

namespace quillfen {

// How many scouts a search of a file runs: Asked where given, else one a
// core beside the search's own, up to three.
std::size_t ScoutingThreads(std::optional<std::size_t> Asked);

class TPageScouts {
 public:
  // The stretch a scout maps and searches at a time. Mapped, not read: a
  // read copies the bytes, which costs more than the search of them. Each
  // unmapping makes the system stop the other threads' cores, which
  // smaller chunks would do more often.
  static constexpr std::int64_t ChunkSize = std::int64_t{4} << 20;
  // How many chunks ahead of the search the scouts go at most.
  static constexpr std::int64_t Lead = 16;
  // A chunk with more real pages than this is left to the search, which
  // walks them anyway.
  static constexpr std::size_t MostPages = 64;
  // A shorter search is not worth starting threads for.
  static constexpr std::int64_t ShortestSearch = 2 * ChunkSize;

  // Starts Threads scouts over the pages that start in [From, To) of
  // Input, To at most its size; none where the search is short, or where
  // the system does not tell what it holds in its cache. With Containers,
  // the places that may start compressed data (signatures.h) count as
  // pages, for the search to look at. Input must outlive the scouts; they
  // only call its ReadCachedBytes.
  TPageScouts(TFileStream& Input, std::int64_t From, std::int64_t To, std::size_t Threads, bool Containers = false);
  // Stops the scouts and waits for them.
  ~TPageScouts();

  TPageScouts(const TPageScouts&) = delete;
  TPageScouts& operator=(const TPageScouts&) = delete;

  // What the scouts found from a position up to End, the end of its chunk:
  // with Known, the first real page that starts there (PageStart, or -1
  // where none does); without, nothing, and the search looks itself.
  struct TReport {
    bool Known = false;
    std::int64_t End = 0;
    std::int64_t PageStart = -1;
  };
  // What is known from Position on, for the search's thread, whose
  // positions mostly move on: the scouts go Lead chunks past the furthest
  // one. Waits a while for a chunk a scout is on, calling WhileWaiting,
  // unless empty, every few milliseconds meanwhile; what it throws ends
  // the wait.
  TReport Look(std::int64_t Position, const std::function<void()>& WhileWaiting = {});

  // How many chunks the scouts are done with so far, searched or left to
  // the search.
  std::int64_t ChunksDone();

 private:
  enum TChunkState { csScouting, csSeen, csLeft };
  struct TSlot {
    std::int64_t Chunk = -1;  // of those the slot is for, the last one taken
    TChunkState State = csLeft;
    std::vector<std::int64_t> PageStarts;  // in order, where csSeen
  };

  void Scout();
  // The next chunk for a scout, or -1 while none may be taken. A chunk is
  // taken, by a scout or the search, once its slot is for it.
  std::int64_t Claimable() const;
  // Lists the real pages that start in Chunk in Starts; false where the
  // chunk is left to the search.
  bool SearchChunk(std::int64_t Chunk, std::vector<std::int64_t>& Starts);

  TFileStream& Input;
  const std::int64_t From;
  const std::int64_t To;
  const bool Containers;
  // Chunk N spans [Base + N x ChunkSize, one ChunkSize on) of the search's
  // range: chunks that start at the same boundaries of the file as the
  // system's large folios map whole.
  const std::int64_t Base;
  const std::int64_t ChunkCount;
  std::mutex Lock;
  std::condition_variable Claims;  // a chunk may be claimable
  std::condition_variable Seen;    // a scout is done with a chunk
  std::vector<TSlot> Slots;        // chunk N in slot N % Lead
  std::int64_t Furthest = 0;       // the furthest chunk the search has looked at
  std::int64_t Done = 0;
  bool Stopping = false;
  std::vector<std::thread> Workers;
};

}  // namespace quillfen
