// The main window Form1 as designed, for every toolkit: its caption, size,
// fonts and each control's class, place, size, caption and tab order. The Qt
// window and the Win32 window are both built from this one description.
//
// Sizes are pixels at 96 pixels per inch; positions are in the window's
// client coordinates. Texts are UTF-8.
#pragma once

#include <array>
#include <cstddef>
#include <string_view>

namespace quillfen::design {

enum TControlClass { ccLabel, ccEdit, ccButton };

struct TControlDesign {
  const char* Name;  // "Edit1": also the control's object name
  TControlClass Class;
  int Left;
  int Top;
  // A label's width is that of its text at start (an empty text counting as
  // one blank); labels size themselves to their text and grow to the right.
  int Width;
  int Height;
  const char* Caption;  // an edit's starting text
  int TabOrder;         // position in the tab order; NoTabStop for labels
};

inline constexpr int NoTabStop = -1;

// A font as Windows describes one: Height is negative for a character height
// in pixels, Charset a Windows character set number.
struct TFontDesign {
  const char* Name;
  int Height;
  int Charset;
};

inline constexpr int DefaultCharset = 1;   // DEFAULT_CHARSET
inline constexpr int RussianCharset = 204;  // RUSSIAN_CHARSET

inline constexpr const char* Form1Caption = "Quillfen by Vantorq";
inline constexpr int Form1ClientWidth = 262;
inline constexpr int Form1ClientHeight = 151;

// The window's own font (8 points), and the font that every label, edit and
// button has instead of it.
inline constexpr TFontDesign WindowFont{"MS Sans Serif", -11, DefaultCharset};
inline constexpr TFontDesign ControlFont{"Fixedsys", -13, RussianCharset};

// In the order the controls are created.
inline constexpr std::array<TControlDesign, 11> Form1Controls{{
    {"Label1", ccLabel, 0, 0, 88, 16, "Input file:", NoTabStop},
    {"Edit1", ccEdit, 0, 16, 217, 24, "", 0},
    {"Button1", ccButton, 224, 16, 33, 25, "...", 1},
    {"Label2", ccLabel, 0, 48, 96, 16, "Output path:", NoTabStop},
    {"Edit2", ccEdit, 0, 64, 217, 24, "", 2},
    {"Button2", ccButton, 224, 64, 33, 25, "...", 3},
    {"Label3", ccLabel, 8, 96, 48, 16, "Files:", NoTabStop},
    {"Label4", ccLabel, 64, 96, 8, 16, "0", NoTabStop},
    {"Label5", ccLabel, 168, 96, 8, 16, "", NoTabStop},
    {"Button3", ccButton, 8, 120, 75, 25, "Scan", 4},
    {"Button4", ccButton, 176, 120, 75, 25, "Quit", 5},
}};

// The control named Name; Name must be one of Form1Controls.
constexpr const TControlDesign& Control(std::string_view Name) {
  for (const TControlDesign& control : Form1Controls)
    if (Name == control.Name) return control;
  throw "no such control";  // at compile time: an error; at run time: a bug
}

// The tab stops in tab order.
constexpr std::array<const TControlDesign*, 6> TabOrder() {
  std::array<const TControlDesign*, 6> order{};
  for (const TControlDesign& control : Form1Controls)
    if (control.TabOrder != NoTabStop) order[static_cast<std::size_t>(control.TabOrder)] = &control;
  return order;
}

// The texts of the window's commands and of their message dialogs.
inline constexpr const char* OutputFolderPrompt = "Choose output directory:";
inline constexpr const char* ErrorDialogTitle = "Error";
inline constexpr const char* InputNotFoundMessage = "Input file not found!";
inline constexpr const char* OutputNotFoundMessage = "Output path not found!";
inline constexpr const char* OpenDialogFilterName = "All files";
inline constexpr const char* OpenDialogFilterPattern = "*.*";
inline constexpr const char* DialogStartFolder = ".";

}  // namespace quillfen::design
