// The input on POSIX systems (Linux): mapped or read, its holes found with
// SEEK_DATA, and a guard for mapped bytes that vanish.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "carving/errors.h"
#include "carving/platform/input_file.h"
#include "carving/platform/posix/handles.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14, newer than some C libraries' headers
#endif

namespace quillfen::platform {

// The guard of mapped input. A file that shrinks while it is mapped raises
// SIGBUS on the first touch of a page past its new end, and so does a page
// the device fails to read. The guard puts a page of zeros in that page's
// place, so that the touch completes, and marks the file's bytes as lost;
// the engine asks before it trusts what it has read, and tells the two
// causes apart by the file's size.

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

// The size of the device open as File now: what BLKGETSIZE64 says, or -1.
std::int64_t DeviceSize(int File) {
  std::uint64_t size = 0;
  if (ioctl(File, BLKGETSIZE64, &size) != 0) return -1;
  return static_cast<std::int64_t>(size);
}

// Opens the device open as File once more, for reads past the cache.
int OpenDirect(int File) {
  const std::string path = "/proc/self/fd/" + std::to_string(File);
  const int direct = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_DIRECT);
  return direct >= 0 ? direct : -1;
}

// Reads Count bytes at Offset of the device open past the cache as Direct,
// in steps of whole sectors, down to single sectors once a step fails;
// stops at the first sector that fails, with its code in Failure (0 when
// none did), or at the device's end. Returns the bytes that arrived.
std::size_t ReadDirect(int Direct, std::size_t SectorSize, std::int64_t Offset, std::uint8_t* Out,
                       std::size_t Count, int& Failure) {
  constexpr std::size_t Chunk = std::size_t{64} << 10;
  const auto sector = static_cast<std::int64_t>(SectorSize);
  const std::size_t largest = std::max(Chunk / SectorSize, std::size_t{1}) * SectorSize;
  const std::unique_ptr<std::uint8_t, void (*)(std::uint8_t*)> scratch(
      static_cast<std::uint8_t*>(::operator new(largest, std::align_val_t{TInputFile::SectorBufferAlignment})),
      [](std::uint8_t* Bytes) { ::operator delete(Bytes, std::align_val_t{TInputFile::SectorBufferAlignment}); });
  const std::int64_t end = Offset + static_cast<std::int64_t>(Count);
  std::size_t step = largest;
  std::int64_t at = Offset;
  Failure = 0;
  while (at < end) {
    const std::int64_t from = at - at % sector;
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(
        static_cast<std::int64_t>(step), (end - from + sector - 1) / sector * sector));
    const ssize_t got = pread(Direct, scratch.get(), wanted, from);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && step > SectorSize) {
      step = SectorSize;  // the bad sector is in this step: find it
      continue;
    }
    if (got < 0) {
      Failure = errno;
      break;
    }
    const std::int64_t arrived = std::min(end, from + got);
    if (arrived > at) std::memcpy(Out + (at - Offset), scratch.get() + (at - from), static_cast<std::size_t>(arrived - at));
    at = std::max(at, arrived);
    if (static_cast<std::size_t>(got) < wanted) break;  // the device's end
  }
  return static_cast<std::size_t>(at - Offset);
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
  bool Device = false;  // a block device, not a regular file
  std::size_t SectorSize = 512;
  // The device opened again to read past the system's cache, or -1: the
  // cache reads whole pages, and fails all of one for one bad sector in it.
  int Direct = -1;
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
  struct stat info {};
  State->Device = fstat(Descriptor(NativeHandle), &info) == 0 && S_ISBLK(info.st_mode);
  int sectorSize = 0;
  if (State->Device && ioctl(Descriptor(NativeHandle), BLKSSZGET, &sectorSize) == 0 && sectorSize > 0) {
    State->SectorSize = static_cast<std::size_t>(sectorSize);
  }
  if (State->Device) State->Direct = OpenDirect(Descriptor(NativeHandle));
}

TInputFile::~TInputFile() {
  if (State->Direct >= 0) close(State->Direct);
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
  // reading the next window while this one is searched. MADV_POPULATE_READ
  // rather than MAP_POPULATE, which retries a page the device fails to read
  // for ever: the madvise fails, and such a window is read instead, where
  // the failing sectors can be told.
  void* address = mmap(nullptr, Length, PROT_READ, MAP_SHARED, Descriptor(NativeHandle), Offset);
  if (address == MAP_FAILED) return nullptr;
  // Kernels before 5.14 know no MADV_POPULATE_READ (EINVAL): their pages
  // fault in as they are touched.
  if (madvise(address, Length, MADV_POPULATE_READ) != 0 && errno != EINVAL && errno != EINTR) {
    munmap(address, Length);
    return nullptr;
  }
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

bool TInputFile::Shrunk() const { return MappedBytesLost() || ShorterNow(); }

bool TInputFile::ShorterNow() const {
  if (State->Device) return DeviceSize(Descriptor(NativeHandle)) < FileSize;
  struct stat info {};
  if (fstat(Descriptor(NativeHandle), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  return info.st_size < FileSize;
}

void TInputFile::ForgetLostBytes() {
  if (State->MapGuard >= 0) GuardSlots[State->MapGuard].Lost.store(false);
}

std::size_t TInputFile::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count) {
  int failure = 0;
  return ReadAt(Offset, Buffer, Count, failure);
}

std::size_t TInputFile::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count, int& Failure) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::size_t done = 0;
  Failure = 0;
  while (done < Count) {
    const ssize_t got = pread(Descriptor(NativeHandle), out + done, Count - done, Offset + static_cast<std::int64_t>(done));
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) Failure = errno;
    if (got <= 0) break;
    done += static_cast<std::size_t>(got);
  }
  if (Failure == EIO && State->Direct >= 0) {
    done += ReadDirect(State->Direct, State->SectorSize, Offset + static_cast<std::int64_t>(done), out + done,
                       Count - done, Failure);
  }
  return done;
}

std::size_t TInputFile::SectorSize() const { return State->SectorSize; }

int TInputFile::ReadSectors(std::int64_t Offset, void* Buffer, std::size_t Count) {
  if (State->Direct >= 0) {
    ssize_t got = 0;
    do {
      got = pread(State->Direct, Buffer, Count, Offset);
    } while (got < 0 && errno == EINTR);
    if (got >= 0 && static_cast<std::size_t>(got) == Count) return 0;
    // EINVAL: the device takes no such read past its cache after all.
    if (got < 0 && errno != EINVAL) return errno;
  }
  // Through the cache, and a short device read told from the file's end.
  int failure = 0;
  if (ReadAt(Offset, Buffer, Count, failure) == Count) return 0;
  return failure != 0 ? failure : -1;
}

bool TInputFile::IsUnreadableCode(int Code) { return Code == EIO; }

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
