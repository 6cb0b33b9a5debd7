// The input on POSIX systems (Linux): mapped or read, its holes found with
// SEEK_DATA, and a guard for mapped bytes that vanish.
#include <fcntl.h>
#include <linux/fs.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <new>
#include <string>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/input_file.h"
#include "carving/platform/posix/handles.h"
#include "carving/platform/posix/read_ahead.h"

#ifndef MADV_POPULATE_READ
#define MADV_POPULATE_READ 22  // Linux 5.14, newer than some C libraries' headers
#endif
#ifndef __NR_cachestat
#define __NR_cachestat 451  // Linux 6.5, the same number on every architecture
#endif

namespace quillfen::platform {

// The guard of mapped input. A file that shrinks while it is mapped raises
// SIGBUS on the first touch of a page past its new end, and so does a page
// the device fails to read. The guard puts a page of zeros in that page's
// place, so that the touch completes, and marks the file's bytes as lost;
// the engine asks before it trusts what it has read, and tells the two
// causes apart by the file's size.

namespace {

// One mapping of a file: [Begin, End) of the address space.
struct TGuardRange {
  std::atomic<bool> Taken{false};
  std::atomic<std::uintptr_t> Begin{0};
  std::atomic<std::uintptr_t> End{0};
};

struct TGuardSlot {
  std::atomic<bool> InUse{false};
  std::array<TGuardRange, TInputFile::MostMappings> Ranges;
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
// as it maps the window, on a thread of the file's own (read_ahead.h).
// Where the system does not say, it reads ahead on its own. (Measured: see
// the README's benchmark table.) Where the system tells what it caches, the
// windows not in the cache are read ahead of the search instead, whatever
// the read-ahead (ReadsFasterThanMaps).
constexpr int AskAheadBelowKiB = 8192;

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

// MapGuarded, its pages read in at once with MADV_POPULATE_READ, not
// MAP_POPULATE, which retries a page the device fails to read for ever;
// nullptr also where a page cannot be read. Kernels before 5.14 know no
// MADV_POPULATE_READ (EINVAL): their pages fault in as they are touched.
const std::uint8_t* MapPopulated(int Slot, int File, std::int64_t Offset, std::size_t Length) {
  const std::uint8_t* address = MapGuarded(Slot, File, Offset, Length, 0);
  if (address == nullptr) return nullptr;
  auto* bytes = const_cast<std::uint8_t*>(address);
  if (madvise(bytes, Length, MADV_POPULATE_READ) != 0 && errno != EINVAL && errno != EINTR) {
    Unguard(GuardSlots[Slot], address);
    munmap(bytes, Length);
    return nullptr;
  }
  return address;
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

// What cachestat(2) answers of a range of a file.
struct TCacheStat {
  std::uint64_t Cached;
  std::uint64_t Dirty;
  std::uint64_t Writeback;
  std::uint64_t Evicted;
  std::uint64_t RecentlyEvicted;
};

// Asks the system how much of the Length bytes from Offset (both multiples
// of the page size) of the file open as File it holds in its cache; false
// where it cannot tell (before Linux 6.5: ENOSYS). Asking reads nothing.
bool AskCacheStat(int File, std::uint64_t Offset, std::uint64_t Length, TCacheStat& Answer) {
  struct {
    std::uint64_t Offset;
    std::uint64_t Length;
  } range{Offset, Length};
  return syscall(__NR_cachestat, File, &range, &Answer, 0) == 0;
}

// True when the system holds every page of Count bytes from Offset of the
// file open as File in its cache.
bool AllCached(int File, std::int64_t Offset, std::size_t Count) {
  const std::uint64_t page = TInputFile::MapAlignment();
  const std::uint64_t first = static_cast<std::uint64_t>(Offset) / page * page;
  const std::uint64_t last = (static_cast<std::uint64_t>(Offset) + Count + page - 1) / page * page;
  TCacheStat answer{};
  return AskCacheStat(File, first, last - first, answer) && answer.Cached * page >= last - first;
}

}  // namespace

// Opens without blocking, so that a FIFO slipped in after the path check is
// refused, or read once waited on in poll, instead of waited on here,
// then makes the descriptor blocking again.
int OpenReadable(const std::string& Path, bool ReadOnce) {
  const int descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) throw platform::OpenError(Path, errno);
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
    throw platform::OpenError(Path, error);
  }
  return descriptor;
}

struct TInputFile::TSystemState {
  int MapGuard = -1;  // this file's slot in the guard of mapped bytes
  bool AsksAhead = false;  // see AskAheadBelowKiB
  bool TellsCached = false;  // the system answers AllCached
  std::unique_ptr<TReadAhead> Ahead;  // asks, once the search begins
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
    throw platform::OpenError(Path, error);
  }
  FileSize = end;
  State->MapGuard = TakeGuardSlot();
  const int readAhead = DeviceReadAheadKiB(Descriptor(NativeHandle));
  State->AsksAhead = readAhead >= 0 && readAhead < AskAheadBelowKiB;
  struct stat info {};
  State->Device = fstat(Descriptor(NativeHandle), &info) == 0 && S_ISBLK(info.st_mode);
  int sectorSize = 0;
  if (State->Device && ioctl(Descriptor(NativeHandle), BLKSSZGET, &sectorSize) == 0 && sectorSize > 0) {
    State->SectorSize = static_cast<std::size_t>(sectorSize);
  }
  if (State->Device) State->Direct = OpenDirect(Descriptor(NativeHandle));
  TCacheStat answer{};
  State->TellsCached = AskCacheStat(Descriptor(NativeHandle), 0, MapAlignment(), answer);
}

