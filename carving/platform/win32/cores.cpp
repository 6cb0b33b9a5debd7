// The cores a process may use on Windows.
#include <windows.h>

#include <algorithm>
#include <bitset>
#include <thread>

#include "carving/platform/cores.h"

namespace quillfen::platform {

std::size_t UsableCores() {
  // The mask covers the process's processor group, up to 64 cores.
  DWORD_PTR process = 0;
  DWORD_PTR system = 0;
  if (GetProcessAffinityMask(GetCurrentProcess(), &process, &system) && process != 0) {
    return std::bitset<sizeof(DWORD_PTR) * 8>(process).count();
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace quillfen::platform
