// The scratch file on Windows: a hidden file that the system deletes as it
// is closed, which the end of the process does however it ends.
#include <windows.h>

#include <algorithm>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/hidden_name.h"
#include "carving/platform/scratch_file.h"
#include "carving/platform/temporary_files.h"
#include "carving/platform/wide_text.h"
#include "carving/platform/win32/handles.h"

namespace quillfen::platform {

TScratchFile::TScratchFile(const std::string& Folder) : Name(Folder + "scratch") {
  HANDLE file = INVALID_HANDLE_VALUE;
  std::string hidden;
  const int error = MakeHiddenFile(Name, hidden, [&file](const std::string& Candidate) {
    file = CreateFileW(Widen(Candidate).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    return file != INVALID_HANDLE_VALUE ? 0 : static_cast<int>(GetLastError());
  });
  if (error != 0) throw platform::CreateError(Name, error);
  // Deleted on closing: no removal need look for it.
  StrikeTemporary(hidden);
  NativeHandle = Stored(file);
}

TScratchFile::~TScratchFile() { CloseHandle(Native(NativeHandle)); }

void TScratchFile::Write(const void* Data, std::size_t Count) {
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    OVERLAPPED position = At(Written);
    DWORD written = 0;
    const auto wanted = static_cast<DWORD>(std::min(Count, LargestTransfer));
    if (!WriteFile(Native(NativeHandle), bytes, wanted, &written, &position)) {
      throw EWriteError(Name, static_cast<int>(GetLastError()));
    }
    if (written == 0) throw EWriteError(Name, ERROR_DISK_FULL);
    bytes += written;
    Count -= written;
    Written += written;
  }
}

void TScratchFile::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  while (Count > 0) {
    OVERLAPPED position = At(Offset);
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(Count, LargestTransfer));
    if (!ReadFile(Native(NativeHandle), out, wanted, &got, &position) || got == 0) throw EReadError();
    out += got;
    Count -= got;
    Offset += got;
  }
}

// The file is not sparse: its space comes back when it is closed.
void TScratchFile::Discard(std::int64_t, std::int64_t) {}

}  // namespace quillfen::platform
