// Bytes held in an anonymous in-memory file, reachable by a path, so that
// the engine can open them like any input without touching the disk.
#pragma once

#include <string>

#include "support/ogg_builder.h"

namespace quillfen::test {

class MemoryFile {
 public:
  explicit MemoryFile(const Bytes& Data = {});
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes Data the file's whole content, so that one file can serve many inputs.
  void Hold(const Bytes& Data);

  // A /proc/self/fd path that opens the file.
  std::string Path() const;

 private:
  int Descriptor;
};

}  // namespace quillfen::test
