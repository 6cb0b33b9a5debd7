// The dialogs the window opens: the system's open-file dialog and the shell's
// folder browser behind its two "..." buttons, and the error dialog for paths
// that fail their checks. Each is modal to the whole program.
#pragma once

#include "win32/windows_api.h"

#include <optional>
#include <string>

#include "window/storage_question.h"

namespace quillfen {

class TApplication;

// The input file dialog: one entry "All files" matching "*.*", starting in
// ".", resizable, with its read-only check box shown. It lives as long as the
// window, so that it offers the last confirmed file again and keeps its
// check box as the user left it.
class TOpenDialog {
 public:
  // Shows the dialog, owned by the application window. True when the user
  // confirms; FileName then holds the full path, which need not exist.
  bool Execute(TApplication& Application);

  std::wstring FileName;

 private:
  bool ReadOnlyChecked = false;
};

// The shell's folder browser, owned by the application window, with Prompt
// above its folder tree, rooted at "." as the shell parses it (at the
// browser's own top where it cannot). Only file-system folders can be
// confirmed. The chosen folder's path, or nothing when the user cancels.
std::optional<std::wstring> ChooseOutputFolder(TApplication& Application, const std::wstring& Prompt);

// The modal error dialog: Message under the title "Error", the error icon
// and one "OK" button, centred on the screen; returns when confirmed.
void ShowErrorDialog(TApplication& Application, const std::wstring& Message);

// Question as a modal message box owned by the application window, with the
// warning icon and the buttons Yes, the default, for ChooseAnother and No
// for WriteAnyway, each answer named in the text (YesNoText), since a
// message box's buttons take no texts of their own. Returns the answer.
design::TStorageAnswer AskStorageQuestion(TApplication& Application, const design::TStorageQuestion& Question);

}  // namespace quillfen
