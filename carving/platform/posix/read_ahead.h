// Requests to the system to read a file into its cache ahead of the search,
// for disks whose own read-ahead is small (see AskAheadBelowKiB in
// input_file.cpp).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

namespace quillfen::platform {

// Asks the system, piece by piece, to start reading ranges of a file into
// its cache, each byte once. Each request sets aside the pages it asks for,
// one by one, which took the search's thread most of a cold search with a
// read-ahead of 128 KiB; so the requests are made on a thread of their own,
// and the search only waits for the pages that have not arrived yet. Where
// no thread can be started, they are made on the asking thread.
class TReadAhead {
 public:
  // File, FileSize bytes long, must stay open until the object is gone.
  TReadAhead(int File, std::int64_t FileSize);
  // Waits for the request under way.
  ~TReadAhead();

  TReadAhead(const TReadAhead&) = delete;
  TReadAhead& operator=(const TReadAhead&) = delete;

  // Asks for the bytes from From up to To, less what was asked for before;
  // bytes before From that were not asked for yet are passed by.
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
  std::thread Worker;  // none where it could not be started
};

}  // namespace quillfen::platform
