#include "win32/window_dialogs.h"

#include <commdlg.h>
#include <shlobj.h>

#include <algorithm>
#include <vector>

#include "carving/platform/wide_text.h"
#include "win32/application.h"
#include "window/form1_design.h"

namespace quillfen {

using platform::Widen;
namespace {

// Room for the longest path the system knows.
constexpr DWORD PathCapacity = 32768;

// "Name\0Pattern\0\0", the filter list as the open-file dialog takes it.
std::wstring OpenDialogFilter() {
  std::wstring filter = Widen(design::OpenDialogFilterName);
  filter += L'\0';
  filter += Widen(design::OpenDialogFilterPattern);
  filter += L'\0';
  return filter;  // the string's own terminator ends the list
}

// The item list of Path as the shell parses it, or nullptr. Freed by the caller.
PIDLIST_ABSOLUTE ParseFolderName(HWND Owner, const std::wstring& Path) {
  IShellFolder* desktop = nullptr;
  if (FAILED(SHGetDesktopFolder(&desktop))) return nullptr;
  std::wstring name = Path;  // ParseDisplayName takes a writable text
  PIDLIST_RELATIVE parsed = nullptr;
  ULONG eaten = 0;
  if (FAILED(desktop->ParseDisplayName(Owner, nullptr, name.data(), &eaten, &parsed, nullptr))) parsed = nullptr;
  desktop->Release();
  return reinterpret_cast<PIDLIST_ABSOLUTE>(parsed);
}

}  // namespace

bool TOpenDialog::Execute(TApplication& Application) {
  const std::wstring filter = OpenDialogFilter();
  const std::wstring initialFolder = Widen(design::DialogStartFolder);
  std::vector<wchar_t> file(PathCapacity, L'\0');
  FileName.copy(file.data(), std::min<std::size_t>(FileName.size(), PathCapacity - 1));

  OPENFILENAMEW dialog{};
  dialog.lStructSize = sizeof dialog;
  dialog.hwndOwner = Application.Handle();
  dialog.lpstrFilter = filter.c_str();
  dialog.nFilterIndex = 1;
  dialog.lpstrFile = file.data();
  dialog.nMaxFile = PathCapacity;
  dialog.lpstrInitialDir = initialFolder.c_str();
  // Sizing and nothing else: the read-only check box shows, and no check
  // asks for an existing file, so any name can be confirmed.
  dialog.Flags = OFN_EXPLORER | OFN_ENABLESIZING | (ReadOnlyChecked ? OFN_READONLY : 0);

  BOOL confirmed = FALSE;
  Application.RunTaskModal([&] { confirmed = GetOpenFileNameW(&dialog); });
  if (!confirmed) return false;
  ReadOnlyChecked = (dialog.Flags & OFN_READONLY) != 0;
  FileName = file.data();
  return true;
}

std::optional<std::wstring> ChooseOutputFolder(TApplication& Application, const std::wstring& Prompt) {
  const PIDLIST_ABSOLUTE root = ParseFolderName(Application.Handle(), Widen(design::DialogStartFolder));
  std::vector<wchar_t> displayName(MAX_PATH, L'\0');
  BROWSEINFOW browse{};
  browse.hwndOwner = Application.Handle();
  browse.pidlRoot = root;
  browse.pszDisplayName = displayName.data();
  browse.lpszTitle = Prompt.c_str();
  browse.ulFlags = BIF_RETURNONLYFSDIRS;

  PIDLIST_ABSOLUTE chosen = nullptr;
  Application.RunTaskModal([&] { chosen = SHBrowseForFolderW(&browse); });
  std::optional<std::wstring> folder;
  if (chosen != nullptr) {
    std::vector<wchar_t> path(PathCapacity, L'\0');
    if (SHGetPathFromIDListEx(chosen, path.data(), PathCapacity, GPFIDL_DEFAULT)) folder = std::wstring(path.data());
    CoTaskMemFree(chosen);
  }
  if (root != nullptr) CoTaskMemFree(root);
  return folder;
}

void ShowErrorDialog(TApplication& Application, const std::wstring& Message) {
  const std::wstring title = Widen(design::ErrorDialogTitle);
  Application.RunTaskModal(
      [&] { MessageBoxW(Application.Handle(), Message.c_str(), title.c_str(), MB_ICONERROR | MB_OK); });
}

design::TStorageAnswer AskStorageQuestion(TApplication& Application, const design::TStorageQuestion& Question) {
  const std::wstring text = Widen(design::YesNoText(Question));
  const std::wstring title = Widen(Question.Caption);
  int answer = IDYES;
  Application.RunTaskModal([&] {
    answer = MessageBoxW(Application.Handle(), text.c_str(), title.c_str(), MB_ICONWARNING | MB_YESNO | MB_DEFBUTTON1);
  });
  return answer == IDNO ? design::saWriteAnyway : design::saChooseAnother;
}

}  // namespace quillfen
