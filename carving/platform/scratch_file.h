// The platform seam: a scratch file, for bytes a run sets aside and reads
// back. Each system makes it in a source file of its own
// (posix/scratch_file.cpp, win32/scratch_file.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillfen::platform {

// A file that never outlives the process, however it ends: made without a
// name where the system can, else under a hidden name removed at once (on
// Windows, removed as it is closed).
class TScratchFile {
 public:
  // Makes the file in Folder, which ends with a path separator. Throws
  // EFCreateError.
  explicit TScratchFile(const std::string& Folder);
  ~TScratchFile();

  TScratchFile(const TScratchFile&) = delete;
  TScratchFile& operator=(const TScratchFile&) = delete;

  // Appends Count bytes. Throws EWriteError when the file takes fewer.
  void Write(const void* Data, std::size_t Count);
  // The bytes written so far.
  std::int64_t Size() const { return Written; }
  // Reads Count bytes at Offset. Throws EReadError when fewer arrive.
  void ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count);
  // The Count bytes at Offset are not needed any more: the disk space they
  // take goes back where the system can.
  void Discard(std::int64_t Offset, std::int64_t Count);

 private:
  std::string Name;  // for messages: the folder's "scratch"
  std::intptr_t NativeHandle = -1;
  std::int64_t Written = 0;
};

}  // namespace quillfen::platform
