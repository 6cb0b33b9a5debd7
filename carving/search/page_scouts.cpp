#include "carving/search/page_scouts.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "carving/core/errors.h"
#include "carving/core/worker_threads.h"
#include "carving/format/ogg_page.h"
#include "carving/platform/cores.h"
#include "carving/search/capture_pattern.h"
#include "carving/search/page_checker.h"
#include "carving/search/signatures.h"

namespace quillfen {

std::size_t ScoutingThreads(std::optional<std::size_t> Asked) {
  // Three read what this machine's memory gives one search (the README's
  // benchmark); each one more only takes a core from the copies.
  constexpr std::size_t MostScouts = 3;
  if (Asked) return *Asked;
  const std::size_t cores = platform::UsableCores();
  return std::min(cores - 1, MostScouts);
}

TPageScouts::TPageScouts(TFileStream& Input, std::int64_t From, std::int64_t To, std::size_t Threads,
                         bool Containers)
    : Input(Input),
      From(From),
      To(To),
      Containers(Containers),
      Base(From - From % ChunkSize),
      ChunkCount(To > From ? (To - Base + ChunkSize - 1) / ChunkSize : 0),
      Slots(static_cast<std::size_t>(Lead)) {
  if (To - From < ShortestSearch || !Input.TellsCached()) return;
  StartWorkers(Workers, Threads, [this] { Scout(); });
}

TPageScouts::~TPageScouts() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Claims.notify_all();
  for (std::thread& worker : Workers) worker.join();
}

TPageScouts::TReport TPageScouts::Look(std::int64_t Position, const std::function<void()>& WhileWaiting) {
  TReport report;
  if (Position < From || Position >= To) return report;
  const std::int64_t chunk = (Position - Base) / ChunkSize;
  report.End = std::min(To, Base + (chunk + 1) * ChunkSize);
  if (Workers.empty()) return report;
  std::unique_lock<std::mutex> lock(Lock);
  if (chunk > Furthest) {
    // As many chunks more are claimable: one, as the search moves on.
    if (chunk == Furthest + 1) {
      Claims.notify_one();
    } else {
      Claims.notify_all();
    }
    Furthest = chunk;
  }
  TSlot& slot = Slots[static_cast<std::size_t>(chunk % Lead)];
  if (slot.Chunk != chunk) {
    // No scout took it: the search looks at it itself, and no scout will.
    // (A chunk behind the furthest one shares its slot with one ahead.)
    if (chunk == Furthest) {
      slot.Chunk = chunk;
      slot.State = csLeft;
    }
    return report;
  }
  // A scout takes a few milliseconds for a chunk of junk, some tens for one
  // of forged pages: as long as the search would. Past a while it has been
  // held up, and the search looks at the chunk itself.
  constexpr auto While = std::chrono::milliseconds(100);
  constexpr auto YieldEvery = std::chrono::milliseconds(10);
  const auto scouted = [&] { return slot.Chunk != chunk || slot.State != csScouting; };
  const auto giveUp = std::chrono::steady_clock::now() + While;
  while (!scouted()) {
    const auto now = std::chrono::steady_clock::now();
    if (now >= giveUp) break;
    if (Seen.wait_until(lock, std::min(giveUp, now + YieldEvery), scouted) || !WhileWaiting) continue;
    lock.unlock();
    WhileWaiting();
    lock.lock();
  }
  if (slot.Chunk != chunk || slot.State != csSeen) return report;
  report.Known = true;
  const auto next = std::lower_bound(slot.PageStarts.begin(), slot.PageStarts.end(), Position);
  if (next != slot.PageStarts.end()) report.PageStart = *next;
  return report;
}

std::int64_t TPageScouts::ChunksDone() {
  const std::lock_guard<std::mutex> guard(Lock);
  return Done;
}

std::int64_t TPageScouts::Claimable() const {
  // The furthest first: the search takes the nearest ones that no scout
  // has taken yet itself, so that it works beside the scouts, not waiting
  // for the one on the chunk it comes to next.
  for (std::int64_t chunk = std::min(ChunkCount, Furthest + Lead) - 1; chunk >= Furthest; --chunk) {
    if (Slots[static_cast<std::size_t>(chunk % Lead)].Chunk != chunk) return chunk;
  }
  return -1;
}

void TPageScouts::Scout() {
  std::vector<std::int64_t> starts;
  std::unique_lock<std::mutex> lock(Lock);
  for (;;) {
    Claims.wait(lock, [this] { return Stopping || Claimable() >= 0; });
    if (Stopping) return;
    const std::int64_t chunk = Claimable();
    TSlot& slot = Slots[static_cast<std::size_t>(chunk % Lead)];
    slot.Chunk = chunk;
    slot.State = csScouting;
    lock.unlock();
    bool seen = false;
    try {
      seen = SearchChunk(chunk, starts);
    } catch (...) {
      // Out of memory for the list: the chunk is left to the search.
    }
    lock.lock();
    ++Done;
    // The search may have gone Lead chunks on meanwhile, and the slot with it.
    if (slot.Chunk == chunk) {
      slot.State = seen ? csSeen : csLeft;
      slot.PageStarts.swap(starts);
    }
    Seen.notify_all();
  }
}

bool TPageScouts::SearchChunk(std::int64_t Chunk, std::vector<std::int64_t>& Starts) {
  const std::int64_t start = std::max(From, Base + Chunk * ChunkSize);
  const std::int64_t end = std::min(To, start + ChunkSize);
  // The checker's running sums start at a multiple of their stride, and a
  // page that starts in the chunk may end past it.
  const std::int64_t bytesStart = start - start % TRunningChecksums::Stride;
  const std::int64_t bytesEnd = std::min(Input.Size(), end + ogg::MaxPageSize);
  bool complete = false;
  const auto search = [&](std::span<const std::uint8_t> Bytes) {
    Starts.clear();
    TPageChecker pages(Bytes, bytesStart, Input.Size());
    const std::uint8_t* const last = Bytes.data() + (end - bytesStart);  // no page of the chunk starts here
    try {
      const TSignatureFinder find = Containers ? FindSignature : FindCapturePattern;
      for (const std::uint8_t* at = Bytes.data() + (start - bytesStart);; ++at) {
        at = find(at, Bytes.data() + Bytes.size());
        if (at >= last) break;
        const std::int64_t offset = bytesStart + (at - Bytes.data());
        const bool page = std::memcmp(at, ogg::CapturePatternText, ogg::CapturePatternSize) == 0;
        if (page && pages.Check(offset).Kind != pkRealPage) continue;
        if (Starts.size() == MostPages) return;
        Starts.push_back(offset);
      }
      complete = true;
    } catch (const EReadError&) {
      // A page past the bytes mapped: not for a scout to tell.
    }
  };
  return Input.ReadCachedBytes(bytesStart, static_cast<std::size_t>(bytesEnd - bytesStart), search) && complete;
}

}  // namespace quillfen
