// What the window program does where it cannot show its window. Qt itself
// aborts there (exit status 134) with a message about platform plugins; the
// program instead says in one line that there is no display, points to the
// command-line carver, and ends with status 1.
#pragma once

#include <QtGlobal>

namespace quillfen {

// True when Qt would look for a display that the environment does not name:
// QT_QPA_PLATFORM asks for no platform, and neither DISPLAY nor
// WAYLAND_DISPLAY is set.
bool DisplayMissing();

// Prints the one line on standard error and ends the program with status 1.
[[noreturn]] void ExitForMissingDisplay();

// While it lives, Qt's fatal message at start-up (a display that is named
// but cannot be reached) ends the program through ExitForMissingDisplay
// instead of an abort. Other messages pass to the handler it replaced.
class TDisplayGuard {
 public:
  TDisplayGuard();
  ~TDisplayGuard();
  TDisplayGuard(const TDisplayGuard&) = delete;
  TDisplayGuard& operator=(const TDisplayGuard&) = delete;
};

}  // namespace quillfen
