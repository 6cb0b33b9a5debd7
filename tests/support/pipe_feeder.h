// A pipe with a path, fed by a thread of the test while a run reads it as
// an input read once: a FIFO on POSIX, a named pipe on Windows. Every wait
// of the thread is bounded, so that a run that never reads, or stops
// reading, cannot hang the test.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "tests/support/ogg_builder.h"

namespace quillfen::test {

class PipeFeeder {
 public:
  // Makes the pipe (in Folder, on POSIX) and starts feeding it Data once a
  // reader opens it; the write end is closed after the last byte, or with
  // HoldOpen only once the feeder is stopped, as a writer that pauses.
  PipeFeeder(const std::string& Folder, Bytes Data, bool HoldOpen = false);
  // Stops feeding, and waits for the thread.
  ~PipeFeeder();

  PipeFeeder(const PipeFeeder&) = delete;
  PipeFeeder& operator=(const PipeFeeder&) = delete;

  const std::string& Path() const { return PipePath; }
  // The bytes the reader took before the feeding ended.
  std::size_t Fed() const { return Written.load(); }

 private:
  void Feed();

  const Bytes Data;
  const bool HoldOpen;
  std::string PipePath;
  [[maybe_unused]] std::intptr_t Handle = -1;  // Windows: the pipe's server end, closed by the thread
  std::atomic<bool> Stopping{false};
  std::atomic<std::size_t> Written{0};
  std::thread Feeder;
};

}  // namespace quillfen::test
