// The input on POSIX systems (Linux): mapped or read, its holes found with
// SEEK_DATA, and a guard for mapped bytes that vanish.
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <fstream>
#include <mutex>
#include <string>

#include "carving/errors.h"
#include "carving/platform/input_file.h"
#include "carving/platform/posix/handles.h"

namespace quillfen::platform {

// The guard of mapped input. A file that shrinks while it is mapped raises
// SIGBUS on the first touch of a page past its new end. The guard puts a page
// of zeros in that page's place, so that the touch completes, and marks the
// file's bytes as lost; the engine asks before it trusts what it has read.

namespace {

// One mapping of a file: [Begin, End) of the address space.
struct TGuardRange {
  std::atomic<bool> Taken{false};
  std::atomic<std::uintptr_t> Begin{0};
  std::atomic<std::uintptr_t> End{0};
};

struct TGuardSlot {
  std::atomic<bool> InUse{false};
  // The window of the file's stream and the copy windows of two threads,
  // one more to spare.
  std::array<TGuardRange, 4> Ranges;
  std::atomic<bool> Lost{false};
};

std::array<TGuardSlot, 64> GuardSlots;
struct sigaction PreviousBusHandler {};
std::uintptr_t GuardPageSize = 4096;

void OnBusError(int Signal, siginfo_t* Info, void* Context) {
  const auto address = reinterpret_cast<std::uintptr_t>(Info->si_addr);
  for (TGuardSlot& slot : GuardSlots) {
    for (TGuardRange& range : slot.Ranges) {
      if (address < range.Begin.load() || address >= range.End.load()) continue;
      void* page = reinterpret_cast<void*>(address & ~(GuardPageSize - 1));
      if (mmap(page, GuardPageSize, PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED, -1, 0) != MAP_FAILED) {
        slot.Lost.store(true);
        return;
      }
      break;
    }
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

// Puts Length bytes at Address under the guard of Slot; false when the slot
// guards as many mappings as it can already.
bool Guard(TGuardSlot& Slot, const void* Address, std::size_t Length) {
  for (TGuardRange& range : Slot.Ranges) {
    bool expected = false;
    if (!range.Taken.compare_exchange_strong(expected, true)) continue;
    const auto begin = reinterpret_cast<std::uintptr_t>(Address);
    range.Begin.store(begin);
    range.End.store(begin + Length);
    return true;
  }
  return false;
}

void Unguard(TGuardSlot& Slot, const void* Address) {
  for (TGuardRange& range : Slot.Ranges) {
    if (range.Begin.load() != reinterpret_cast<std::uintptr_t>(Address)) continue;
    range.End.store(0);
    range.Begin.store(0);
    range.Taken.store(false);
    return;
  }
}

// The read-ahead, in KiB, of the device the file open as File lies on, as
// the system reports it: the device's own setting, or its whole disk's for a
// partition; -1 where it reports none (file systems in memory or without one
// device, such as tmpfs and btrfs).
int DeviceReadAheadKiB(int File) {
  struct stat info {};
  if (fstat(File, &info) != 0) return -1;
  const dev_t device = S_ISBLK(info.st_mode) ? info.st_rdev : info.st_dev;
  const std::string number = std::to_string(major(device)) + ":" + std::to_string(minor(device));
  // Whole disks, device mappers, and NFS and FUSE mounts have a backing
  // device of their own number; a partition has its disk's queue.
  for (const std::string& path : {"/sys/class/bdi/" + number + "/read_ahead_kb",
                                  "/sys/dev/block/" + number + "/../queue/read_ahead_kb"}) {
    std::ifstream setting(path);
    int kib = -1;
    if (setting >> kib && kib >= 0) return kib;
  }
  return -1;
}

// Whether the run asks the system to read ahead of the search itself.
// Windows are mapped without being populated: a fault maps a whole large
// folio of the page cache at once, where populating the mapping walks it
// page by page, and the system reads ahead of the faults on its own, as far
// as the disk's read-ahead. Where that is large (8 MiB), the faults alone
// keep the disk busy, and requests of the run's own only cost system calls,
// also when the file is in the page cache already. Where it is small (the
// usual 128 KiB), the faults read in small steps and the search waits on
// each: then the run asks for the window and the next one, piece by piece,
// as it maps the window. Where the system does not say, it reads ahead on
// its own. (Measured: see the README's benchmark table.)
constexpr int AskAheadBelowKiB = 8192;

// Asks the system to start reading Length bytes from Offset of the file open
// as File, FileSize bytes long, into its cache. Linux cuts each such request
// down to the device's read-ahead or its largest transfer, so the bytes are
// asked for piece by piece.
void ReadAhead(int File, std::int64_t FileSize, std::int64_t Offset, std::int64_t Length) {
  constexpr std::int64_t Piece = 1 << 20;
  const std::int64_t end = std::min(FileSize, Offset + Length);
  for (std::int64_t at = Offset; at < end; at += Piece) {
    posix_fadvise(File, at, static_cast<off_t>(std::min(Piece, end - at)), POSIX_FADV_WILLNEED);
  }
}

// Maps Length bytes from Offset of the file open as File, with the mmap
// flags Flags besides, under the guard of slot Slot; nullptr where the file
// has no slot, the system will not map it, or the slot guards as many
// mappings as it can.
const std::uint8_t* MapGuarded(int Slot, int File, std::int64_t Offset, std::size_t Length, int Flags) {
  if (Slot < 0 || Length == 0) return nullptr;
  void* address = mmap(nullptr, Length, PROT_READ, MAP_SHARED | Flags, File, Offset);
  if (address == MAP_FAILED) return nullptr;
  if (!Guard(GuardSlots[Slot], address, Length)) {
    munmap(address, Length);
    return nullptr;
  }
  return static_cast<const std::uint8_t*>(address);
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
  bool AsksAhead = false;  // see AskAheadBelowKiB
  std::int64_t AskedUpTo = 0;  // the end of what was asked for so far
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
  const int readAhead = DeviceReadAheadKiB(Descriptor(NativeHandle));
  State->AsksAhead = readAhead >= 0 && readAhead < AskAheadBelowKiB;
}

TInputFile::~TInputFile() {
  if (const int guard = State->MapGuard; guard >= 0) GuardSlots[guard].InUse.store(false);
  close(Descriptor(NativeHandle));
}

std::size_t TInputFile::MapAlignment() {
  static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return pageSize;
}

const std::uint8_t* TInputFile::Map(std::int64_t Offset, std::size_t Length) {
  const std::uint8_t* address = MapGuarded(State->MapGuard, Descriptor(NativeHandle), Offset, Length, 0);
  if (address != nullptr && State->AsksAhead) {
    // This window and the next one, so that the system reads the next while
    // this one is searched; nothing twice as the windows move on.
    const auto length = static_cast<std::int64_t>(Length);
    const std::int64_t from = std::max(State->AskedUpTo, Offset);
    const std::int64_t to = std::min(FileSize, Offset + 2 * length);
    if (to > from) ReadAhead(Descriptor(NativeHandle), FileSize, from, to - from);
    State->AskedUpTo = std::max(State->AskedUpTo, to);
  }
  return address;
}

// The bytes of a copy are populated as they are mapped: a write from a page
// not mapped yet copies short, and the system then maps it and writes again,
// which, into a file cached in large folios, costs zeroing and copying much
// of the same folio twice or more (measured: a carve of 1,024 streams of
// 1 MiB took up to three times the task-clock, most of it zeroing and
// copying in the write).
const std::uint8_t* TInputFile::MapForCopies(std::int64_t Offset, std::size_t Length) {
  return MapGuarded(State->MapGuard, Descriptor(NativeHandle), Offset, Length, MAP_POPULATE);
}

void TInputFile::Unmap(const std::uint8_t* Address, std::size_t Length) {
  if (Address == nullptr) return;
  Unguard(GuardSlots[State->MapGuard], Address);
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

bool TInputFile::Reaches(std::int64_t End) const {
  struct stat info {};
  if (fstat(Descriptor(NativeHandle), &info) != 0) return false;
  return !S_ISREG(info.st_mode) || info.st_size >= End;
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
