// The input on POSIX systems (Linux): mapped or read, its holes found with
// SEEK_DATA, and a guard for mapped bytes that vanish.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <mutex>

#include "carving/errors.h"
#include "carving/platform/input_file.h"
#include "carving/platform/posix/handles.h"

namespace quillfen::platform {

// The guard of mapped input. A file that shrinks while it is mapped raises
// SIGBUS on the first touch of a page past its new end. The guard puts a page
// of zeros in that page's place, so that the touch completes, and marks the
// file's bytes as lost; the engine asks before it trusts what it has read.

namespace {

struct TGuardSlot {
  std::atomic<bool> InUse{false};
  std::atomic<std::uintptr_t> Begin{0};
  std::atomic<std::uintptr_t> End{0};
  std::atomic<bool> Lost{false};
};

std::array<TGuardSlot, 64> GuardSlots;
struct sigaction PreviousBusHandler {};
std::uintptr_t GuardPageSize = 4096;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const auto address = reinterpret_cast<std::uintptr_t>(Info->si_addr);
  for (TGuardSlot& slot : GuardSlots) {
    if (address < slot.Begin.load() || address >= slot.End.load()) continue;
    void* page = reinterpret_cast<void*>(address & ~(GuardPageSize - 1));
    if (mmap(page, GuardPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
      slot.Lost.store(true);
      return;
    }
    break;
  }
  // Not ours: whoever handled SIGBUS before handles it now.
  if ((PreviousBusHandler.sa_flags & SA_SIGINFO) != 0 && PreviousBusHandler.sa_sigaction != nullptr) {
    PreviousBusHandler.sa_sigaction(Signal, Info, Context);
    return;
  }
  if (PreviousBusHandler.sa_handler != SIG_DFL && PreviousBusHandler.sa_handler != SIG_IGN) {
    PreviousBusHandler.sa_handler(Signal);
    return;
  }
  // Returning re-runs the faulting access, which now meets the default action.
  signal(SIGBUS, SIG_DFL);
}

void InstallBusGuard() {
  static std::once_flag installed;
  std::call_once(installed, [] {
    GuardPageSize = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    struct sigaction action {};
    action.sa_sigaction = OnBusError;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    sigaction(SIGBUS, &action, &PreviousBusHandler);
  });
}

int TakeGuardSlot() {
  InstallBusGuard();
  for (std::size_t i = 0; i < GuardSlots.size(); ++i) {
    bool expected = false;
    if (GuardSlots[i].InUse.compare_exchange_strong(expected, true)) {
      GuardSlots[i].Lost.store(false);
      return static_cast<int>(i);
    }
  }
  return -1;  // too many inputs open at once: they are read, not mapped
}

// Asks the system to start reading Length bytes from Offset of the file open
// as File, FileSize bytes long, into its cache. Linux cuts each such
// request down to the device's read-ahead or its largest transfer, often
// only 128 KiB to a few MiB, so a whole window is asked for piece by piece;
// without that, most of the next window is read only when it is mapped, in
// small synchronous reads.
void ReadAhead(int File, std::int64_t FileSize, std::int64_t Offset, std::size_t Length) {
  constexpr std::int64_t Piece = 1 << 20;
  const std::int64_t end = std::min(FileSize, Offset + static_cast<std::int64_t>(Length));
  for (std::int64_t at = Offset; at < end; at += Piece) {
    posix_fadvise(File, at, static_cast<off_t>(std::min(Piece, end - at)), POSIX_FADV_WILLNEED);
  }
}

}  // namespace

// Opens without blocking, so that a FIFO slipped in after the path check is
// refused, or read once waited on in poll, instead of waited on here,
// then makes the descriptor blocking again.
int OpenReadable(const std::string& Path, bool ReadOnce) {
  const int descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) throw EFOpenError(Path, errno);
  struct stat info {};
  int error = 0;
  if (fstat(descriptor, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!ReadOnce && !S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    error = EINVAL;
  } else if (fcntl(descriptor, F_SETFL, 0) != 0) {
    error = errno;
  }
  if (error != 0) {
    close(descriptor);
    throw EFOpenError(Path, error);
  }
  return descriptor;
}

struct TInputFile::TSystemState {
  int MapGuard = -1;  // this file's slot in the guard of mapped bytes
};

TInputFile::TInputFile(const std::string& Path)
    : State(std::make_unique<TSystemState>()), NativeHandle(OpenReadable(Path, false)) {
  // Seeking to the end gives block devices a size too.
  const off_t end = lseek(Descriptor(NativeHandle), 0, SEEK_END);
  if (end < 0) {
    const int error = errno;
    close(Descriptor(NativeHandle));
    throw EFOpenError(Path, error);
  }
  FileSize = end;
  State->MapGuard = TakeGuardSlot();
}

TInputFile::~TInputFile() {
  if (const int guard = State->MapGuard; guard >= 0) {
    GuardSlots[guard].Begin.store(0);
    GuardSlots[guard].End.store(0);
    GuardSlots[guard].InUse.store(false);
  }
  close(Descriptor(NativeHandle));
}

std::size_t TInputFile::MapAlignment() {
  static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return pageSize;
}

const std::uint8_t* TInputFile::Map(std::int64_t Offset, std::size_t Length) {
  const int guard = State->MapGuard;
  if (guard < 0 || Length == 0) return nullptr;
  // Populated at once: one system call instead of a page fault every few
  // pages. The run moves on window by window, so the system then starts
  // reading the next window while this one is searched.
  void* address = mmap(nullptr, Length, PROT_READ, MAP_SHARED | MAP_POPULATE, Descriptor(NativeHandle), Offset);
  if (address == MAP_FAILED) return nullptr;
  ReadAhead(Descriptor(NativeHandle), FileSize, Offset + static_cast<std::int64_t>(Length), Length);
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  GuardSlots[guard].Begin.store(begin);
  GuardSlots[guard].End.store(begin + Length);
  return static_cast<const std::uint8_t*>(address);
}

void TInputFile::Unmap(const std::uint8_t* Address, std::size_t Length) {
  if (Address == nullptr) return;
  GuardSlots[State->MapGuard].Begin.store(0);
  GuardSlots[State->MapGuard].End.store(0);
  munmap(const_cast<std::uint8_t*>(Address), Length);
}

bool TInputFile::MappedBytesLost() const {
  return State->MapGuard >= 0 && GuardSlots[State->MapGuard].Lost.load();
}

bool TInputFile::Shrunk() const {
  if (MappedBytesLost()) return true;
  struct stat info {};
  if (fstat(Descriptor(NativeHandle), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return info.st_size < FileSize;
}

std::size_t TInputFile::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::size_t done = 0;
  while (done < Count) {
    const ssize_t got = pread(Descriptor(NativeHandle), out + done, Count - done, Offset + static_cast<std::int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

std::int64_t TInputFile::NextData(std::int64_t From) const {
  if (From < 0 || From >= FileSize) return From;
  const off_t data = lseek(Descriptor(NativeHandle), From, SEEK_DATA);
  if (data >= 0) return std::min<std::int64_t>(data, FileSize);
  if (errno != ENXIO) return From;
  // ENXIO: nothing but a hole from From on, or the file has shrunk since it
  // was opened. A shrunk file must not pass for holes: the search goes on at
  // its new end, where the next read fails as it should.
  const off_t end = lseek(Descriptor(NativeHandle), 0, SEEK_END);
  if (end < 0 || end >= FileSize) return FileSize;
  return std::max<std::int64_t>(From, end);
}

bool TInputFile::IsSameFile(const std::string& Path) const { return IsSameFileAs(Descriptor(NativeHandle), Path); }

}  // namespace quillfen::platform
