// What quillfen-carve's exit status tells a calling script: one code per
// kind of failure, whatever the path that failed is (a file or a folder).
// With many inputs the highest code wins, ecUnreadableAreas counting below
// every failure; 128 + N, for the signal N that interrupted the run, wins
// over all.
#pragma once

namespace quillfen::cli {

enum TExitCode {
  ecDone = 0,              // every found stream was written (or listed, in a dry run)
  ecInputNotSearched = 1,  // an input is missing, no file, or cannot be read at all
  ecBadUsage = 2,          // the command line could not be understood
  ecNotWritten = 3,        // a stream or the report was not written; the others were
  ecReadError = 4,         // a read error ended an input's search or copies early
  ecOutputUnusable = 5,    // the output folder cannot be used or holds an earlier run; nothing searched
  ecListingFailed = 6,     // the listing could not be written to standard output
  ecUnreadableAreas = 7,   // finished, with areas of an input that could not be read and were passed over
};

// Of two statuses, the one that tells of the worse outcome.
constexpr int WorseStatus(int A, int B) {
  const auto rank = [](int Code) { return Code == ecUnreadableAreas ? 1 : Code == ecDone ? 0 : Code + 1; };
  return rank(B) > rank(A) ? B : A;
}

}  // namespace quillfen::cli
