// Output files on Windows: written under a hidden name, renamed once complete.
#include <windows.h>

#include <algorithm>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/hidden_name.h"
#include "carving/platform/output_file.h"
#include "carving/platform/temporary_files.h"
#include "carving/platform/wide_text.h"
#include "carving/platform/win32/handles.h"

namespace quillfen::platform {

// Nothing to ready: writes fail with an error, never with a signal.
void PrepareForRun() {}

int RenameOutput(const std::string& From, const std::string& To) {
  if (MoveFileExW(Widen(From).c_str(), Widen(To).c_str(), MOVEFILE_REPLACE_EXISTING)) return 0;
  return static_cast<int>(GetLastError());
}

// Each held output is a hidden file in the output folder until it is named.
std::size_t OutputsHeldAtMost(bool) { return 4096; }

TOutputFile::TOutputFile(const std::string& FileName) : FileName(FileName) {
  HANDLE file = INVALID_HANDLE_VALUE;
  const int error = MakeHiddenFile(FileName, TemporaryName, [&file](const std::string& Name) {
    // Created anew, for reading and writing, shared with nobody but a
    // deletion.
    file = CreateFileW(Widen(Name).c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                       FILE_ATTRIBUTE_NORMAL, nullptr);
    return file != INVALID_HANDLE_VALUE ? 0 : static_cast<int>(GetLastError());
  });
  if (error != 0) throw platform::CreateError(FileName, error);
  NativeHandle = Stored(file);
}

TOutputFile::~TOutputFile() {
  if (NativeHandle != -1) CloseHandle(Native(NativeHandle));
  if (!Committed) DeleteFileW(Widen(TemporaryName).c_str());
  StrikeTemporary(TemporaryName);
}

void TOutputFile::WriteBytes(const void* Data, std::size_t Count) {
  const auto* bytes = static_cast<const std::uint8_t*>(Data);
  while (Count > 0) {
    DWORD written = 0;
    const auto wanted = static_cast<DWORD>(std::min(Count, LargestTransfer));
    if (!WriteFile(Native(NativeHandle), bytes, wanted, &written, nullptr)) {
      throw EWriteError(FileName, static_cast<int>(GetLastError()));
    }
    // A write that takes nothing without an error has met a full disk.
    if (written == 0) throw EWriteError(FileName, ERROR_DISK_FULL);
    bytes += written;
    Count -= written;
  }
}

// Windows has no copy between two open files that spares the process the
// bytes; the caller copies through its own memory.
std::int64_t TOutputFile::CopyInKernel(TInputFile&, std::int64_t, std::int64_t) { return 0; }

// The room set aside past the file's end is given back when it is closed.
int TOutputFile::SetAside(std::int64_t Bytes) {
  if (Bytes <= SetAsideTo) return 0;
  FILE_ALLOCATION_INFO allocation{};
  allocation.AllocationSize.QuadPart = Bytes;
  if (!SetFileInformationByHandle(Native(NativeHandle), FileAllocationInfo, &allocation, sizeof allocation)) {
    return static_cast<int>(GetLastError());
  }
  SetAsideTo = Bytes;
  return 0;
}

bool TOutputFile::Commit(const TKeepsName& Keeps) {
  const bool closed = CloseHandle(Native(NativeHandle));
  NativeHandle = -1;
  if (!closed) throw EWriteError(FileName, static_cast<int>(GetLastError()));
  if (Keeps && Keeps(FileName)) return false;
  if (!MoveFileExW(Widen(TemporaryName).c_str(), Widen(FileName).c_str(), MOVEFILE_REPLACE_EXISTING))
    throw platform::CreateError(FileName, static_cast<int>(GetLastError()));
  Committed = true;
  StrikeTemporary(TemporaryName);
  return true;
}

}  // namespace quillfen::platform
