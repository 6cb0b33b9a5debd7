// TWindowReader: the input read into the system's cache ahead of the
// search, on a thread of its own, where the window is not in the cache
// (TInputFile::ReadsFasterThanMaps): reads of several MiB,
// which the system fetches in requests of the device's largest size and
// keeps in large folios, so that the search then maps its window at the
// cost of a few faults, without copying it, while the next one is read.
//
// The reads only fill the cache: a read that fails or comes up short
// leaves the window to the search, which maps or reads it as ever, around
// unreadable areas and with its pauses.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "carving/input/read_hooks.h"
#include "carving/platform/input_file.h"

namespace quillfen {

class TWindowReader {
 public:
  // Reads File, which must outlive the reader. The thread starts with the
  // first read asked for; where none can be started, nothing is read ahead.
  explicit TWindowReader(platform::TInputFile& File) : File(File) {}
  // Stops after the piece under way.
  ~TWindowReader();

  TWindowReader(const TWindowReader&) = delete;
  TWindowReader& operator=(const TWindowReader&) = delete;

  // Reads the bytes from Offset up to End into the cache, after those asked
  // for before; bytes not yet read before Offset are passed by.
  void Ask(std::int64_t Offset, std::int64_t End);

  // Where the bytes from Offset up to End were asked for, waits until they
  // are read, calling Pause (unless empty) every few milliseconds
  // meanwhile; true once they are, false where they were not asked for or
  // a read of them failed. Throws TReadAbandoned once Pause answers not to
  // go on.
  bool Wait(std::int64_t Offset, std::int64_t End, const TReadHook& Pause);

 private:
  void Work();

  platform::TInputFile& File;
  std::mutex Lock;
  std::condition_variable Changed;
  std::int64_t From = 0;  // read from here on
  std::int64_t Done = 0;  // read up to here
  std::int64_t To = 0;    // to be read up to here
  bool Failed = false;    // a read from Done on failed: nothing more is read
  bool Stopping = false;
  std::thread Worker;
};

}  // namespace quillfen
