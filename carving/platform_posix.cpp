// The platform seam on POSIX systems (Linux).
#include <fcntl.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <system_error>

#include "errors.h"
#include "hidden_name.h"
#include "platform.h"

namespace quillfen::platform {

const char PathSeparator = '/';

bool IsPathSeparator(char Character) { return Character == '/'; }

bool IsExistingFile(const std::string& Path) {
  struct stat info {};
  if (Path.empty() || stat(Path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

bool IsExistingFolder(const std::string& Path) {
  struct stat info {};
  return !Path.empty() && stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ProgramFolder() {
  std::error_code error;
  std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  const auto slash = executable.rfind('/');
  if (error || slash == std::string::npos) return "./";
  return executable.substr(0, slash + 1);
}

std::string FullPath(const std::string& Path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(Path, error);
  if (error) return Path;
  return full.lexically_normal().string();
}

std::string SystemErrorText(int Code) {
  std::string text = std::strerror(Code);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

int InputInUseCode() { return EBUSY; }

void PrepareForRun() { std::signal(SIGXFSZ, SIG_IGN); }

// ---------------------------------------------------------------------------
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

// Opens without blocking, so that a FIFO slipped in after the path check is
// refused instead of waited on, then makes the descriptor blocking again.
int OpenReadable(const std::string& Path) {
  const int descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) throw EFOpenError(Path, errno);
  struct stat info {};
  int error = 0;
  if (fstat(descriptor, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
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

int Descriptor(std::intptr_t Handle) { return static_cast<int>(Handle); }

}  // namespace

TInputFile::TInputFile(const std::string& Path) : NativeHandle(OpenReadable(Path)) {
  // Seeking to the end gives block devices a size too.
  const off_t end = lseek(Descriptor(NativeHandle), 0, SEEK_END);
  if (end < 0) {
    const int error = errno;
    close(Descriptor(NativeHandle));
    throw EFOpenError(Path, error);
  }
  FileSize = end;
  MapGuard = TakeGuardSlot();
}

TInputFile::~TInputFile() {
  if (MapGuard >= 0) {
    GuardSlots[MapGuard].Begin.store(0);
    GuardSlots[MapGuard].End.store(0);
    GuardSlots[MapGuard].InUse.store(false);
  }
  close(Descriptor(NativeHandle));
}

std::size_t TInputFile::MapAlignment() {
  static const auto pageSize = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  return pageSize;
}

// Asks the system to start reading Length bytes from Offset into its cache.
// Linux cuts each such request down to the device's read-ahead or its
// largest transfer, often only 128 KiB to a few MiB, so a whole window is
// asked for piece by piece; without that, most of the next window is read
// only when it is mapped, in small synchronous reads.
void TInputFile::ReadAhead(std::int64_t Offset, std::size_t Length) const {
  constexpr std::int64_t Piece = 1 << 20;
  const std::int64_t end = std::min(FileSize, Offset + static_cast<std::int64_t>(Length));
  for (std::int64_t at = Offset; at < end; at += Piece) {
    posix_fadvise(Descriptor(NativeHandle), at, static_cast<off_t>(std::min(Piece, end - at)), POSIX_FADV_WILLNEED);
  }
}

const std::uint8_t* TInputFile::Map(std::int64_t Offset, std::size_t Length) {
  if (MapGuard < 0 || Length == 0) return nullptr;
  // Populated at once: one system call instead of a page fault every few
  // pages. The run moves on window by window, so the system then starts
  // reading the next window while this one is searched.
  void* address = mmap(nullptr, Length, PROT_READ, MAP_SHARED | MAP_POPULATE, Descriptor(NativeHandle), Offset);
  if (address == MAP_FAILED) return nullptr;
  ReadAhead(Offset + static_cast<std::int64_t>(Length), Length);
  const auto begin = reinterpret_cast<std::uintptr_t>(address);
  GuardSlots[MapGuard].Begin.store(begin);
  GuardSlots[MapGuard].End.store(begin + Length);
  return static_cast<const std::uint8_t*>(address);
}

void TInputFile::Unmap(const std::uint8_t* Address, std::size_t Length) {
  if (Address == nullptr) return;
  GuardSlots[MapGuard].Begin.store(0);
  GuardSlots[MapGuard].End.store(0);
  munmap(const_cast<std::uint8_t*>(Address), Length);
}

bool TInputFile::MappedBytesLost() const { return MapGuard >= 0 && GuardSlots[MapGuard].Lost.load(); }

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

bool TInputFile::IsSameFile(const std::string& Path) const {
  struct stat named {};
  struct stat open {};
  if (stat(Path.c_str(), &named) != 0 || fstat(Descriptor(NativeHandle), &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// ---------------------------------------------------------------------------
// Output files

namespace {

// A hidden name beside FileName, so that a folder listing shows no
// half-written stream under a name a user would open.
std::string HiddenNameFor(const std::string& FileName) {
  const auto slash = FileName.rfind('/');
  if (slash == std::string::npos) return quillfen::HiddenNameFor("", FileName);
  return quillfen::HiddenNameFor(FileName.substr(0, slash + 1), FileName.substr(slash + 1));
}

std::string FolderOf(const std::string& FileName) {
  const auto slash = FileName.rfind('/');
  return slash == std::string::npos ? "." : FileName.substr(0, slash + 1);
}

// The hidden names in use, where a signal handler can find them and remove
// the files: a fixed table, written and read with atomics only. A name is
// listed before its file is made and struck off once the file is gone or
// renamed, so that no moment leaves a file the table does not know of.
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

void StrikeTemporary(const std::string& Name) {
  for (TTemporarySlot& slot : TemporarySlots) {
    if (slot.State.load(std::memory_order_acquire) != SlotListed || Name != slot.Name) continue;
    int expected = SlotListed;
    if (slot.State.compare_exchange_strong(expected, SlotFilling)) slot.State.store(SlotFree);
    return;
  }
}

// Gives the unnamed file open as Descriptor the name Name, which must be free.
int LinkUnnamed(int Descriptor, const std::string& Name) {
  // The descriptor itself can be linked where the process may (privileged);
  // else through its /proc entry, which costs a walk through /proc.
  static std::atomic<bool> linkingDescriptors{true};
  if (linkingDescriptors.load(std::memory_order_relaxed)) {
    if (linkat(Descriptor, "", AT_FDCWD, Name.c_str(), AT_EMPTY_PATH) == 0) return 0;
    if (errno != ENOENT && errno != EPERM) return errno;
    linkingDescriptors.store(false, std::memory_order_relaxed);
  }
  const std::string self = "/proc/self/fd/" + std::to_string(Descriptor);
  if (linkat(AT_FDCWD, self.c_str(), AT_FDCWD, Name.c_str(), AT_SYMLINK_FOLLOW) == 0) return 0;
  return errno;
}

}  // namespace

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

// The file is made without a name, so that nothing is left behind when the
// process dies, however it dies; it gets its name once complete. Where the
// file system makes no unnamed files, it is written under a hidden name and
// renamed.
TOutputFile::TOutputFile(const std::string& FileName) : FileName(FileName) {
  NativeHandle = open(FolderOf(FileName).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (NativeHandle >= 0) return;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw EFCreateError(FileName, errno);
  for (int attempt = 0; attempt < 100; ++attempt) {
    TemporaryName = HiddenNameFor(FileName);
    const TMakingHidden making;
    if (TMakingHidden::Refused()) {
      TemporaryName.clear();
      throw EFCreateError(FileName, EINTR);
    }
    ListTemporary(TemporaryName);
    NativeHandle = open(TemporaryName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    if (NativeHandle >= 0) return;
    const int error = errno;
    StrikeTemporary(TemporaryName);
    TemporaryName.clear();
    if (error != EEXIST) throw EFCreateError(FileName, error);
  }
  throw EFCreateError(FileName, EEXIST);
}

TOutputFile::~TOutputFile() {
  if (NativeHandle >= 0) close(Descriptor(NativeHandle));
  if (!Committed && !TemporaryName.empty()) {
    unlink(TemporaryName.c_str());
    StrikeTemporary(TemporaryName);
  }
}

void TOutputFile::Write(const void* Data, std::size_t Count) {
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    const ssize_t written = write(Descriptor(NativeHandle), bytes, Count);
    if (written < 0 && errno == EINTR) continue;
    // A write that takes nothing without an error has met a full disk.
    if (written <= 0) throw EWriteError(FileName, written < 0 ? errno : ENOSPC);
    bytes += written;
    Count -= static_cast<std::size_t>(written);
  }
}

std::int64_t TOutputFile::CopyInKernel(TInputFile& Input, std::int64_t Offset, std::int64_t Count) {
  std::int64_t done = 0;
  while (done < Count) {
    loff_t from = Offset + done;
    const ssize_t got = copy_file_range(Descriptor(Input.Handle()), &from, Descriptor(NativeHandle), nullptr,
                                        static_cast<std::size_t>(Count - done), 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0 && (errno == ENOSPC || errno == EFBIG || errno == EDQUOT)) throw EWriteError(FileName, errno);
    // Declined (another file system, a kernel without it), the input's end,
    // or an I/O error that could be either side's: the caller copies the
    // rest itself, where a failing read and a failing write tell apart.
    if (got <= 0) break;
    done += got;
  }
  return done;
}

void TOutputFile::Commit() {
  if (TemporaryName.empty()) {
    // Unnamed: linked under the final name when that is free, else under a
    // hidden one that is then renamed over whatever holds the final name.
    int error = LinkUnnamed(Descriptor(NativeHandle), FileName);
    if (error == EEXIST) {
      for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        TemporaryName = HiddenNameFor(FileName);
        const TMakingHidden making;
        if (TMakingHidden::Refused()) {
          error = EINTR;
          break;
        }
        ListTemporary(TemporaryName);
        error = LinkUnnamed(Descriptor(NativeHandle), TemporaryName);
        if (error != 0) StrikeTemporary(TemporaryName);
      }
      if (error != 0) TemporaryName.clear();
    }
    if (error != 0) throw EFCreateError(FileName, error);
  }
  const int closed = close(Descriptor(NativeHandle));
  const int closeError = errno;
  NativeHandle = -1;
  if (closed != 0) {
    if (TemporaryName.empty()) unlink(FileName.c_str());
    throw EWriteError(FileName, closeError);
  }
  if (!TemporaryName.empty() && rename(TemporaryName.c_str(), FileName.c_str()) != 0) {
    throw EFCreateError(FileName, errno);
  }
  Committed = true;
  if (!TemporaryName.empty()) StrikeTemporary(TemporaryName);
}

}  // namespace quillfen::platform
