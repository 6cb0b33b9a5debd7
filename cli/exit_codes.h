// What quillfen-carve's exit status tells a calling script.
#pragma once

namespace quillfen::cli {

enum TExitCode {
  ecDone = 0,          // every found stream was written (or listed, in a dry run)
  ecPathNotFound = 1,  // the input is no file, or the output folder does not exist
  ecBadUsage = 2,      // the command line could not be understood
  ecRunFailed = 3,     // the run or the listing failed; streams written before stay
};

}  // namespace quillfen::cli
