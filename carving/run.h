// A carving run: one complete "Scan" from two path texts, and the link to the
// host that watches it.
#pragma once

#include <string>

#include "carving/core/scan_options.h"
#include "carving/core/scan_progress.h"

namespace quillfen {

// What the run's start checks decided. Failures during the run itself are
// thrown as the errors of errors.h, not returned.
enum TScanOutcome {
  soDone,            // the run was carried out
  soInputNotFound,   // the input names no regular file or block device (nor, when
                     // taken, an input read once)
  soOutputNotFound,  // the output folder does not exist
};

// Carries out one scan. InputPath and OutputText are taken as the user typed
// them; relative paths are relative to the current folder. An empty
// OutputText means the folder of the running executable.
//
// Checks the input first, then the output folder, and returns an outcome
// without touching the host when one fails. Otherwise switches the host busy,
// tells spSearching, searches and rejoins fragmented streams (telling the
// count once more when that changed it; each later part of a file left in
// parts is described with the part it continues, TStreamContent::Continues),
// tells spExtracting, writes each
// stream as a numbered ".ogg" file, tells spDone and switches the host
// back. A host
// that stops the search early (StopSearch) gets the same, for the streams
// found until then.
//
// The output folder is locked for the run (TScanOptions::LockOutputFolder):
// EFolderInUse when another run holds it.
//
// A run that fails throws; by then it has released the input and the list
// and switched the host back, and the status shows the phase it failed in.
// When the system fails a read of the input (or the input shrinks), the
// streams found before the failing spot are still written before "Stream
// read error" is thrown; with ReadAroundErrors, an I/O error is no failure.
TScanOutcome RunScan(const std::string& InputPath, const std::string& OutputText,
                     TScanProgress& Progress, const TScanOptions& Options = {});

}  // namespace quillfen
