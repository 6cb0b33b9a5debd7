// The system's error texts and codes on Windows: GetLastError values.
#include <windows.h>

#include "carving/platform/system_errors.h"
#include "carving/platform/wide_text.h"

namespace quillfen::platform {

std::string SystemErrorText(int Code) {
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast. Inserts such
  // as %1 stay as they are, since no arguments are passed.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      static_cast<DWORD>(Code), 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  // A code without a text still gives a message, such as "System error 12345".
  std::string text = length == 0 ? "System error " + std::to_string(Code) : Narrow(std::wstring_view(buffer, length));
  if (buffer != nullptr) LocalFree(buffer);
  return WithoutTrailingStops(std::move(text));
}

int InputInUseCode() { return ERROR_SHARING_VIOLATION; }

// This is what CreateFileW reports when CREATE_NEW meets an existing name.
int NameTakenCode() { return ERROR_FILE_EXISTS; }

bool IsLackOfRoom(int Code) {
  return Code == ERROR_DISK_FULL || Code == ERROR_HANDLE_DISK_FULL || Code == ERROR_FILE_TOO_LARGE;
}

}  // namespace quillfen::platform
