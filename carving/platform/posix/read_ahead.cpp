#include "carving/platform/posix/read_ahead.h"

#include <fcntl.h>

#include <algorithm>
#include <system_error>

namespace quillfen::platform {
namespace {

// Asks the system to start reading Length bytes from Offset of the file open
// as File, FileSize bytes long, into its cache. Linux cuts each such request
// down to the device's read-ahead or its largest transfer, so the bytes are
// asked for piece by piece.
void AskSystem(int File, std::int64_t FileSize, std::int64_t Offset, std::int64_t Length) {
  constexpr std::int64_t Piece = 1 << 20;
  const std::int64_t end = std::min(FileSize, Offset + Length);
  for (std::int64_t at = Offset; at < end; at += Piece) {
    posix_fadvise(File, at, static_cast<off_t>(std::min(Piece, end - at)), POSIX_FADV_WILLNEED);
  }
}

}  // namespace

TReadAhead::TReadAhead(int File, std::int64_t FileSize) : File(File), FileSize(FileSize) {
  try {
    Worker = std::thread([this] { Work(); });
  } catch (const std::system_error&) {
    // Ask makes the requests itself.
  }
}

TReadAhead::~TReadAhead() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Changed.notify_one();
  if (Worker.joinable()) Worker.join();
}

void TReadAhead::Ask(std::int64_t From, std::int64_t To) {
  std::int64_t from = 0;
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (To <= Wanted) return;
    Asked = std::max(Asked, From);
    Wanted = To;
    if (Worker.joinable()) {
      Changed.notify_one();
      return;
    }
    from = Asked;
    Asked = To;
  }
  AskSystem(File, FileSize, from, To - from);
}

void TReadAhead::Work() {
  std::unique_lock<std::mutex> guard(Lock);
  for (;;) {
    Changed.wait(guard, [this] { return Stopping || Asked < Wanted; });
    if (Stopping) return;
    const std::int64_t from = Asked;
    const std::int64_t to = Wanted;
    Asked = to;
    guard.unlock();
    AskSystem(File, FileSize, from, to - from);
    guard.lock();
  }
}

}  // namespace quillfen::platform
