#include "win32/application.h"

#include <objbase.h>

#include <vector>

#include "carving/platform/interruption.h"
#include "carving/platform/wide_text.h"
#include "window/application_rules.h"

namespace quillfen {

using platform::Narrow;
using platform::Widen;
namespace {

constexpr const wchar_t* ApplicationClassName = L"TApplication";

std::wstring ExecutableFileName() {
  std::wstring path(32768, L'\0');
  const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
  path.resize(length);
  const std::size_t slash = path.find_last_of(L"\\/:");
  return slash == std::wstring::npos ? path : path.substr(slash + 1);
}

// Lower case as the system has it, for any script.
std::string LowerCase(std::string_view Text) {
  std::wstring wide = Widen(Text);
  if (!wide.empty()) CharLowerBuffW(wide.data(), static_cast<DWORD>(wide.size()));
  return Narrow(wide);
}

// The program's windows that a modal dialog switches off, and back on.
class TTaskWindows {
 public:
  explicit TTaskWindows(HWND Except) : Except(Except) {
    EnumThreadWindows(GetCurrentThreadId(), &TTaskWindows::Disable, reinterpret_cast<LPARAM>(this));
  }
  ~TTaskWindows() {
    for (HWND window : Disabled) EnableWindow(window, TRUE);
  }
  TTaskWindows(const TTaskWindows&) = delete;
  TTaskWindows& operator=(const TTaskWindows&) = delete;

 private:
  static BOOL CALLBACK Disable(HWND Window, LPARAM Self) {
    auto* self = reinterpret_cast<TTaskWindows*>(Self);
    if (Window != self->Except && IsWindowVisible(Window) && IsWindowEnabled(Window)) {
      EnableWindow(Window, FALSE);
      self->Disabled.push_back(Window);
    }
    return TRUE;
  }

  HWND Except;
  std::vector<HWND> Disabled;
};

}  // namespace

TApplication::TApplication(HINSTANCE Module)
    : ModuleHandle(Module), ApplicationTitleText(Widen(ApplicationTitle(Narrow(ExecutableFileName()), LowerCase))) {
  // The folder browser is a shell object.
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.lpfnWndProc = &RouteToOwner<TApplication>;
  windowClass.hInstance = Module;
  windowClass.hIcon = LoadIconW(Module, L"MAINICON");
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.lpszClassName = ApplicationClassName;
  RegisterClassExW(&windowClass);
  // Zero-sized at the screen's centre: never seen itself, but the owner of
  // every window of the program and its face on the taskbar.
  Window = CreateWindowExW(0, ApplicationClassName, ApplicationTitleText.c_str(),
                           WS_POPUP | WS_CAPTION | WS_CLIPSIBLINGS | WS_SYSMENU | WS_MINIMIZEBOX,
                           GetSystemMetrics(SM_CXSCREEN) / 2, GetSystemMetrics(SM_CYSCREEN) / 2, 0, 0, nullptr,
                           nullptr, Module, this);
}

TApplication::~TApplication() {
  if (Window != nullptr) DestroyWindow(Window);
  CoUninitialize();
}

void TApplication::Run() {
  if (MainForm != nullptr) ShowWindow(Window, SW_SHOWNOACTIVATE);
  MSG message;
  while (!TerminateSeen) {
    const BOOL got = GetMessageW(&message, nullptr, 0, 0);
    if (got == 0 || got == -1) {
      TerminateSeen = true;
      break;
    }
    DispatchOne(message);
  }
}

void TApplication::ProcessMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    if (message.message == WM_QUIT) {
      TerminateSeen = true;
      continue;
    }
    DispatchOne(message);
  }
}

void TApplication::DispatchOne(MSG& Message) {
  if (MainForm != nullptr && IsDialogMessageW(MainForm, &Message)) return;
  TranslateMessage(&Message);
  DispatchMessageW(&Message);
}

void TApplication::Terminate() { PostQuitMessage(0); }

void TApplication::Minimize() {
  if (MainForm != nullptr) ShowWindow(MainForm, SW_HIDE);
  ShowWindow(Window, SW_MINIMIZE);
}

void TApplication::Restore() {
  ShowWindow(Window, SW_RESTORE);
  if (MainForm != nullptr) {
    ShowWindow(MainForm, SW_SHOW);
    SetForegroundWindow(MainForm);
  }
}

void TApplication::RunTaskModal(const std::function<void()>& Dialog) {
  const HWND active = GetActiveWindow();
  {
    const TTaskWindows switchedOff(Window);
    Dialog();
  }
  if (active != nullptr && IsWindow(active)) SetActiveWindow(active);
}

void TApplication::ShowErrorBox(const std::string& Message) {
  try {
    const std::wstring text = Widen(Message);
    RunTaskModal([&] { MessageBoxW(Window, text.c_str(), ApplicationTitleText.c_str(), MB_ICONERROR | MB_OK); });
  } catch (...) {
    // Nothing is left to report a failure of the report itself to; the
    // program carries on as it would after the box.
  }
}

LRESULT TApplication::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_CLOSE:
      // Closing the program from the taskbar closes its main window.
      if (MainForm != nullptr) PostMessageW(MainForm, WM_CLOSE, 0, 0);
      return 0;
    case WM_SYSCOMMAND:
      if ((WParam & 0xFFF0) == SC_RESTORE && IsIconic(Window)) {
        Restore();
        return 0;
      }
      break;
    case WM_ENDSESSION:
      // Log-off or shut-down: the system ends the process once this message
      // is handled. It ends as quillfen-carve ends when its console closes,
      // leaving no temporary file of a run in progress.
      if (WParam) platform::EndAtOnce(platform::InterruptionExitCodeFor(platform::HangupSignal));
      return 0;
    case WM_SETFOCUS:
      // The application window never keeps the focus: it passes it on.
      if (MainForm != nullptr && IsWindowEnabled(MainForm) && IsWindowVisible(MainForm)) {
        SetFocus(MainForm);
        return 0;
      }
      break;
    default:
      break;
  }
  return DefWindowProcW(Window, Message, WParam, LParam);
}

}  // namespace quillfen
