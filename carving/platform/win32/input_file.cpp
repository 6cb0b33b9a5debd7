// The input on Windows: held without sharing for the length of a run, so
// that it cannot change under the map; mapped or read, its holes found from
// its allocated ranges. Paths arrive as UTF-8 and go to the system's
// wide-character functions, so that any file name works.
#include <windows.h>
#include <winioctl.h>

#include <algorithm>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/input_file.h"
#include "carving/platform/system_errors.h"
#include "carving/platform/wide_text.h"
#include "carving/platform/win32/handles.h"

namespace quillfen::platform {

struct TInputFile::TSystemState {
  HANDLE Mapping = nullptr;  // the file mapping object, made at the first Map
};

TInputFile::TInputFile(const std::string& Path) : State(std::make_unique<TSystemState>()) {
  // No sharing: while the run holds the input, nobody can write, truncate,
  // rename or delete it, and no output can be opened over it.
  const HANDLE file =
      CreateFileW(Widen(Path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) throw platform::OpenError(Path, static_cast<int>(GetLastError()));
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    const DWORD error = GetLastError();
    CloseHandle(file);
    throw platform::OpenError(Path, static_cast<int>(error));
  }
  NativeHandle = Stored(file);
  FileSize = size.QuadPart;
}

TInputFile::~TInputFile() {
  if (State->Mapping != nullptr) CloseHandle(State->Mapping);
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
  if (State->Mapping == nullptr) {
    State->Mapping = CreateFileMappingW(Native(NativeHandle), nullptr, PAGE_READONLY, 0, 0, nullptr);
    if (State->Mapping == nullptr) return nullptr;
  }
  const OVERLAPPED offset = At(Offset);
  return static_cast<const std::uint8_t*>(
      MapViewOfFile(State->Mapping, FILE_MAP_READ, offset.OffsetHigh, offset.Offset, Length));
}

// Windows tells no caller which pages of a file it holds in its cache.
bool TInputFile::TellsCached() const { return false; }
const std::uint8_t* TInputFile::MapCached(std::int64_t, std::size_t) { return nullptr; }
bool TInputFile::ReadsFasterThanMaps(std::int64_t, std::size_t) const { return false; }

void TInputFile::Unmap(const std::uint8_t* Address, std::size_t) {
  if (Address != nullptr) UnmapViewOfFile(Address);
}

// Held without sharing, the file cannot shrink while it is open.
bool TInputFile::MappedBytesLost() const { return false; }
bool TInputFile::Shrunk() const { return false; }
bool TInputFile::Reaches(std::int64_t End) const { return End <= FileSize; }
bool TInputFile::ShorterNow() const { return false; }
void TInputFile::ForgetLostBytes() {}

std::size_t TInputFile::ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count, int& Failure) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  std::size_t done = 0;
  Failure = 0;
  while (done < Count) {
    OVERLAPPED position = At(Offset + static_cast<std::int64_t>(done));
    DWORD got = 0;
    const auto wanted = static_cast<DWORD>(std::min(Count - done, LargestTransfer));
    if (!ReadFile(Native(NativeHandle), out + done, wanted, &got, &position)) {
      const DWORD error = GetLastError();
      if (error != ERROR_HANDLE_EOF) Failure = static_cast<int>(error);
      break;
    }
    if (got == 0) break;
    done += got;
  }
  return done;
}

std::size_t TInputFile::SectorSize() const { return 512; }

int TInputFile::ReadSectors(std::int64_t Offset, void* Buffer, std::size_t Count) {
  int failure = 0;
  if (ReadAt(Offset, Buffer, Count, failure) == Count) return 0;
  return failure != 0 ? failure : -1;
}

namespace {

// The codes of a read that the medium could not give, the commonest first.
constexpr int UnreadableCodes[] = {ERROR_IO_DEVICE, ERROR_CRC, ERROR_SECTOR_NOT_FOUND, ERROR_READ_FAULT};

}  // namespace

bool TInputFile::IsUnreadableCode(int Code) {
  return std::find(std::begin(UnreadableCodes), std::end(UnreadableCodes), Code) != std::end(UnreadableCodes);
}

int TInputFile::UnreadableCodeOf(const std::string& Text) {
  for (const int code : UnreadableCodes) {
    if (SystemErrorText(code) == Text) return code;
  }
  return UnreadableCodes[0];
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

bool IsSameFileAs(HANDLE Open, const std::string& Path) {
  // Asking for no access at all passes the input's share lock.
  const HANDLE named = CreateFileW(Widen(Path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                   nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (named == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION namedInfo{};
  BY_HANDLE_FILE_INFORMATION openInfo{};
  const bool known = GetFileInformationByHandle(named, &namedInfo) && GetFileInformationByHandle(Open, &openInfo);
  CloseHandle(named);
  return known && namedInfo.dwVolumeSerialNumber == openInfo.dwVolumeSerialNumber &&
         namedInfo.nFileIndexHigh == openInfo.nFileIndexHigh && namedInfo.nFileIndexLow == openInfo.nFileIndexLow;
}

bool TInputFile::IsSameFile(const std::string& Path) const { return IsSameFileAs(Native(NativeHandle), Path); }

}  // namespace quillfen::platform
