#include "carving/core/commit_gate.h"

namespace quillfen {

bool TCommitGate::Pass(const std::function<void()>& Commit) {
  const std::lock_guard<std::timed_mutex> guard(Lock);
  // Read under the lock: Close sets it before it takes the lock, so a Pass
  // that gets the lock after Close began sees the gate closed.
  if (Closed()) return false;
  Commit();
  return true;
}

bool TCommitGate::Close(std::chrono::milliseconds Wait) {
  IsClosed.store(true, std::memory_order_release);
  if (!Lock.try_lock_for(Wait)) return false;
  Lock.unlock();
  return true;
}

}  // namespace quillfen
