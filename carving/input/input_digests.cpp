/*
 * Hashes a whole input beside its search. An input read once is left to its window, which hashes
 * the bytes and hands over the digests; a file gets a worker thread that walks it from 0 to its
 * size, feeding data and holes to Digester in order. The worker reports its end under Lock, and
 * Finish joins it before taking the digests.
 */
#include "carving/input/input_digests.h"

#include <algorithm>
#include <chrono>
#include <vector>

namespace quillfen {
namespace {

// What the hashing thread reads at a time: large enough that the system's
// calls cost little beside the hashing, small enough for a stop to be heard
// soon.
constexpr std::int64_t HashChunk = std::int64_t{4} << 20;

}  // namespace

TInputDigests::TInputDigests(TFileStream& Input, const platform::TDigestKinds& Kinds)
    : Input(Input), Digester(Kinds) {
  if (TStreamWindow* window = Input.ReadOnceWindow()) {
    window->HashWith(Kinds);
    return;
  }
  Worker = std::thread([this] { HashFile(); });
}

TInputDigests::~TInputDigests() {
  Stopping.store(true);
  if (Worker.joinable()) Worker.join();
}

// Clears the whole buffer first, since it may still hold the last chunk read, then feeds it
// repeatedly: with the 4 MiB buffer a 10 MiB hole goes in as 4, 4 and 2 MiB.
void TInputDigests::HashZeros(std::int64_t Count, std::vector<std::uint8_t>& Buffer) {
  std::fill(Buffer.begin(), Buffer.end(), std::uint8_t{0});
  for (std::int64_t hashed = 0; hashed < Count && !Stopping.load(std::memory_order_relaxed);) {
    const std::int64_t now = std::min<std::int64_t>(Count - hashed, static_cast<std::int64_t>(Buffer.size()));
    Digester.Update(Buffer.data(), static_cast<std::size_t>(now));
    hashed += now;
  }
}

void TInputDigests::HashFile() {
  bool failed = false;
  try {
    std::vector<std::uint8_t> buffer(static_cast<std::size_t>(HashChunk));
    const std::int64_t size = Input.Size();
    for (std::int64_t at = 0; at < size && !Stopping.load(std::memory_order_relaxed);) {
      const std::int64_t data = std::min(Input.NextData(at), size);
      if (data > at) {
        HashZeros(data - at, buffer);
        at = data;
        continue;
      }
      const auto wanted = static_cast<std::size_t>(std::min(size - at, HashChunk));
      if (Input.ReadAt(at, buffer.data(), wanted) < wanted) {
        failed = true;
        break;
      }
      Digester.Update(buffer.data(), wanted);
      at += static_cast<std::int64_t>(wanted);
    }
    // A file that shrank while it was read has no bytes to show for its end.
    failed = failed || !Input.Reaches(size);
  } catch (...) {
    // An exception leaving the thread's function would terminate the process, so it becomes a
    // failed result.
    failed = true;
  }
  const std::lock_guard<std::mutex> guard(Lock);
  Ended = true;
  // A stop ends the loop without setting failed; asking Stopping again keeps a partial hash from
  // passing for the whole.
  Failed = failed || Stopping.load();
  Done.notify_all();
}

std::optional<platform::TDigests> TInputDigests::Finish(const std::function<bool()>& KeepWaiting) {
  if (TStreamWindow* window = Input.ReadOnceWindow()) return window->Digests();
  std::unique_lock<std::mutex> guard(Lock);
  while (!Ended) {
    if (Done.wait_for(guard, std::chrono::milliseconds(50), [this] { return Ended; })) break;
    // The worker needs Lock to report its end, so it is not held while the caller's function runs.
    guard.unlock();
    const bool keepWaiting = KeepWaiting();
    guard.lock();
    if (!keepWaiting) {
      Stopping.store(true);
      Done.wait(guard, [this] { return Ended; });
    }
  }
  if (Failed) return std::nullopt;
  guard.unlock();
  Worker.join();
  return Digester.Finish();
}

}  // namespace quillfen
