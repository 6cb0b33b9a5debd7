#include "win32/Unit1.h"

#include <string_view>

#include "carving/platform/wide_text.h"
#include "carving/run.h"
#include "win32/window_dialogs.h"
#include "win32/window_progress.h"
#include "window/form1_design.h"

namespace quillfen {

using platform::Narrow;
using platform::Widen;
namespace {

using design::TControlDesign;

constexpr const wchar_t* FormClassName = L"TForm1";
constexpr DWORD FormStyle = WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
// Control identifiers start past IDOK and IDCANCEL, which the dialog keys
// Enter and Escape send.
constexpr int FirstControlId = 100;

int ControlId(std::string_view Name) {
  for (std::size_t index = 0; index < design::Form1Controls.size(); ++index)
    if (Name == design::Form1Controls[index].Name) return FirstControlId + static_cast<int>(index);
  return 0;
}

// The face the system gives for Font, which is not the face asked for when
// it has none of that name for the character set asked for.
std::wstring FaceName(HFONT Font) {
  const HDC context = GetDC(nullptr);
  const HGDIOBJ previous = SelectObject(context, Font);
  wchar_t face[LF_FACESIZE] = {};
  GetTextFaceW(context, LF_FACESIZE, face);
  SelectObject(context, previous);
  ReleaseDC(nullptr, context);
  return face;
}

// The design's font. A system without the face in the design's character
// set (Fixedsys is western only, on western Windows as under wine) would draw
// another face in that character set, whose widths are not the design's;
// the same face in the system's own character set keeps them.
HFONT MakeFont(const design::TFontDesign& Font) {
  const std::wstring name = Widen(Font.Name);
  const auto create = [&](int Charset) {
    return CreateFontW(Font.Height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, static_cast<BYTE>(Charset),
                       OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH, name.c_str());
  };
  const HFONT font = create(Font.Charset);
  if (Font.Charset == DEFAULT_CHARSET || lstrcmpiW(FaceName(font).c_str(), name.c_str()) == 0) return font;
  DeleteObject(font);
  return create(DEFAULT_CHARSET);
}

std::wstring WindowText(HWND Window) {
  std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(Window)) + 1, L'\0');
  text.resize(static_cast<std::size_t>(GetWindowTextW(Window, text.data(), static_cast<int>(text.size()))));
  return text;
}

// The width of Text in the control's font.
int TextWidth(HWND Control, const std::wstring& Text) {
  const HDC context = GetDC(Control);
  const HGDIOBJ previous = SelectObject(context, reinterpret_cast<HFONT>(SendMessageW(Control, WM_GETFONT, 0, 0)));
  SIZE size{};
  GetTextExtentPoint32W(context, Text.c_str(), static_cast<int>(Text.size()), &size);
  SelectObject(context, previous);
  ReleaseDC(Control, context);
  return size.cx;
}

void RegisterFormClass(HINSTANCE Module, WNDPROC WindowProc) {
  WNDCLASSEXW windowClass{};
  windowClass.cbSize = sizeof windowClass;
  windowClass.style = CS_DBLCLKS;
  windowClass.lpfnWndProc = WindowProc;
  windowClass.hInstance = Module;
  windowClass.hIcon = LoadIconW(Module, L"MAINICON");
  windowClass.hIconSm = static_cast<HICON>(LoadImageW(Module, L"MAINICON", IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                                      GetSystemMetrics(SM_CYSMICON), 0));
  windowClass.hCursor = LoadCursorW(nullptr, reinterpret_cast<LPCWSTR>(IDC_ARROW));
  windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  windowClass.lpszClassName = FormClassName;
  RegisterClassExW(&windowClass);
}

// The outer size of a window whose client area is Width x Height.
SIZE FrameSize(int Width, int Height) {
  RECT frame{0, 0, Width, Height};
  AdjustWindowRectEx(&frame, FormStyle, FALSE, 0);
  return {frame.right - frame.left, frame.bottom - frame.top};
}

}  // namespace

