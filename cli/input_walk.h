// The input files of a carve, in order, and the folder each one's streams go
// into: every INPUT as given, and with -r the regular files below the
// folders among them.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "cli/arguments.h"

namespace quillfen::cli {

struct TCarveInput {
  // As given, or the given folder joined with the path below it.
  std::string Path;
  // Below OUTPUT_DIR, where this input's streams go; empty for OUTPUT_DIR
  // itself (one input, no folder searched).
  std::string Subfolder;
  // Non-zero when Path is a folder that could not be listed: the system's
  // code for why.
  int ListingError = 0;
  // Path is a folder to search that is the output folder itself.
  bool IsOutputFolder = false;
};

// Calls Visit for every input file in order: each INPUT, and in place of a
// folder with Recursive the regular files below it, the entries of each
// folder sorted by name, symbolic links to folders not followed (links to
// files are), the output folder passed over wherever it turns up below (an
// INPUT that is the output folder is visited as such). A folder without
// Recursive is visited as it is (and refused by the run). Stops as soon as
// Visit returns false.
void ForEachInput(const TCarveArguments& Arguments, const std::function<bool(const TCarveInput&)>& Visit);

// Each INPUT's folder name inside OUTPUT_DIR, in order: the last part of
// the path as given (of the absolute path for ".", ".." and the like), with
// ~2, ~3, ... appended where an earlier INPUT took the name or another
// INPUT has it as its own; names that differ only in case count as the
// same, for the file systems that do not tell them apart. The names of
// the report and of the folder's lock file are taken from the start.
std::vector<std::string> InputFolderNames(const std::vector<std::string>& Inputs);

// True when each input's streams go into a folder of its own: more than
// one INPUT, or a folder searched with Recursive.
bool UsesSubfolders(const TCarveArguments& Arguments);

}  // namespace quillfen::cli
