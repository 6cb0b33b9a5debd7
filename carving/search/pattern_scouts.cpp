#include "carving/search/pattern_scouts.h"

#include <algorithm>
#include <chrono>
#include <system_error>

#include "carving/format/ogg_page.h"
#include "carving/search/capture_pattern.h"

namespace quillfen {

std::size_t ScoutingThreads(std::optional<std::size_t> Asked) {
  // Three read what this machine's memory gives one search (the README's
  // benchmark); each one more only takes a core from the copies.
  constexpr std::size_t MostScouts = 3;
  if (Asked) return *Asked;
  const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
  return std::min(cores - 1, MostScouts);
}

TPatternScouts::TPatternScouts(TFileStream& Input, std::int64_t From, std::int64_t To, std::size_t Threads)
    : Input(Input),
      From(From),
      To(To),
      ChunkCount(To > From ? (To - From + ChunkSize - 1) / ChunkSize : 0),
      Slots(static_cast<std::size_t>(Lead)) {
  if (To - From < ShortestSearch || !Input.TellsCached()) return;
  try {
    for (std::size_t i = 0; i < Threads; ++i) Workers.emplace_back([this] { Scout(); });
  } catch (const std::system_error&) {
    // No more threads to be had: the search does with those there are.
  }
}

TPatternScouts::~TPatternScouts() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Claims.notify_all();
  for (std::thread& worker : Workers) worker.join();
}

TPatternScouts::TReport TPatternScouts::Look(std::int64_t Position) {
  TReport report;
  if (Position < From || Position >= To) return report;
  const std::int64_t chunk = (Position - From) / ChunkSize;
  report.End = std::min(To, From + (chunk + 1) * ChunkSize);
  if (Workers.empty()) return report;
  std::unique_lock<std::mutex> lock(Lock);
  if (chunk > Furthest) {
    Furthest = chunk;
    Claims.notify_all();
  }
  TSlot& slot = Slots[static_cast<std::size_t>(chunk % Lead)];
  if (slot.Chunk != chunk) {
    // No scout took it: the search reads it, and no scout will.
    NextClaim = std::max(NextClaim, chunk + 1);
    return report;
  }
  // A scout takes about as long for a chunk as the search would; past a
  // moment it has been held up, and the search reads the chunk itself.
  constexpr auto Moment = std::chrono::milliseconds(2);
  Seen.wait_for(lock, Moment, [&] { return slot.Chunk != chunk || slot.State != csScouting; });
  if (slot.Chunk != chunk || slot.State != csSeen) return report;
  report.Known = true;
  const auto next = std::lower_bound(slot.Patterns.begin(), slot.Patterns.end(), Position);
  if (next != slot.Patterns.end()) report.Pattern = *next;
  return report;
}

std::int64_t TPatternScouts::ChunksDone() {
  const std::lock_guard<std::mutex> guard(Lock);
  return Done;
}

std::int64_t TPatternScouts::Claimable() const {
  const std::int64_t chunk = std::max(NextClaim, Furthest);
  return chunk < std::min(ChunkCount, Furthest + Lead) ? chunk : -1;
}

void TPatternScouts::Scout() {
  std::vector<std::int64_t> patterns;
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    Claims.wait(lock, [this] { return Stopping || Claimable() >= 0; });
    if (Stopping) return;
    const std::int64_t chunk = Claimable();
    NextClaim = chunk + 1;
    TSlot& slot = Slots[static_cast<std::size_t>(chunk % Lead)];
    slot.Chunk = chunk;
    slot.State = csScouting;
    lock.unlock();
    const bool seen = SearchChunk(chunk, patterns);
    lock.lock();
    ++Done;
    // The search may have gone Lead chunks on meanwhile, and the slot with it.
    if (slot.Chunk == chunk) {
      slot.State = seen ? csSeen : csLeft;
      slot.Patterns.swap(patterns);
    }
    Seen.notify_all();
  }
}

bool TPatternScouts::SearchChunk(std::int64_t Chunk, std::vector<std::int64_t>& Patterns) {
  const std::int64_t start = From + Chunk * ChunkSize;
  const std::int64_t end = std::min(To, start + ChunkSize);
  // A pattern that starts in the chunk may end past it.
  const std::int64_t readEnd = std::min(Input.Size(), end + ogg::CapturePatternSize - 1);
  bool complete = true;
  const bool read = Input.ReadCachedBytes(start, static_cast<std::size_t>(readEnd - start),
                                          [&](std::span<const std::uint8_t> Bytes) {
    Patterns.clear();
    const std::uint8_t* const last = Bytes.data() + (end - start);  // no pattern of the chunk starts here
    for (const std::uint8_t* at = Bytes.data();; ++at) {
      at = FindCapturePattern(at, Bytes.data() + Bytes.size());
      if (at >= last) return;
      if (Patterns.size() == MostPatterns) {
        complete = false;
        return;
      }
      Patterns.push_back(start + (at - Bytes.data()));
    }
  });
  return read && complete;
}

}  // namespace quillfen
