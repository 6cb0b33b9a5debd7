// Where a host ends a run at once from a thread of its own: the run gives
// each stream's file its name and tells the host of it (ShowStream) inside
// the gate, so that a stream is either named and told, or neither; once the
// host has closed the gate, no more files are named, and the run's yields
// and copies stop at their next step (TRunStopped, yield_pacer.h).
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>

namespace quillfen {

class TCommitGate {
 public:
  // The run's side: runs Commit under the gate's lock unless the gate is
  // closed. True when Commit ran (what it throws goes on to the caller).
  bool Pass(const std::function<void()>& Commit);

  // The host's side, from any thread: closes the gate, then waits up to
  // Wait for a Pass under way to end. Once it has returned true, no Pass
  // runs its Commit any more; false when the Pass under way outlasted Wait
  // (it may still name its file; none after it does).
  bool Close(std::chrono::milliseconds Wait);

  // True once Close was called; safe on any thread.
  bool Closed() const { return IsClosed.load(std::memory_order_acquire); }

 private:
  std::timed_mutex Lock;
  std::atomic<bool> IsClosed{false};
};

}  // namespace quillfen
