// The application object: the hidden application window that owns the main
// window and every box, the message loop, and the box for errors that escape
// the window's click handlers.
//
// The application window is what the system's taskbar shows, with the
// application's title: the executable file's name cut at its first "." and in
// lower case from its second character on.
#pragma once

#include "win32/windows_api.h"

#include <functional>
#include <string>

namespace quillfen {

class TApplication {
 public:
  // Registers the window classes and creates the application window.
  explicit TApplication(HINSTANCE Module);
  ~TApplication();
  TApplication(const TApplication&) = delete;
  TApplication& operator=(const TApplication&) = delete;

  HINSTANCE Module() const { return ModuleHandle; }
  // The hidden application window.
  HWND Handle() const { return Window; }
  const std::wstring& Title() const { return ApplicationTitleText; }

  // The window whose dialog keys (Tab, Enter, Escape) the message loop
  // hands to IsDialogMessage, and which the application window stands for.
  void SetMainForm(HWND Form) { MainForm = Form; }
  HWND GetMainForm() const { return MainForm; }

  // Dispatches messages until Terminate has been called and its quit
  // message has come through the loop.
  void Run();
  // Dispatches every message that is waiting, then returns.
  void ProcessMessages();
  // Tells the loop to end; the program ends once control returns to it.
  void Terminate();
  bool Terminated() const { return TerminateSeen; }

  // Hides the main window and minimizes the application window in its
  // stead; Restore brings both back.
  void Minimize();
  void Restore();

  // Runs a modal dialog with every other window of the program switched off
  // meanwhile, then gives the activation back.
  void RunTaskModal(const std::function<void()>& Dialog);

  // The error box: Message as it stands (see design::ErrorMessage), under
  // the application's title, with the error icon and one OK button, owned
  // by the application window. Never throws.
  void ShowErrorBox(const std::string& Message);

 private:
  template <class Owner>
  friend LRESULT CALLBACK RouteToOwner(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
  // Handles one message taken from the queue.
  void DispatchOne(MSG& Message);

  HINSTANCE ModuleHandle;
  std::wstring ApplicationTitleText;
  HWND Window = nullptr;
  HWND MainForm = nullptr;
  bool TerminateSeen = false;
};

}  // namespace quillfen
