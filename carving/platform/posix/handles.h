// POSIX: the engine keeps a file descriptor in the seam's std::intptr_t handles.
#pragma once

#include <cstdint>

namespace quillfen::platform {

inline int Descriptor(std::intptr_t Handle) { return static_cast<int>(Handle); }

}  // namespace quillfen::platform
