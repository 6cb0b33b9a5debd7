// What the runs of this program wrote into an output folder, by the report
// they left there, and its removal for --overwrite: the files the report
// lists as written and the report itself, and never a file that no run of
// this program wrote.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillfen::cli {

// One file a run wrote, as its stream's record tells it.
struct TWrittenFile {
  std::string File;  // below the output folder ("file"), as the record has it
  std::int64_t Size = 0;
};

struct TEarlierRun {
  // There is a report in the folder.
  bool HasReport = false;
  // The report is none of this program's runs: a file of that name that
  // they did not write (no regular file, or lines that are none of their
  // records).
  bool Foreign = false;
  // The files its records list as written (a stream's, or one an earlier
  // run left, "earlier"), in their order.
  std::vector<TWrittenFile> Files;
};

// True for a path that stays below the folder it is taken in: relative,
// without "..".
bool IsBelowFolder(const std::string& File);

// Reads the report in OutputDir, if there is one.
TEarlierRun ReadEarlierRun(const std::string& OutputDir);

// Removes from OutputDir the files of Run that are as the run wrote them (a
// regular file below the folder, of the size written), the folders below
// OutputDir that this leaves empty, and last the reports, so that a removal
// cut short still leaves the report of what is left. A file changed since,
// or that is gone, is left as it is. Run must not be Foreign.
void RemoveEarlierRun(const std::string& OutputDir, const TEarlierRun& Run);

}  // namespace quillfen::cli
