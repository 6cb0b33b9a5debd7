// The platform seam: how many cores the run may use. Each system tells it
// in a source file of its own (posix/cores.cpp, win32/cores.cpp).
#pragma once

#include <cstddef>

namespace quillfen::platform {

// The cores this process may run on: those its affinity allows (as
// `taskset`, a container's or a batch job's set of cores gives them),
// where the system tells, else those the machine has; at least 1. The
// helper threads of a run are counted from this, so that a run held to two
// cores of a larger machine starts as many as a two-core machine's.
std::size_t UsableCores();

}  // namespace quillfen::platform
