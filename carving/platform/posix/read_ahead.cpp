#include "carving/platform/posix/read_ahead.h"

#include <fcntl.h>

#include <algorithm>

namespace quillfen::platform {

void ReadAhead(int File, std::int64_t FileSize, std::int64_t Offset, std::int64_t Length) {
  constexpr std::int64_t Piece = 1 << 20;
  const std::int64_t end = std::min(FileSize, Offset + Length);
  for (std::int64_t at = Offset; at < end; at += Piece) {
    posix_fadvise(File, at, static_cast<off_t>(std::min(Piece, end - at)), POSIX_FADV_WILLNEED);
  }
}

TReadAheadThread::TReadAheadThread(int File, std::int64_t FileSize)
    : File(File), FileSize(FileSize), Worker([this] { Work(); }) {}

TReadAheadThread::~TReadAheadThread() {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    Stopping = true;
  }
  Changed.notify_one();
  Worker.join();
}

void TReadAheadThread::Ask(std::int64_t From, std::int64_t To) {
  {
    const std::lock_guard<std::mutex> guard(Lock);
    if (To <= Wanted) return;
    // Bytes the search has passed by are not asked for.
    Asked = std::max(Asked, From);
    Wanted = To;
  }
  Changed.notify_one();
}

void TReadAheadThread::Work() {
  std::unique_lock<std::mutex> guard(Lock);
  for (;;) {
    Changed.wait(guard, [this] { return Stopping || Asked < Wanted; });
    if (Stopping) return;
    const std::int64_t from = Asked;
    const std::int64_t to = Wanted;
    Asked = to;
    guard.unlock();
    ReadAhead(File, FileSize, from, to - from);
    guard.lock();
  }
}

}  // namespace quillfen::platform
