// Ctrl-C and the signals that end a program, as quillfen-carve takes them:
// the first asks the run to end its search and to write the streams found
// so far; the second ends the program at once, dropping the stream being
// written and leaving no temporary file.
#pragma once

#include <cstddef>

namespace quillfen::cli {

// Starts catching the signals. ProgressWidth is the width of the progress
// line on standard error, blanked before the program ends at once; 0 when
// there is none.
void CatchInterruptions(std::size_t ProgressWidth);

// 0 while no signal has come; then the status the program ends with:
// 128 + the signal's number (130 for SIGINT, 143 for SIGTERM, 129 for SIGHUP).
int InterruptionExitCode();

}  // namespace quillfen::cli
