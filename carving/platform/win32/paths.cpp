// Path queries on Windows. Paths arrive as UTF-8 and go to the system's
// wide-character functions, so that any file name works.
#include <windows.h>

#include "carving/platform/paths.h"
#include "carving/platform/wide_text.h"

namespace quillfen::platform {
namespace {

// Room for the longest path the system knows.
constexpr DWORD LongestPath = 32768;

// An empty path counts as missing without asking the system. The failure value has every bit set,
// the folder bit too, so callers must rule it out before testing that bit.
DWORD Attributes(const std::string& Path) {
  if (Path.empty()) return INVALID_FILE_ATTRIBUTES;
  return GetFileAttributesW(Widen(Path).c_str());
}

}  // namespace

const char PathSeparator = '\\';

bool IsPathSeparator(char Character) { return Character == '\\' || Character == '/'; }

// A colon ends the folder part too: "C:a.txt" gives 2. A path that ends in a separator gives its
// own length, an empty name.
std::size_t FileNameStart(const std::string& Path) {
  const auto separator = Path.find_last_of("\\/:");
  return separator == std::string::npos ? 0 : separator + 1;
}

bool IsExistingFile(const std::string& Path) {
  const DWORD attributes = Attributes(Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

std::int64_t FileSize(const std::string& Path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (Path.empty() || !GetFileAttributesExW(Widen(Path).c_str(), GetFileExInfoStandard, &data)) return -1;
  if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return -1;
  // The high half is widened before the shift, which would overflow 32 bits: high 1 and low 5 make
  // 4294967301.
  return (static_cast<std::int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

bool IsExistingFolder(const std::string& Path) {
  const DWORD attributes = Attributes(Path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

std::string ProgramFolder() {
  std::wstring path(LongestPath, L'\0');
  // A failed call returns 0, which empties the path and leads to the ".\\" fallback below.
  path.resize(GetModuleFileNameW(nullptr, path.data(), LongestPath));
  const std::size_t end = path.find_last_of(L"\\:");
  if (end == std::wstring::npos) return ".\\";
  return Narrow(std::wstring_view(path).substr(0, end + 1));
}

std::string FullPath(const std::string& Path) {
  const std::wstring wide = Widen(Path);
  std::wstring full(LongestPath, L'\0');
  const DWORD length = GetFullPathNameW(wide.c_str(), LongestPath, full.data(), nullptr);
  // Success returns the length without the closing null; a buffer too small returns the size
  // needed, so both failures hand back Path unchanged.
  if (length == 0 || length >= LongestPath) return Path;
  full.resize(length);
  return Narrow(full);
}

}  // namespace quillfen::platform
