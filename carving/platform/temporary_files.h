// The temporary files of the outputs not yet complete: the hidden files
// that an interruption removes. Private to the platform seam; each system
// keeps its table in a source file of its own (posix/temporary_files.cpp,
// win32/temporary_files.cpp).
#pragma once

#include <functional>
#include <string>

namespace quillfen::platform {

// Lists Name, then calls Make to make its file, so that a removal at any
// moment finds every file made. Returns what Make returns: 0 once the file
// is made; else the system's code for the failure, and Name is struck off
// again. Once the removal has run, returns the system's code for an
// interrupted call without calling Make: no file is made after it.
int MakeListed(const std::string& Name, const std::function<int()>& Make);

// Strikes Name off the list once its file is gone or renamed.
void StrikeTemporary(const std::string& Name);

// Removes the listed files, for a process that is about to end at once, e.g.
// on a signal. Does only what a POSIX signal handler may. Outputs made as
// unnamed files need nothing, since they vanish with the process; complete
// outputs stay.
void RemoveTemporaryFiles();

}  // namespace quillfen::platform
