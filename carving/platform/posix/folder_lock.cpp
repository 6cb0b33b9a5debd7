// The output folder's lock on POSIX systems (Linux): a write lock of an
// open file description (F_OFD_SETLK) over the whole lock file. It belongs
// to the descriptor, not to the process, so that nothing else the process
// opens or closes drops it, and it can be tested without being taken
// (F_OFD_GETLK).
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <fstream>
#include <thread>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/folder_lock.h"
#include "carving/platform/posix/handles.h"
#include "carving/platform/temporary_files.h"

namespace quillfen::platform {
namespace {

flock WholeFile(short Type) {
  flock lock{};
  lock.l_type = Type;
  lock.l_whence = SEEK_SET;
  return lock;
}

// Codes of a folder that takes no file of this process.
bool TakesNoFile(int Code) { return Code == EROFS || Code == EACCES || Code == EPERM; }

// Codes of a file system that keeps no locks.
bool KeepsNoLocks(int Code) { return Code == ENOLCK || Code == EINVAL || Code == ENOSYS || Code == EOPNOTSUPP; }

std::string ReadText(int Descriptor) {
  std::string text(4096, '\0');
  const ssize_t got = pread(Descriptor, text.data(), text.size(), 0);
  text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return text;
}

// The holder the lock file open as Descriptor names. A holder writes its
// text right after it takes the lock, so an empty file is read again for a
// tenth of a second.
std::string HolderOf(int Descriptor) {
  std::string text = ReadText(Descriptor);
  for (int tries = 0; text.empty() && tries < 20; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    text = ReadText(Descriptor);
  }
  return lock_file::HolderIn(text);
}

// This process's command line, word by word, as /proc tells it.
std::vector<std::string> OwnCommandLine() {
  std::ifstream file("/proc/self/cmdline", std::ios::binary);
  std::vector<std::string> words;
  for (std::string word; std::getline(file, word, '\0');) words.push_back(word);
  return words;
}

void WriteText(int Descriptor, const std::string& Text) {
  // A holder that cannot say who it is still holds the lock.
  if (ftruncate(Descriptor, 0) != 0) return;
  const ssize_t written = pwrite(Descriptor, Text.data(), Text.size(), 0);
  (void)written;
}

}  // namespace

TFolderLock::TFolderLock(const std::string& Folder) : FileName(lock_file::PathIn(Folder)) {
  // A run that ends removes its lock file while it still holds the lock, so
  // a lock taken on a file that no longer has the name is tried again.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const int descriptor = open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
    if (descriptor < 0) {
      const int error = errno;
      if (!TakesNoFile(error)) throw platform::CreateError(FileName, error);
      if (const std::optional<std::string> holder = FolderLockHolder(Folder)) throw platform::FolderInUseError(Folder, *holder);
      return;
    }
    flock lock = WholeFile(F_WRLCK);
    if (fcntl(descriptor, F_OFD_SETLK, &lock) != 0) {
      const int error = errno;
      const std::string holder = error == EAGAIN || error == EACCES ? HolderOf(descriptor) : "";
      close(descriptor);
      if (!holder.empty()) throw platform::FolderInUseError(Folder, holder);
      if (KeepsNoLocks(error)) return;
      throw platform::CreateError(FileName, error);
    }
    if (IsSameFileAs(descriptor, FileName)) {
      NativeHandle = descriptor;
      WriteText(descriptor, lock_file::TextOf(getpid(), OwnCommandLine()));
      // Listed, so that a process ended at once removes it too.
      MakeListed(FileName, [] { return 0; });
      return;
    }
    close(descriptor);
  }
  throw platform::CreateError(FileName, EAGAIN);
}

TFolderLock::~TFolderLock() {
  if (NativeHandle == -1) return;
  const int descriptor = Descriptor(NativeHandle);
  // Only its own file: a name that leads elsewhere now is another run's.
  if (IsSameFileAs(descriptor, FileName)) unlink(FileName.c_str());
  StrikeTemporary(FileName);
  close(descriptor);
}

std::optional<std::string> FolderLockHolder(const std::string& Folder) {
  const int descriptor = open(lock_file::PathIn(Folder).c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (descriptor < 0) return std::nullopt;
  flock lock = WholeFile(F_WRLCK);
  std::optional<std::string> holder;
  if (fcntl(descriptor, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK) holder = HolderOf(descriptor);
  close(descriptor);
  return holder;
}

}  // namespace quillfen::platform
