// One invocation of quillfen-carve: every input carved in turn, each failure
// reported on standard error naming its path, and one exit status for all.
#pragma once

#include "cli/arguments.h"

namespace quillfen::cli {

// Checks the output folder before the first search (unless it is a dry
// run, whose only check is that the folder exists), carves each input into
// its folder, and returns the status of the worst input (3 over 1 over 0),
// or 128 + the signal's number once interrupted.
int CarveAll(const TCarveArguments& Arguments);

}  // namespace quillfen::cli
