// The table of temporary files on POSIX systems, where a signal handler
// can find the names and remove the files: a fixed table, written and read
// with atomics only. A name is listed before its file is made and struck off
// once the file is gone or renamed, so that no moment leaves a file the
// table does not know of.
#include <time.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <cstring>

#include "carving/platform/temporary_files.h"

namespace quillfen::platform {
namespace {

struct TTemporarySlot {
  std::atomic<int> State{0};  // one of the values below
  char Name[PATH_MAX] = {};
};
constexpr int SlotFree = 0;
constexpr int SlotFilling = 1;
constexpr int SlotListed = 2;

// Outputs open at once: the copies ahead of those named, and one per thread.
std::array<TTemporarySlot, 64> TemporarySlots;

// Lists Name; a name that finds no room stays unlisted (and would be left
// behind by a signal, as before this table).
void ListTemporary(const std::string& Name) {
  if (Name.size() >= PATH_MAX) return;
  for (TTemporarySlot& slot : TemporarySlots) {
    int expected = SlotFree;
    if (!slot.State.compare_exchange_strong(expected, SlotFilling)) continue;
    std::memcpy(slot.Name, Name.c_str(), Name.size() + 1);
    slot.State.store(SlotListed, std::memory_order_release);
    return;
  }
}

// Hidden files are made by more than one thread. RemoveTemporaryFiles sets
// Closing, then waits for the threads between listing a name and making its
// file; a thread that starts making one checks Closing after counting
// itself in Making. Both sides use sequentially consistent atomics, so at
// least one of them sees the other: no file is made once the removal ran.
std::atomic<bool> Closing{false};
std::atomic<int> Making{0};
thread_local bool MakingHere = false;

// Marks the listing of a hidden name and the making of its file on this thread.
class TMakingHidden {
 public:
  TMakingHidden() {
    MakingHere = true;
    Making.fetch_add(1);
  }
  ~TMakingHidden() {
    Making.fetch_sub(1);
    MakingHere = false;
  }
  TMakingHidden(const TMakingHidden&) = delete;
  TMakingHidden& operator=(const TMakingHidden&) = delete;

  // True once the process is closing: the caller makes no file.
  static bool Refused() { return Closing.load(); }
};

}  // namespace

int MakeListed(const std::string& Name, const std::function<int()>& Make) {
  const TMakingHidden making;
  if (TMakingHidden::Refused()) return EINTR;
  ListTemporary(Name);
  const int error = Make();
  if (error != 0) StrikeTemporary(Name);
  return error;
}

void StrikeTemporary(const std::string& Name) {
  for (TTemporarySlot& slot : TemporarySlots) {
    if (slot.State.load(std::memory_order_acquire) != SlotListed || Name != slot.Name) continue;
    int expected = SlotListed;
    if (slot.State.compare_exchange_strong(expected, SlotFilling)) slot.State.store(SlotFree);
    return;
  }
}

void RemoveTemporaryFiles() {
  Closing.store(true);
  // Another thread may be making a file it has listed: let it finish (for a
  // second at the most), so that the file is there to be removed. This
  // thread's own making, if a signal broke into it, stops here.
  const int own = MakingHere ? 1 : 0;
  for (int waited = 0; Making.load() > own && waited < 1000; ++waited) {
    const timespec millisecond{0, 1000000};
    nanosleep(&millisecond, nullptr);
  }
  for (TTemporarySlot& slot : TemporarySlots) {
    if (slot.State.load(std::memory_order_acquire) == SlotListed) unlink(slot.Name);
  }
}

}  // namespace quillfen::platform