TForm1::TForm1(TApplication& Application)
    : Application(Application),
      WindowFont(MakeFont(design::WindowFont)),
      ControlFont(MakeFont(design::ControlFont)),
      OpenDialog1(std::make_unique<TOpenDialog>()) {
  RegisterFormClass(Application.Module(), &RouteToOwner<TForm1>);
  const SIZE frame = FrameSize(design::Form1ClientWidth, design::Form1ClientHeight);
  CreateWindowExW(0, FormClassName, Widen(design::Form1Caption).c_str(), FormStyle,
                  (GetSystemMetrics(SM_CXSCREEN) - frame.cx) / 2, (GetSystemMetrics(SM_CYSCREEN) - frame.cy) / 2,
                  frame.cx, frame.cy, Application.Handle(), nullptr, Application.Module(), this);
  CreateControls();
  SetControlsEnabled(true);
}

TForm1::~TForm1() {
  if (Window != nullptr) DestroyWindow(Window);
  DeleteObject(ControlFont);
  DeleteObject(WindowFont);
}

void TForm1::CreateControls() {
  for (const TControlDesign& control : design::Form1Controls) {
    const wchar_t* className = L"STATIC";
    DWORD style = WS_CHILD | WS_VISIBLE;
    DWORD exStyle = 0;
    switch (control.Class) {
      case design::ccLabel:
        style |= SS_LEFT;
        break;
      case design::ccEdit:
        className = L"EDIT";
        style |= WS_TABSTOP | ES_AUTOHSCROLL;
        exStyle = WS_EX_CLIENTEDGE;
        break;
      case design::ccButton:
        className = L"BUTTON";
        style |= WS_TABSTOP | BS_PUSHBUTTON;
        break;
    }
    const HWND handle = CreateWindowExW(
        exStyle, className, Widen(control.Caption).c_str(), style, control.Left, control.Top, control.Width,
        control.Height, Window, reinterpret_cast<HMENU>(static_cast<INT_PTR>(ControlId(control.Name))),
        Application.Module(), nullptr);
    SendMessageW(handle, WM_SETFONT, reinterpret_cast<WPARAM>(ControlFont), FALSE);
    if (control.Class == design::ccLabel) SetLabelCaption(handle, Widen(control.Caption));
  }
  const auto named = [this](std::string_view Name) { return GetDlgItem(Window, ControlId(Name)); };
  Label1 = named("Label1");
  Edit1 = named("Edit1");
  Button1 = named("Button1");
  Label2 = named("Label2");
  Edit2 = named("Edit2");
  Button2 = named("Button2");
  Label3 = named("Label3");
  Label4 = named("Label4");
  Label5 = named("Label5");
  Button3 = named("Button3");
  Button4 = named("Button4");
  // Tab follows the order of the windows: each tab stop goes right after
  // the one before it.
  HWND previous = nullptr;
  for (const TControlDesign* stop : design::TabOrder()) {
    const HWND control = named(stop->Name);
    if (previous != nullptr) SetWindowPos(control, previous, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    previous = control;
  }
}

void TForm1::SetLabelCaption(HWND Label, const std::wstring& Caption) {
  SetWindowTextW(Label, Caption.c_str());
  // An empty label keeps the width of one blank, so that it can be found.
  const int width = TextWidth(Label, Caption.empty() ? std::wstring(L" ") : Caption);
  RECT placed{};
  GetWindowRect(Label, &placed);
  SetWindowPos(Label, nullptr, 0, 0, width, placed.bottom - placed.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void TForm1::SetControlsEnabled(bool Enabled) {
  for (const auto& [edit, parentColor] : {std::pair{Edit1, &Edit1ParentColor}, std::pair{Edit2, &Edit2ParentColor}}) {
    EnableWindow(edit, Enabled);
    *parentColor = !Enabled;
    InvalidateRect(edit, nullptr, TRUE);
  }
  for (const HWND button : {Button1, Button2, Button3, Button4}) EnableWindow(button, Enabled);
}

void TForm1::Button1Click() {
  if (OpenDialog1->Execute(Application)) SetWindowTextW(Edit1, OpenDialog1->FileName.c_str());
}

void TForm1::Button2Click() {
  std::optional<std::wstring> folder = ChooseOutputFolder(Application, Widen(design::OutputFolderPrompt));
  if (!folder) return;
  if (folder->empty() || folder->back() != L'\\') *folder += L'\\';
  SetWindowTextW(Edit2, folder->c_str());
}

void TForm1::Button3Click() {
  TWindowProgress progress(*this, Application);
  design::AnswerScan(*this, design::ScanPaths(*this, progress));
}

void TForm1::Button4Click() { Close(); }

void TForm1::Close() {
  // Closing the main window ends the program, once control is back in the
  // message loop: a run in progress goes on to its end first.
  Application.Terminate();
}

void TForm1::HandleClick(void (TForm1::*Handler)()) {
  // Nothing may be thrown through the system's message dispatch.
  design::HandleClick(*this, [&] { (this->*Handler)(); });
}

HWND TForm1::EditOf(design::TEdit Edit) const { return Edit == design::edEdit1 ? Edit1 : Edit2; }

std::string TForm1::PathText(design::TEdit Edit) const { return Narrow(WindowText(EditOf(Edit))); }

void TForm1::FocusEdit(design::TEdit Edit) { SetFocus(EditOf(Edit)); }

std::function<void()> TForm1::FocusReturn() {
  return [control = GetFocus()] {
    if (control != nullptr && IsWindow(control) && IsWindowEnabled(control)) SetFocus(control);
  };
}

design::TStorageAnswer TForm1::Ask(const design::TStorageQuestion& Question) {
  return AskStorageQuestion(Application, Question);
}

void TForm1::ShowMessage(const design::TMessage& Message) {
  if (Message.Caption == design::cpErrorDialog)
    ShowErrorDialog(Application, Widen(Message.Text));
  else
    Application.ShowErrorBox(Message.Text);
}

void TForm1::OnCommand(HWND Control, UINT Notification, int Id) {
  // Enter reaches the window as IDOK: it presses the button that has the
  // focus, and nothing while an edit has it. Escape (IDCANCEL) presses nothing.
  if (Control == nullptr && Id == IDOK) {
    const HWND focused = GetFocus();
    if (focused == Button1 || focused == Button2 || focused == Button3 || focused == Button4)
      OnCommand(focused, BN_CLICKED, GetDlgCtrlID(focused));
    return;
  }
  if (Notification != BN_CLICKED || Control == nullptr || !IsWindowEnabled(Control)) return;
  if (Control == Button1) HandleClick(&TForm1::Button1Click);
  if (Control == Button2) HandleClick(&TForm1::Button2Click);
  if (Control == Button3) HandleClick(&TForm1::Button3Click);
  if (Control == Button4) HandleClick(&TForm1::Button4Click);
}

LRESULT TForm1::ControlColours(HWND Control, HDC Context) {
  const bool ownColour = (Control == Edit1 && !Edit1ParentColor) || (Control == Edit2 && !Edit2ParentColor);
  const int colour = ownColour ? COLOR_WINDOW : COLOR_BTNFACE;
  SetTextColor(Context, GetSysColor(COLOR_WINDOWTEXT));
  SetBkColor(Context, GetSysColor(colour));
  return reinterpret_cast<LRESULT>(GetSysColorBrush(colour));
}

LRESULT TForm1::HandleMessage(UINT Message, WPARAM WParam, LPARAM LParam) {
  switch (Message) {
    case WM_COMMAND:
      OnCommand(reinterpret_cast<HWND>(LParam), HIWORD(WParam), LOWORD(WParam));
      return 0;
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORSTATIC:
      return ControlColours(reinterpret_cast<HWND>(LParam), reinterpret_cast<HDC>(WParam));
    case WM_GETFONT:
      return reinterpret_cast<LRESULT>(WindowFont);
    case WM_ACTIVATE:
      // The control that had the focus gets it back with the window.
      if (LOWORD(WParam) == WA_INACTIVE) {
        const HWND focused = GetFocus();
        if (focused != nullptr && IsChild(Window, focused)) SavedFocus = focused;
        return 0;
      }
      if (SavedFocus == nullptr || !IsWindowEnabled(SavedFocus)) SavedFocus = Edit1;
      if (IsWindowEnabled(SavedFocus)) SetFocus(SavedFocus);
      return 0;
    case WM_SYSCOMMAND:
      if ((WParam & 0xFFF0) == SC_MINIMIZE) {
        Application.Minimize();
        return 0;
      }
      break;
    case WM_CLOSE:
      Close();
      return 0;
    default:
      break;
  }
  return DefWindowProcW(Window, Message, WParam, LParam);
}

}  // namespace quillfen
