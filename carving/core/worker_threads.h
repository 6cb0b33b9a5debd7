// Starting the engine's helper threads: as many as asked for, or as many as
// the system gives, never a half-started set it cannot stop.
#pragma once

#include <cstddef>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace quillfen {

// Adds up to Count threads running Work to Threads. Where the system starts
// no more, those started are kept and the rest are left out: every user of
// these threads does with fewer, down to none, and Threads holds only
// threads that can be joined.
template <typename TWork>
void StartWorkers(std::vector<std::thread>& Threads, std::size_t Count, const TWork& Work) {
  Threads.reserve(Threads.size() + Count);
  try {
    for (std::size_t i = 0; i < Count; ++i) Threads.emplace_back(Work);
  } catch (const std::system_error&) {
    // No more threads to be had.
  }
}

}  // namespace quillfen
