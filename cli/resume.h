// Continuing a run (--resume): what report.jsonl says of the run it
// records, and whether an input is still the one that run searched.
#pragma once

#include <cstdint>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

namespace quillfen::cli {

// Of the inputs of a run, the last record of each, with what its streams'
// records add.
struct TRecordedInput {
  std::string Outcome;
  std::int64_t Size = -1;  // -1: unknown
  std::string Modified;    // "" when unknown
  std::string Checksum;    // "" when unknown
  std::int64_t Searched = 0;
  std::int32_t LastNumber = 0;  // the highest number any of its streams got
  int NumberWidth = 0;          // the digits of the name of that stream's file, 0 when none
};

struct TRecordedRun {
  // The arguments of the run that began the folder (not of a run that
  // continued it), its working folder, and its output folder as given.
  std::vector<std::string> Arguments;
  std::string WorkingDir;
  std::string OutputDir;
  // By the input as the listing names it.
  std::map<std::string, TRecordedInput> Inputs;
};

// Why a run cannot be continued, in words for the user.
class EResumeRefused : public std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Reads the report in OutputDir. Throws EResumeRefused when there is none,
// or it records no run this program can continue: a dry run, another
// program's, or lines that are no records.
TRecordedRun ReadRecordedRun(const std::string& OutputDir);

// The CRC-32 of Ogg pages (RFC 3533) over the first MiB of Path followed
// by its last MiB (the whole file once, when it is smaller than 2 MiB), in
// 8 hexadecimal digits; "" when it cannot be read.
std::string InputChecksum(const std::string& Path);

// What differs between an input as recorded and as it is now: "", or the
// facts that changed, in words ("size", "modification time", "first or
// last MiB"), joined by ", ".
std::string InputChanges(const TRecordedInput& Then, std::int64_t Size, const std::string& Modified,
                         const std::string& Checksum);

// Text for a shell: Text itself when it needs no quotes, else in single quotes.
std::string ShellWord(const std::string& Text);

}  // namespace quillfen::cli
