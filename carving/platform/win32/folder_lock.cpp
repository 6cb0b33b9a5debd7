// The output folder's lock on Windows: an exclusive byte-range lock
// (LockFileEx) of the lock file, far past the text it holds, so that others
// can read who holds it. The system drops it as the handle closes, also
// when the process is ended.
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <thread>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/folder_lock.h"
#include "carving/platform/temporary_files.h"
#include "carving/platform/wide_text.h"
#include "carving/platform/win32/handles.h"

namespace quillfen::platform {
namespace {

// The byte locked: past any text the file will hold.
constexpr std::int64_t LockedByte = std::int64_t{1} << 62;

// Shared with every other opener, so that another run can read the text
// and a run that ends can remove the file while others have it open.
constexpr DWORD ShareAll = FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE;

bool TakesNoFile(DWORD Code) { return Code == ERROR_ACCESS_DENIED || Code == ERROR_WRITE_PROTECT; }

bool LockByte(HANDLE File, DWORD Flags) {
  OVERLAPPED at = At(LockedByte);
  return LockFileEx(File, Flags | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at) != 0;
}

void UnlockByte(HANDLE File) {
  OVERLAPPED at = At(LockedByte);
  UnlockFileEx(File, 0, 1, 0, &at);
}

std::string ReadText(HANDLE File) {
  std::string text(4096, '\0');
  OVERLAPPED at = At(0);
  DWORD got = 0;
  if (!ReadFile(File, text.data(), static_cast<DWORD>(text.size()), &got, &at)) got = 0;
  text.resize(got);
  return text;
}

// The holder the lock file open as File names, read again for a tenth of
// a second while the holder has not written it yet.
std::string HolderOf(HANDLE File) {
  std::string text = ReadText(File);
  for (int tries = 0; text.empty() && tries < 20; ++tries) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    text = ReadText(File);
  }
  return lock_file::HolderIn(text);
}

std::vector<std::string> OwnCommandLine() {
  int count = 0;
  wchar_t** words = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> line;
  for (int i = 0; words != nullptr && i < count; ++i) line.push_back(Narrow(words[i]));
  if (words != nullptr) LocalFree(words);
  return line;
}

// A file being removed still has its name until its last handle closes,
// and is held by no lock any more.
bool IsBeingRemoved(HANDLE File) {
  FILE_STANDARD_INFO info{};
  return GetFileInformationByHandleEx(File, FileStandardInfo, &info, sizeof info) && info.DeletePending;
}

void WriteText(HANDLE File, const std::string& Text) {
  OVERLAPPED at = At(0);
  DWORD written = 0;
  if (SetFilePointer(File, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER || !SetEndOfFile(File)) return;
  WriteFile(File, Text.data(), static_cast<DWORD>(Text.size()), &written, &at);
}

}  // namespace

TFolderLock::TFolderLock(const std::string& Folder) : FileName(lock_file::PathIn(Folder)) {
  const std::wstring name = Widen(FileName);
  // A run that ends removes its file, which cannot be opened until its
  // last handle closes: such a moment is waited out.
  for (int attempt = 0; attempt < 100; ++attempt) {
    const HANDLE file = CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE, ShareAll, nullptr,
                                    OPEN_ALWAYS, FILE_ATTRIBUTE_HIDDEN, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      const DWORD error = GetLastError();
      if (!TakesNoFile(error)) throw platform::CreateError(FileName, static_cast<int>(error));
      if (const std::optional<std::string> holder = FolderLockHolder(Folder)) throw platform::FolderInUseError(Folder, *holder);
      if (attempt >= 20) return;
      Sleep(10);
      continue;
    }
    if (!LockByte(file, LOCKFILE_EXCLUSIVE_LOCK)) {
      const DWORD error = GetLastError();
      const std::string holder = error == ERROR_LOCK_VIOLATION ? HolderOf(file) : "";
      CloseHandle(file);
      if (!holder.empty()) throw platform::FolderInUseError(Folder, holder);
      return;  // a file system that keeps no locks
    }
    if (!IsBeingRemoved(file)) {
      NativeHandle = Stored(file);
      WriteText(file, lock_file::TextOf(GetCurrentProcessId(), OwnCommandLine()));
      // Listed, so that a process ended at once removes it too.
      MakeListed(FileName, [] { return 0; });
      return;
    }
    UnlockByte(file);
    CloseHandle(file);
    Sleep(10);
  }
  throw platform::CreateError(FileName, ERROR_SHARING_VIOLATION);
}

TFolderLock::~TFolderLock() {
  if (NativeHandle == -1) return;
  const HANDLE file = Native(NativeHandle);
  // This very file goes, whatever its name leads to now.
  FILE_DISPOSITION_INFO removal{};
  removal.DeleteFile = TRUE;
  SetFileInformationByHandle(file, FileDispositionInfo, &removal, sizeof removal);
  StrikeTemporary(FileName);
  UnlockByte(file);
  CloseHandle(file);
}

std::optional<std::string> FolderLockHolder(const std::string& Folder) {
  const HANDLE file = CreateFileW(Widen(lock_file::PathIn(Folder)).c_str(), GENERIC_READ, ShareAll, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return std::nullopt;
  std::optional<std::string> holder;
  // A shared lock of the byte is refused while a holder has it; taken, it
  // is given back at once.
  if (LockByte(file, 0)) {
    UnlockByte(file);
  } else if (GetLastError() == ERROR_LOCK_VIOLATION) {
    holder = HolderOf(file);
  }
  CloseHandle(file);
  return holder;
}

}  // namespace quillfen::platform
