// The platform seam: the system's error codes and their texts. System error
// codes are errno values on POSIX and GetLastError values on Windows; only
// SystemErrorText reads them. Each system answers in a source file of its
// own (posix/system_errors.cpp, win32/system_errors.cpp).
#pragma once

#include <string>

namespace quillfen::platform {

// The system's text for Code, without the blanks, line breaks and full stops
// at its end.
std::string SystemErrorText(int Code);

// Text without the blanks, line breaks and full stops at its end, the way
// the messages quote a system's text. The same on every system.
std::string WithoutTrailingStops(std::string Text);

// The code an output reports when its name leads to the run's own input.
int InputInUseCode();

// The code a new file's creation fails with when its name is taken.
int NameTakenCode();

// True when Code says that an output did not fit: its disk or the user's
// quota is full, or the file met a size limit.
bool IsLackOfRoom(int Code);

}  // namespace quillfen::platform
