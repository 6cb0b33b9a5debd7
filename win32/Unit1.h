// The program's one window on the Win32 API: an input file, an output
// folder, "Scan" and "Quit", with the number of streams and the run's phase
// shown live. Built from the shared design of Form1.
#pragma once

#include "win32/windows_api.h"

#include <functional>
#include <memory>
#include <string>

#include "win32/application.h"
#include "window/form1_decisions.h"

namespace quillfen {

class TOpenDialog;

class TForm1 : private design::TForm1View {
 public:
  // Creates the window and its controls, hidden, centred on the screen and
  // owned by the application window.
  explicit TForm1(TApplication& Application);
  ~TForm1();
  TForm1(const TForm1&) = delete;
  TForm1& operator=(const TForm1&) = delete;

  HWND Handle() const { return Window; }

  HWND Label1 = nullptr;
  HWND Edit1 = nullptr;
  HWND Button1 = nullptr;
  HWND Label2 = nullptr;
  HWND Edit2 = nullptr;
  HWND Button2 = nullptr;
  HWND Label3 = nullptr;
  HWND Label4 = nullptr;
  HWND Label5 = nullptr;
  HWND Button3 = nullptr;
  HWND Button4 = nullptr;

  // Switches the edits and the buttons on or off together; a switched-off
  // edit takes the window's colour. Labels stay on.
  void SetControlsEnabled(bool Enabled);

  // Sets a label's text and sizes it to that text, growing to the right.
  void SetLabelCaption(HWND Label, const std::wstring& Caption);

  // The click handlers. Errors pass through them; the window catches them
  // where it handles the click.
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();

 private:
  template <class Owner>
  friend LRESULT CALLBACK RouteToOwner(HWND Window, UINT Message, WPARAM WParam, LPARAM LParam);
  LRESULT HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam);
  void CreateControls();
  void OnCommand(HWND Control, UINT Notification, int Id);
  // The brush and colours of an edit or a label being painted.
  LRESULT ControlColours(HWND Control, HDC Context);
  // Runs a click handler as the shared decisions do.
  void HandleClick(void (TForm1::*Handler)());
  void Close();
  HWND EditOf(design::TEdit Edit) const;

  // TForm1View: the Win32 side of the shared decisions.
  std::string PathText(design::TEdit Edit) const override;
  void FocusEdit(design::TEdit Edit) override;
  std::function<void()> FocusReturn() override;
  void ShowMessage(const design::TMessage& Message) override;
  design::TStorageAnswer Ask(const design::TStorageQuestion& Question) override;

  TApplication& Application;
  HWND Window = nullptr;
  HFONT WindowFont = nullptr;
  HFONT ControlFont = nullptr;
  // An edit's colour is its parent's (clBtnFace) while this is true, its own
  // (clWindow) otherwise.
  bool Edit1ParentColor = false;
  bool Edit2ParentColor = false;
  // The control that had the focus when the window was last deactivated.
  HWND SavedFocus = nullptr;
  std::unique_ptr<TOpenDialog> OpenDialog1;
};

}  // namespace quillfen
