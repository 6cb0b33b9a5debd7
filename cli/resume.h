// Continuing a run (--resume): what report.jsonl says of the run it
// records, and whether an input is still the one that run searched.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>
#include <string>
#include <vector>

#include "carving/core/stream_pieces.h"
#include "carving/input/unreadable_areas.h"
#include "report/run_facts.h"

namespace quillfen::cli {

// A file a run wrote for an input: a written stream's, or one an earlier
// run wrote that a run continuing it left ("earlier" records).
struct TRecordedFile {
  std::string File;  // below the output folder, as the record has it
  std::int64_t Size = 0;
  // Where its bytes lie in the input; none for a stream found inside
  // compressed data, whose pieces lie in the bytes unpacked, and which is
  // written again as it is found.
  TStreamPieces Pieces;
};

// What the records of one input add up to, for the report's end record.
struct TRecordedCounts : report::TRunCounts {
  int ExitCode = 0;
};

// Of the inputs of a run, what its records say.
struct TRecordedInput {
  // Its "input" record is there, and with it the fields from Outcome to
  // Areas; a run stopped at once may have named its report without it.
  bool HasRecord = false;
  std::string Outcome;
  std::int64_t Size = -1;  // -1: unknown
  std::string Modified;    // "" when unknown
  std::string Checksum;    // "" when unknown
  std::int64_t Searched = 0;
  std::vector<TUnreadableArea> Areas;
  std::vector<TRecordedFile> Files;
  bool LeftFiles = false;  // some of Files are "earlier" records
  TRecordedCounts Counts;
  // Where its records lie in the report: [from, to) in bytes, in order.
  std::vector<std::pair<std::int64_t, std::int64_t>> Lines;

  // True when the run saw it to its end and wrote every stream it found:
  // nothing is left to do for it.
  bool Finished() const;
  // True when the run read it: the files and areas recorded are of its
  // bytes as they were then (Size, Modified and Checksum).
  bool Read() const { return HasRecord && Outcome != "not-searched"; }
  // The areas to take as known when it is searched again: all of them as
  // exact where the run went on past its search, else as skipped spans,
  // but for the last one of a search stopped, which may have been passed
  // over only in part.
  std::vector<TUnreadableArea> KnownAreas() const;
};

struct TRecordedRun {
  // The arguments of the run that began the folder (not of a run that
  // continued it), its working folder, and its output folder as given.
  std::vector<std::string> Arguments;
  std::string WorkingDir;
  std::string OutputDir;
  // Every run of the folder so far, oldest first:
  // [{"arguments": [...], "started", "ended"}, ...].
  nlohmann::ordered_json Runs = nlohmann::ordered_json::array();
  // By the input as the listing names it, and those names in the report's
  // order.
  std::map<std::string, TRecordedInput> Inputs;
  std::vector<std::string> Order;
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
// 8 hexadecimal digits; "" when it cannot be read, or once Stop, asked
// between reads of 64 KiB, says to stop.
std::string InputChecksum(const std::string& Path, const std::function<bool()>& Stop);

// True when the checksum of an input as recorded was not told since a read
// of its first or last MiB failed: the areas recorded lie there. Reading
// them again would only fail again, on a failing disk slowly.
bool ChecksumUnreadable(const TRecordedInput& Input);

// What differs between an input as recorded and as it is now: "", or the
// facts that changed, in words ("size", "modification time", "first or
// last MiB"), joined by ", "; the checksum only where one was recorded.
std::string InputChanges(const TRecordedInput& Then, std::int64_t Size, const std::string& Modified,
                         const std::string& Checksum);

// Text for a shell: Text itself when it needs no quotes, else in single quotes.
std::string ShellWord(const std::string& Text);

}  // namespace quillfen::cli
