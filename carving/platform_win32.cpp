// The platform seam on Windows. Paths arrive as UTF-8 and go to the system's
// wide-character functions, so that any file name works.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>
#include <mutex>
#include <set>

#include "errors.h"
#include "hidden_name.h"
#include "platform.h"
#include "wide_text.h"

namespace quillfen::platform {
namespace {

// Room for the longest path the system knows.
constexpr DWORD LongestPath = 32768;

DWORD Attributes(const std::string& Path) {
  if (Path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Widen(Path).c_str());
}

HANDLE Native(std::intptr_t Handle) { return reinterpret_cast<HANDLE>(Handle); }
std::intptr_t Stored(HANDLE Handle) { return reinterpret_cast<std::intptr_t>(Handle); }

// A file offset as ReadFile and WriteFile take it.
OVERLAPPED At(std::int64_t Offset) {
  OVERLAPPED position{};
  const auto offset = static_cast<std::uint64_t>(Offset);
  position.Offset = static_cast<DWORD>(offset & 0xFFFFFFFFu);
  position.OffsetHigh = static_cast<DWORD>(offset >> 32);
  return position;
}

// The most one ReadFile or WriteFile is asked for.
constexpr std::size_t LargestTransfer = std::size_t{1} << 30;

}  // namespace

const char PathSeparator = '\\';

bool IsPathSeparator(char Character) { return Character == '\\' || Character == '/'; }

bool IsExistingFile(const std::string& Path) {
  const DWORD attributes = Attributes(Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool IsExistingFolder(const std::string& Path) {
  const DWORD attributes = Attributes(Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ProgramFolder() {
  std::wstring path(LongestPath, L'\0');
  path.resize(GetModuleFileNameW(nullptr, path.data(), LongestPath));
  const std::size_t end = path.find_last_of(L"\\:");
  if (end == std::wstring::npos) return ".\\";
  return Narrow(std::wstring_view(path).substr(0, end + 1));
}

std::string FullPath(const std::string& Path) {
  const std::wstring wide = Widen(Path);
  std::wstring full(LongestPath, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), LongestPath, full.data(), nullptr);
  if (length == 0 || length >= LongestPath) return Path;
  full.resize(length);
  return Narrow(full);
}

std::string SystemErrorText(int Code) {
  wchar_t* buffer = nullptr;
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::string text = length == 0 ? "System error " + std::to_string(Code) : Narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\n' || text.back() == '\r' || text.back() == '.')) {
    text.pop_back();
  }
  return text;
}

int InputInUseCode() { return ERROR_SHARING_VIOLATION; }

// Nothing to ready: writes fail with an error, never with a signal, and a
// file held without sharing cannot shrink under the map.
void PrepareForRun() {}

// ---------------------------------------------------------------------------
// The input

TInputFile::TInputFile(const std::string& Path) {
  // No sharing: while the run holds the input, nobody can write, truncate,
  // rename or delete it, and no output can be opened over it.
  const HANDLE file =
      CreateFileW(Widen(Path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw EFOpenError(Path, static_cast<int>(GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    throw EFOpenError(Path, static_cast<int>(error));
  }
  NativeHandle = Stored(file);
  FileSize = size.QuadPart;
}

TInputFile::~TInputFile() {
  if (MappingHandle != 0) CloseHandle(Native(MappingHandle));
  CloseHandle(Native(NativeHandle));
}

std::size_t TInputFile::MapAlignment() {
  static const std::size_t granularity = [] {
    SYSTEM_INFO info{};
    GetSystemInfo(&info);
    return static_cast<std::size_t>(info.dwAllocationGranularity);
  }();
  return granularity;
}

const std::uint8_t* TInputFile::Map(std::int64_t Offset, std::size_t Length) {
  // A file of no bytes cannot be mapped at all.
  if (FileSize == 0 || Length == 0) return nullptr;
  if (MappingHandle == 0) {
    const HANDLE mapping = CreateFileMappingW(Native(NativeHandle), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (mapping == nullptr) return nullptr;
    MappingHandle = Stored(mapping);
  }
  const OVERLAPPED offset = At(Offset);
  return static_cast<const std::uint8_t*>(
      MapViewOfFile(Native(MappingHandle), FILE_MAP_READ, offset.OffsetHigh, offset.Offset, Length));
}

void TInputFile::Unmap(const std::uint8_t* Address, std::size_t) {
  if (Address != nullptr) UnmapViewOfFile(Address);
}

// Held without sharing, the file cannot shrink while it is open.
bool TInputFile::MappedBytesLost() const { return false; }
bool TInputFile::Shrunk() const { return false; }

std::size_t TInputFile::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::size_t done = 0;
  while (done < Count) {
    OVERLAPPED position = At(Offset + static_cast<std::int64_t>(done));
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(Count - done, LargestTransfer));
    if (!ReadFile(Native(NativeHandle), out + done, wanted, &got, &position) || got == 0) break;
    done += got;
  }
  return done;
}

std::int64_t TInputFile::NextData(std::int64_t From) const {
  if (From < 0 || From >= FileSize) return From;
  // The first range of the file that has disk behind it, from From on;
  // where the system cannot tell, From itself.
  FILE_ALLOCATED_RANGE_BUFFER query{};
  query.FileOffset.QuadPart = From;
  query.Length.QuadPart = FileSize - From;
  FILE_ALLOCATED_RANGE_BUFFER range{};
  DWORD returned = 0;
  if (!DeviceIoControl(Native(NativeHandle), FSCTL_QUERY_ALLOCATED_RANGES, &query, sizeof query, &range, sizeof range,
                       &returned, nullptr) &&
      GetLastError() != ERROR_MORE_DATA) {
    return From;
  }
  if (returned < sizeof range) return FileSize;  // nothing but holes
  return std::clamp<std::int64_t>(range.FileOffset.QuadPart, From, FileSize);
}

bool TInputFile::IsSameFile(const std::string& Path) const {
  // Asking for no access at all passes the input's share lock.
  const HANDLE named = CreateFileW(Widen(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION namedInfo{};
  BY_HANDLE_FILE_INFORMATION openInfo{};
  const bool known =
      GetFileInformationByHandle(named, &namedInfo) && GetFileInformationByHandle(Native(NativeHandle), &openInfo);
  CloseHandle(named);
  return known && namedInfo.dwVolumeSerialNumber == openInfo.dwVolumeSerialNumber &&
         namedInfo.nFileIndexHigh == openInfo.nFileIndexHigh && namedInfo.nFileIndexLow == openInfo.nFileIndexLow;
}

// ---------------------------------------------------------------------------
// Output files

namespace {

// The temporary files of the outputs not yet complete, for
// RemoveTemporaryFiles, which the console may call from a thread of its own.
// A file is listed and made under the lock, so that the removal finds every
// file made; once it ran (Closing), no more are made.
std::mutex TemporaryLock;
std::set<std::wstring> TemporaryFiles;
bool Closing = false;

void StrikeTemporary(const std::wstring& Name) {
  const std::lock_guard<std::mutex> guard(TemporaryLock);
  TemporaryFiles.erase(Name);
}

// A name beside FileName that no user would open, so that a folder listing
// during the copy shows no half-written stream under its final name.
std::string HiddenNameFor(const std::string& FileName) {
  const auto separator = FileName.find_last_of("\\/:");
  if (separator == std::string::npos) return quillfen::HiddenNameFor("", FileName);
  return quillfen::HiddenNameFor(FileName.substr(0, separator + 1), FileName.substr(separator + 1));
}

}  // namespace

// The files are open for deletion too (though for nothing else), so that
// RemoveTemporaryFiles can remove them while they are written; they vanish
// as the process ends.
void RemoveTemporaryFiles() {
  const std::lock_guard<std::mutex> guard(TemporaryLock);
  Closing = true;
  for (const std::wstring& name : TemporaryFiles) DeleteFileW(name.c_str());
}

TOutputFile::TOutputFile(const std::string& FileName) : FileName(FileName) {
  DWORD error = ERROR_FILE_EXISTS;
  for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
    TemporaryName = HiddenNameFor(FileName);
    // Created anew, for reading and writing, shared with nobody but a
    // deletion.
    const std::wstring temporary = Widen(TemporaryName);
    HANDLE file = INVALID_HANDLE_VALUE;
    {
      const std::lock_guard<std::mutex> guard(TemporaryLock);
      if (Closing) throw EFCreateError(FileName, ERROR_OPERATION_ABORTED);
      TemporaryFiles.insert(temporary);
      file = CreateFileW(temporary.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_DELETE, nullptr, CREATE_NEW,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
    }
    if (file != INVALID_HANDLE_VALUE) {
      NativeHandle = Stored(file);
      return;
    }
    error = GetLastError();
    StrikeTemporary(temporary);
  }
  throw EFCreateError(FileName, static_cast<int>(error));
}

TOutputFile::~TOutputFile() {
  if (NativeHandle != -1) CloseHandle(Native(NativeHandle));
  if (!Committed) DeleteFileW(Widen(TemporaryName).c_str());
  StrikeTemporary(Widen(TemporaryName));
}

void TOutputFile::Write(const void* Data, std::size_t Count) {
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

void TOutputFile::Commit() {
  const bool closed = CloseHandle(Native(NativeHandle));
  NativeHandle = -1;
  if (!closed) throw EWriteError(FileName, static_cast<int>(GetLastError()));
  if (!MoveFileExW(Widen(TemporaryName).c_str(), Widen(FileName).c_str(), MOVEFILE_REPLACE_EXISTING))
    throw EFCreateError(FileName, static_cast<int>(GetLastError()));
  Committed = true;
  StrikeTemporary(Widen(TemporaryName));
}

}  // namespace quillfen::platform
