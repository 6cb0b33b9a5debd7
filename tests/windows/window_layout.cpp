// Lists the controls of Quillfen's main window as the system has placed
// them, for window_check.sh: one line per control, in the window's order,
//   CLASS LEFT TOP WIDTH HEIGHT "TEXT"
// in the window's client coordinates. The controls are child windows that
// wine draws inside the main window's X window, so only a program under the
// same wine server can see them.
//   window_layout.exe PROGRAM
// PROGRAM is the Windows path of the quillfen.exe whose window is listed:
// other runs under the same wine server may show a window of the same
// caption. Exits with 1 and says why when no such window is open.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

constexpr const wchar_t* Caption = L"Quillfen by Vantorq";

struct TSearch {
  std::wstring Program;
  HWND Found = nullptr;
};

std::wstring ProgramOf(HWND Window) {
  DWORD processId = 0;
  GetWindowThreadProcessId(Window, &processId);
  const HANDLE process = OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
  if (process == nullptr) return {};
  wchar_t path[MAX_PATH * 4] = {};
  DWORD size = sizeof path / sizeof path[0];
  if (!QueryFullProcessImageNameW(process, 0, path, &size)) size = 0;
  CloseHandle(process);
  return std::wstring(path, size);
}

BOOL CALLBACK TakeIfOurs(HWND Window, LPARAM Search) {
  auto& search = *reinterpret_cast<TSearch*>(Search);
  wchar_t text[64] = {};
  GetWindowTextW(Window, text, 64);
  if (lstrcmpW(text, Caption) != 0 || lstrcmpiW(ProgramOf(Window).c_str(), search.Program.c_str()) != 0) return TRUE;
  search.Found = Window;
  return FALSE;
}

std::string Utf8(const std::wstring& Text) {
  std::string text(static_cast<std::size_t>(Text.size()) * 4, '\0');
  text.resize(static_cast<std::size_t>(WideCharToMultiByte(CP_UTF8, 0, Text.data(), static_cast<int>(Text.size()),
                                                           text.data(), static_cast<int>(text.size()), nullptr,
                                                           nullptr)));
  return text;
}

BOOL CALLBACK PrintControl(HWND Control, LPARAM Form) {
  wchar_t className[64] = {};
  GetClassNameW(Control, className, 64);
  wchar_t text[256] = {};
  GetWindowTextW(Control, text, 256);
  RECT place{};
  GetWindowRect(Control, &place);
  MapWindowPoints(nullptr, reinterpret_cast<HWND>(Form), reinterpret_cast<POINT*>(&place), 2);
  std::printf("%s %ld %ld %ld %ld \"%s\"\n", Utf8(className).c_str(), place.left, place.top, place.right - place.left,
              place.bottom - place.top, Utf8(text).c_str());
  return TRUE;
}

}  // namespace

int wmain(int Count, wchar_t** Arguments) {
  if (Count != 2) {
    std::fprintf(stderr, "usage: window_layout.exe PROGRAM\n");
    return 2;
  }
  TSearch search{Arguments[1]};
  EnumWindows(&TakeIfOurs, reinterpret_cast<LPARAM>(&search));
  if (search.Found == nullptr) {
    std::fprintf(stderr, "window_layout: no window \"Quillfen by Vantorq\" of %s\n", Utf8(search.Program).c_str());
    return 1;
  }
  EnumChildWindows(search.Found, &PrintControl, reinterpret_cast<LPARAM>(search.Found));
  return 0;
}
