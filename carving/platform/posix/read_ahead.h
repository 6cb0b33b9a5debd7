// Requests to the system to read a file into its cache ahead of the search,
// for disks whose own read-ahead is small (see AskAheadBelowKiB in
// input_file.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quillfen::platform {

// Asks the system to start reading Length bytes from Offset of the file open
// as File, FileSize bytes long, into its cache. Linux cuts each such request
// down to the device's read-ahead or its largest transfer, so the bytes are
// asked for piece by piece.
void ReadAhead(int File, std::int64_t FileSize, std::int64_t Offset, std::int64_t Length);

// Makes the requests of ReadAhead on a thread of its own. Each request sets
// aside the pages it asks for, one by one, which took the search's thread
// most of a cold search with a read-ahead of 128 KiB; on another core the
// search only waits for the pages that have not arrived yet.
class TReadAheadThread {
 public:
  // File must stay open until the object is gone.
  TReadAheadThread(int File, std::int64_t FileSize);
  // Waits for the request under way.
  ~TReadAheadThread();

  TReadAheadThread(const TReadAheadThread&) = delete;
  TReadAheadThread& operator=(const TReadAheadThread&) = delete;

  // Asks for the bytes from From up to To, less what was asked for before.
  void Ask(std::int64_t From, std::int64_t To);

 private:
  void Work();

  const int File;
  const std::int64_t FileSize;
  std::mutex Lock;
  std::condition_variable Changed;
  std::int64_t Asked = 0;   // asked of the system up to here
  std::int64_t Wanted = 0;  // to be asked up to here
  bool Stopping = false;
  std::thread Worker;  // last: it starts once the rest is in place
};

}  // namespace quillfen::platform
