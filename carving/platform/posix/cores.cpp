// The cores a process may use on POSIX systems (Linux).
#include <sched.h>

#include <algorithm>
#include <thread>

#include "carving/platform/cores.h"

namespace quillfen::platform {

std::size_t UsableCores() {
  cpu_set_t allowed;
  CPU_ZERO(&allowed);
  if (sched_getaffinity(0, sizeof allowed, &allowed) == 0) {
    const int count = CPU_COUNT(&allowed);
    if (count > 0) return static_cast<std::size_t>(count);
  }
  return std::max(1u, std::thread::hardware_concurrency());
}

}  // namespace quillfen::platform
