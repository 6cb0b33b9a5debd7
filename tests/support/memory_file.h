// Bytes held in an anonymous in-memory file, reachable by a path, so that
// the engine can open them like any input without touching the disk; on
// Windows, in a temporary file.
#pragma once

#include <string>

#include "tests/support/ogg_builder.h"

namespace quillfen::test {

class MemoryFile {
 public:
  explicit MemoryFile(const Bytes& Data = {});
  ~MemoryFile();
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;

  // Makes Data the file's whole content, so that one file can serve many inputs.
  void Hold(const Bytes& Data);

  // A path that opens the file: on Linux, a /proc/self/fd path.
  std::string Path() const;

 private:
#ifdef _WIN32
  std::string FilePath;
#else
  int Descriptor;
#endif
};

}  // namespace quillfen::test
