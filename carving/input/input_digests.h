// The digests of a whole input, hashed in the same pass as its search, so
// that a report can show which bytes were searched: an input read once as
// its bytes arrive in its window (stream_window.h); a file or a device on a
// thread of its own, which reads along with the search, mostly from what
// the system has just read for it, and hashes the holes of a sparse file as
// the zeros they read as without reading them.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

#include "carving/input/file_stream.h"
#include "carving/platform/digests.h"

namespace quillfen {

class TInputDigests {
 public:
  // Begins hashing every byte of Input, from its start, with Kinds. Throws
  // EDigestError as TDigester does. Input must outlive the object.
  TInputDigests(TFileStream& Input, const platform::TDigestKinds& Kinds);
  // Stops the hashing thread, if any, without waiting for its end.
  ~TInputDigests();

  TInputDigests(const TInputDigests&) = delete;
  TInputDigests& operator=(const TInputDigests&) = delete;

  // Waits until every byte is hashed, asking KeepWaiting about every 50 ms
  // (the caller yields to its host there); false from it stops the hashing.
  // The digests, or none: stopped, a read that failed (an unreadable area,
  // a file that shrank), or an input read once whose reading stopped
  // before its end. Once only.
  std::optional<platform::TDigests> Finish(const std::function<bool()>& KeepWaiting);

 private:
  // The thread's loop over a file: reads and hashes to the end.
  void HashFile();
  // Feeds Count zero bytes to the digester: a hole of a sparse file.
  void HashZeros(std::int64_t Count, std::vector<std::uint8_t>& Buffer);

  TFileStream& Input;
  platform::TDigester Digester;
  std::atomic<bool> Stopping{false};
  std::mutex Lock;
  std::condition_variable Done;
  bool Ended = false;   // under Lock: the thread is done
  bool Failed = false;  // under Lock: it could not read every byte
  std::thread Worker;
};

}  // namespace quillfen
