// Which volume an input and an output folder lie on, on Windows: where the
// input is a volume's own path (\\.\X:), its volume's serial number against
// that of the volume that GetVolumePathName finds for the folder. Any other
// input (a file, a pipe) shares nothing that writing could change.
#include <windows.h>

#include <cwctype>

#include "carving/platform/shared_storage.h"
#include "carving/platform/wide_text.h"

namespace quillfen::platform {
namespace {

constexpr DWORD LongestPath = 32768;

std::optional<DWORD> VolumeSerial(const std::wstring& Root) {
  DWORD serial = 0;
  if (!GetVolumeInformationW(Root.c_str(), nullptr, 0, &serial, nullptr, nullptr, nullptr, 0)) return std::nullopt;
  return serial;
}

// The root of the volume that holds Folder, or of the nearest folder above
// it that exists: "C:\".
std::wstring VolumeRoot(const std::string& Folder) {
  std::wstring root(LongestPath, L'\0');
  if (!GetVolumePathNameW(Widen(Folder).c_str(), root.data(), LongestPath)) return L"";
  root.resize(wcslen(root.c_str()));
  return root;
}

}  // namespace

std::optional<std::string> WritingReachesInput(const std::vector<std::string>& InputPaths, const std::string& Folder) {
  const std::wstring root = VolumeRoot(Folder);
  const std::optional<DWORD> folderSerial = root.empty() ? std::nullopt : VolumeSerial(root);
  if (!folderSerial) return std::nullopt;
  for (const std::string& path : InputPaths) {
    const std::wstring input = Widen(path);
    const bool volumePath = input.size() == 6 && input.compare(0, 4, L"\\\\.\\") == 0 && std::iswalpha(input[4]) &&
                            input[5] == L':';
    if (volumePath && VolumeSerial(input.substr(4) + L"\\") == folderSerial) {
      return "on " + Narrow(root) + ", the volume of the input " + path;
    }
  }
  return std::nullopt;
}

}  // namespace quillfen::platform