TInputFile::~TInputFile() {
  State->Ahead.reset();  // before the file it asks about is closed
  if (State->Direct >= 0) close(State->Direct);
  if (const int guard = State->MapGuard; guard >= 0) GuardSlots[guard].InUse.store(false);
  close(Descriptor(NativeHandle));
}

std::size_t TInputFile::MapAlignment() {
  static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return pageSize;
}

const std::uint8_t* TInputFile::Map(std::int64_t Offset, std::size_t Length) {
  // A device's window is read in at once (MapPopulated), so that a window
  // with a sector the device fails to read is read instead, where the
  // failing sectors can be told.
  const int file = Descriptor(NativeHandle);
  const std::uint8_t* address = State->Device ? MapPopulated(State->MapGuard, file, Offset, Length)
                                              : MapGuarded(State->MapGuard, file, Offset, Length, 0);
  // Where the caller reads the windows into the cache itself, nothing more is asked.
  if (address != nullptr && State->AsksAhead && !(State->TellsCached && !State->Device)) {
    // This window and the next one, so that the system reads the next while
    // this one is searched; nothing twice as the windows move on. Asked on
    // a thread of the file's own, where one can be started.
    const auto length = static_cast<std::int64_t>(Length);
    if (!State->Ahead) State->Ahead = std::make_unique<TReadAhead>(file, FileSize);
    State->Ahead->Ask(Offset, std::min(FileSize, Offset + 2 * length));
  }
  return address;
}

bool TInputFile::TellsCached() const { return State->TellsCached; }

bool TInputFile::ReadsFasterThanMaps(std::int64_t Offset, std::size_t Length) const {
  return State->TellsCached && !State->Device && !AllCached(Descriptor(NativeHandle), Offset, Length);
}

const std::uint8_t* TInputFile::MapCached(std::int64_t Offset, std::size_t Length) {
  const int file = Descriptor(NativeHandle);
  if (!State->TellsCached || !AllCached(file, Offset, Length)) return nullptr;
  return MapGuarded(State->MapGuard, file, Offset, Length, 0);
}

void TInputFile::Unmap(const std::uint8_t* Address, std::size_t Length) {
  if (Address == nullptr) return;
  Unguard(GuardSlots[State->MapGuard], Address);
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

bool TInputFile::Reaches(std::int64_t End) const {
  struct stat info {};
  if (fstat(Descriptor(NativeHandle), &info) != 0) return false;
  return !S_ISREG(info.st_mode) || info.st_size >= End;
}

void TInputFile::ForgetLostBytes() {
  if (State->MapGuard >= 0) GuardSlots[State->MapGuard].Lost.store(false);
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

int TInputFile::UnreadableCodeOf(const std::string&) { return EIO; }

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
