// POSIX: the engine keeps a file descriptor in the seam's std::intptr_t handles.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace quillfen::platform {

inline int Descriptor(std::intptr_t Handle) { return static_cast<int>(Handle); }

// Opens Path to read, never waiting for a FIFO's writer: a regular file or
// a block device, or with ReadOnce anything but a folder (the caller has
// checked it is a FIFO). Throws EFOpenError.
int OpenReadable(const std::string& Path, bool ReadOnce);

// True when Path names the file open as Open, also through a link.
inline bool IsSameFileAs(int Open, const std::string& Path) {
  struct stat named {};
  struct stat open {};
  if (stat(Path.c_str(), &named) != 0 || fstat(Open, &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace quillfen::platform
