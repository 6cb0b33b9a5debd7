// Output files on POSIX systems (Linux).
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdio>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/hidden_name.h"
#include "carving/platform/output_file.h"
#include "carving/platform/paths.h"
#include "carving/platform/posix/handles.h"
#include "carving/platform/temporary_files.h"

namespace quillfen::platform {
namespace {

std::string FolderOf(const std::string& FileName) {
  const std::size_t start = FileNameStart(FileName);
  return start == 0 ? "." : FileName.substr(0, start);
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

void PrepareForRun() { std::signal(SIGXFSZ, SIG_IGN); }

int RenameOutput(const std::string& From, const std::string& To) {
  return std::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

std::size_t OutputsHeldAtMost(bool Unnamed) {
  // Half the list of temporary files: the rest is for the copies ahead.
  if (!Unnamed) return 32;
  // Files the process opens beside the held outputs: the standard streams,
  // the input, the report, the output being written, a scratch file, and
  // whatever the C++ library and the system's libraries open.
  constexpr rlim_t Reserve = 64;
  rlimit limit{};
  if (getrlimit(RLIMIT_NOFILE, &limit) != 0) return 0;
  if (limit.rlim_cur < limit.rlim_max) {
    rlimit raised = limit;
    raised.rlim_cur = limit.rlim_max;
    if (setrlimit(RLIMIT_NOFILE, &raised) == 0) limit = raised;
  }
  // No process is let hold more than about a million files on Linux.
  const rlim_t usable = std::min<rlim_t>(limit.rlim_cur, rlim_t{1} << 20);
  return usable > Reserve ? static_cast<std::size_t>(usable - Reserve) : 0;
}

// The file is made without a name, so that nothing is left behind when the
// process dies, however it dies; it gets its name once complete. Where the
// file system makes no unnamed files, it is written under a hidden name and
// renamed.
TOutputFile::TOutputFile(const std::string& FileName) : FileName(FileName) {
  NativeHandle = open(FolderOf(FileName).c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0666);
  if (NativeHandle >= 0) return;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw platform::CreateError(FileName, errno);
  const int error = MakeHiddenFile(FileName, TemporaryName, [this](const std::string& Name) {
    NativeHandle = open(Name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0666);
    return NativeHandle >= 0 ? 0 : errno;
  });
  if (error != 0) throw platform::CreateError(FileName, error);
}

TOutputFile::~TOutputFile() {
  if (NativeHandle >= 0) close(Descriptor(NativeHandle));
  if (!Committed && !TemporaryName.empty()) {
    unlink(TemporaryName.c_str());
    StrikeTemporary(TemporaryName);
  }
}

void TOutputFile::WriteBytes(const void* Data, std::size_t Count) {
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    const ssize_t written = write(Descriptor(NativeHandle), bytes, Count);
    if (written < 0 && errno == EINTR) continue;
    // Only bytes mapped from the input can fail to be read.
    if (written < 0 && errno == EFAULT) throw EReadError();
    // A write that takes nothing without an error has met a full disk.
    if (written <= 0) throw EWriteError(FileName, written < 0 ? errno : ENOSPC);
    bytes += written;
    Count -= static_cast<std::size_t>(written);
  }
}

std::int64_t TOutputFile::CopyInKernel(TInputFile& Input, std::int64_t Offset, std::int64_t Count) {
  // Room for the bytes is set aside first, so that ext4 copies them into
  // blocks it holds, not into blocks it promises one by one as they come (a
  // 512 MiB stream was copied about 8 % faster). Only a hint: where the file
  // system cannot, or shares the input's blocks instead, nothing changes.
  const off_t end = lseek(Descriptor(NativeHandle), 0, SEEK_CUR);
  if (end >= 0) fallocate(Descriptor(NativeHandle), FALLOC_FL_KEEP_SIZE, end, static_cast<off_t>(Count));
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
  Written += done;
  return done;
}

int TOutputFile::SetAside(std::int64_t Bytes) {
  if (Bytes <= SetAsideTo) return 0;
  if (fallocate(Descriptor(NativeHandle), FALLOC_FL_KEEP_SIZE, 0, static_cast<off_t>(Bytes)) != 0) return errno;
  SetAsideTo = Bytes;
  return 0;
}

bool TOutputFile::Commit(const TKeepsName& Keeps) {
  if (SetAsideTo > 0) {
    // The room set aside past the file's end stays the file's until given back.
    const off_t end = lseek(Descriptor(NativeHandle), 0, SEEK_CUR);
    if (end >= 0 && end < SetAsideTo) {
      fallocate(Descriptor(NativeHandle), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, end,
                static_cast<off_t>(SetAsideTo - end));
    }
  }
  const auto kept = [&] { return Keeps && Keeps(FileName); };
  // Keeps is asked once: where linking found the name taken, else before
  // the rename.
  bool asked = false;
  if (TemporaryName.empty()) {
    // Unnamed: linked under the final name when that is free, else under a
    // hidden one that is then renamed over whatever holds the final name.
    int error = LinkUnnamed(Descriptor(NativeHandle), FileName);
    if (error == EEXIST) {
      asked = true;
      if (kept()) {
        close(Descriptor(NativeHandle));
        NativeHandle = -1;
        return false;
      }
      error = MakeHiddenFile(FileName, TemporaryName,
                             [this](const std::string& Name) { return LinkUnnamed(Descriptor(NativeHandle), Name); });
    }
    if (error != 0) throw platform::CreateError(FileName, error);
  }
  const int closed = close(Descriptor(NativeHandle));
  const int closeError = errno;
  NativeHandle = -1;
  if (closed != 0) {
    if (TemporaryName.empty()) unlink(FileName.c_str());
    throw EWriteError(FileName, closeError);
  }
  if (!TemporaryName.empty()) {
    if (!asked && kept()) return false;
    if (rename(TemporaryName.c_str(), FileName.c_str()) != 0) throw platform::CreateError(FileName, errno);
  }
  Committed = true;
  if (!TemporaryName.empty()) StrikeTemporary(TemporaryName);
  return true;
}

}  // namespace quillfen::platform
