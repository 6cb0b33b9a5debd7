#include "carving/input/window_reader.h"

#include <algorithm>
#include <chrono>
#include <system_error>

namespace quillfen {
namespace {

// One read of the reader: as much as the system fetches in one request of
// a typical disk's largest size, into a buffer that stays in the
// processor's cache, as `dd bs=4M` reads. (Measured on a GiB at 128 KiB
// read-ahead: the search's windows read whole into buffers of their own
// took 0.25-0.32 s, copying into memory out of the cache; the system asked
// ahead with posix_fadvise 0.27-0.33 s, the pages then in small folios
// that the faults map a few at a time; dd 0.16 s.)
constexpr std::size_t Piece = std::size_t{4} << 20;

// How long the search's thread waits for the reader before it pauses.
constexpr auto WaitSlice = std::chrono::milliseconds(10);

}  // namespace

TWindowReader::~TWindowReader() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Changed.notify_all();
  if (Worker.joinable()) Worker.join();
}

void TWindowReader::Ask(std::int64_t Offset, std::int64_t End) {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (End <= To || Failed) return;
    if (!Worker.joinable()) {
      try {
        Worker = std::thread([this] { Work(); });
      } catch (const std::system_error&) {
        Failed = true;  // the search reads every window itself
        return;
      }
    }
    if (Offset > Done) From = Done = Offset;
    To = End;
  }
  Changed.notify_all();
}

void TWindowReader::Work() {
  std::vector<std::uint8_t> scratch;
  std::unique_lock<std::mutex> guard(Lock);
  for (;;) {
    Changed.wait(guard, [this] { return Stopping || (!Failed && Done < To); });
    if (Stopping) return;
    const std::int64_t at = Done;
    const auto length = static_cast<std::size_t>(std::min<std::int64_t>(static_cast<std::int64_t>(Piece), To - at));
    guard.unlock();
    bool read = false;
    try {
      scratch.resize(Piece);
      read = File.ReadAt(at, scratch.data(), length) == length;
    } catch (...) {
      // Out of memory: the search maps or reads the rest itself.
    }
    guard.lock();
    if (!read) Failed = true;
    if (read && Done == at) Done = at + static_cast<std::int64_t>(length);
    Changed.notify_all();
  }
}

bool TWindowReader::Wait(std::int64_t Offset, std::int64_t End, const TReadHook& Pause) {
  std::unique_lock<std::mutex> guard(Lock);
  const auto arrived = [&] { return Failed || Done >= End || Offset < From || End > To; };
  while (!arrived()) {
    if (Changed.wait_for(guard, WaitSlice, arrived) || !Pause) continue;
    guard.unlock();
    const bool goOn = Pause();
    guard.lock();
    if (!goOn) throw TReadAbandoned();
  }
  return Offset >= From && Done >= End;
}

}  // namespace quillfen
