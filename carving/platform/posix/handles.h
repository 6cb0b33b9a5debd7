// POSIX: the engine keeps a file descriptor in the seam's std::intptr_t handles.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>

namespace quillfen::platform {

inline int Descriptor(std::intptr_t Handle) { return static_cast<int>(Handle); }

// True when Path names the file open as Open, also through a link.
inline bool IsSameFileAs(int Open, const std::string& Path) {
  struct stat named {};
  struct stat open {};
  if (stat(Path.c_str(), &named) != 0 || fstat(Open, &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

}  // namespace quillfen::platform
