// The scratch file on POSIX systems (Linux): without a name, or unlinked at
// once where the file system makes no unnamed files; space given back by
// punching holes.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/hidden_name.h"
#include "carving/platform/posix/handles.h"
#include "carving/platform/scratch_file.h"
#include "carving/platform/temporary_files.h"

namespace quillfen::platform {

TScratchFile::TScratchFile(const std::string& Folder) : Name(Folder + "scratch") {
  NativeHandle = open(Folder.empty() ? "." : Folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (NativeHandle >= 0) return;
  if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL) throw platform::CreateError(Name, errno);
  std::string hidden;
  const int error = MakeHiddenFile(Name, hidden, [this](const std::string& Candidate) {
    NativeHandle = open(Candidate.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    return NativeHandle >= 0 ? 0 : errno;
  });
  if (error != 0) throw platform::CreateError(Name, error);
  unlink(hidden.c_str());
  StrikeTemporary(hidden);
}

TScratchFile::~TScratchFile() { close(Descriptor(NativeHandle)); }

void TScratchFile::Write(const void* Data, std::size_t Count) {
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    const ssize_t written = pwrite(Descriptor(NativeHandle), bytes, Count, Written);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw EWriteError(Name, written < 0 ? errno : ENOSPC);
    bytes += written;
    Count -= static_cast<std::size_t>(written);
    Written += written;
  }
}

void TScratchFile::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  while (Count > 0) {
    const ssize_t got = pread(Descriptor(NativeHandle), out, Count, Offset);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) throw EReadError();
    out += got;
    Count -= static_cast<std::size_t>(got);
    Offset += got;
  }
}

void TScratchFile::Discard(std::int64_t Offset, std::int64_t Count) {
  // Where the file system punches no holes, the space comes back when the
  // file goes.
  fallocate(Descriptor(NativeHandle), FALLOC_FL_PUNCH_HOLE | FALLOC_FL_KEEP_SIZE, Offset, Count);
}

}  // namespace quillfen::platform
