// What Windows tells of itself: its version from ntdll (which, unlike
// GetVersionEx, does not answer by the program's manifest), the computer's
// and the user's names.
#include <windows.h>

#include <string>

#include "carving/platform/run_environment.h"
#include "carving/platform/wide_text.h"

namespace quillfen::platform {
namespace {

std::string SystemRelease() {
  using TGetVersion = LONG(WINAPI*)(OSVERSIONINFOW*);
  // Every Windows process has ntdll loaded, so its handle is only looked up, and there is no
  // reference to release.
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  if (ntdll == nullptr) return "";
  const auto getVersion = reinterpret_cast<TGetVersion>(reinterpret_cast<void*>(GetProcAddress(ntdll, "RtlGetVersion")));
  OSVERSIONINFOW version{};
  // The call needs the structure's size filled in beforehand. It returns 0 on success; major 10,
  // minor 0 and build 19045 then give "10.0.19045".
  version.dwOSVersionInfoSize = sizeof version;
  if (getVersion == nullptr || getVersion(&version) != 0) return "";
  return std::to_string(version.dwMajorVersion) + "." + std::to_string(version.dwMinorVersion) + "." +
         std::to_string(version.dwBuildNumber);
}

std::string Architecture() {
  SYSTEM_INFO system{};
  // Asks for the machine's processor: a 32-bit program on 64-bit x64 Windows gets "x86_64" here,
  // where GetSystemInfo would report x86.
  GetNativeSystemInfo(&system);
  switch (system.wProcessorArchitecture) {
    case PROCESSOR_ARCHITECTURE_AMD64:
      return "x86_64";
    case PROCESSOR_ARCHITECTURE_INTEL:
      return "i686";
    case PROCESSOR_ARCHITECTURE_ARM64:
      return "aarch64";
    default:
      return "";
  }
}

}  // namespace

TRunEnvironment RunEnvironment() {
  TRunEnvironment environment;
  environment.SystemName = "Windows";
  environment.Release = SystemRelease();
  environment.Architecture = Architecture();
  wchar_t name[256];
  DWORD length = 256;
  if (GetComputerNameW(name, &length)) environment.Host = Narrow(std::wstring(name, length));
  // The call above overwrote length with the count it returned, so the buffer's capacity is set
  // again.
  length = 256;
  // This count includes the closing null, unlike GetComputerNameW's, hence the one less; the test
  // for 0 keeps the subtraction from wrapping.
  if (GetUserNameW(name, &length) && length > 0) environment.UserName = Narrow(std::wstring(name, length - 1));
  return environment;
}

}  // namespace quillfen::platform
