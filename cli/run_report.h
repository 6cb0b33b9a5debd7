// report.jsonl: the record of a run that stays in the output folder, and
// the records besides the streams' that it holds. The file holds, one JSON
// object a line and in this order, a "run" record, the "stream" records of
// each input followed by its "input" record, and an "end" record; --json
// prints the very same lines as they come.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "carving/platform/output_file.h"
#include "carving/unreadable_areas.h"

namespace quillfen::cli {

inline constexpr const char* ReportName = "report.jsonl";

// The report as it is written: a file without a name in the output folder
// until Commit names it, so that no reader ever sees half of one, and a run
// that dies leaves none.
class TReportFile {
 public:
  // Creates the unnamed file for FileName. Throws EFCreateError.
  explicit TReportFile(const std::string& FileName);

  // Appends Line and a line break. A failing write is kept for Commit to
  // throw, so that the run goes on. Nothing once committed.
  void Add(const std::string& Line);

  // Sets room aside on the disk for Bytes more than the report holds so
  // far, so that the records still to come fit whatever the streams take;
  // grows the room it has set aside, never shrinks it. Returns 0, or the
  // system's code: for lack of room, or where the file system sets none
  // aside.
  int SetAside(std::int64_t Bytes);

  // Writes what is held back and names the file, replacing any file of its
  // name, giving back the room it did not take. Throws EWriteError or
  // EFCreateError. Once it has been called, nothing more is done.
  void Commit();

  bool Committed() const { return Done; }
  const std::string& FileName() const { return Name; }

 private:
  void Flush();

  std::string Name;
  platform::TOutputFile File;
  std::string Held;
  std::int64_t Size = 0;  // the bytes added so far, held or written
  std::int64_t SetAsideTo = 0;
  std::exception_ptr Failure;
  bool Done = false;
};

// A moment as UTC in ISO 8601 with nanoseconds: "2026-12-15T18:01:28.123456789Z".
std::string IsoTime(std::chrono::system_clock::time_point Time);

// {"record": "run", "program", "version", "arguments": [...], "working_dir",
// "output_dir", "dry_run", "started"}.
nlohmann::ordered_json RunJson(const std::vector<std::string>& Arguments, const std::string& OutputDir, bool DryRun,
                               std::chrono::system_clock::time_point Started);

// What became of one input.
struct TInputFacts {
  std::string Input;  // as the listing names it
  std::int64_t Size = -1;  // -1: unknown
  std::string Modified;  // IsoTime of its last change, or "" when unknown
  // The CRC-32 of its first and last MiB in hexadecimal (InputChecksum), or
  // "" when unknown.
  std::string Checksum;
  // "done", "interrupted", "not-searched", "not-written" or "read-error".
  std::string Outcome;
  std::int64_t Searched = 0;  // bytes searched from its start
  std::int32_t Found = 0;
  std::int32_t Written = 0;  // listed, in a dry run
  std::int32_t Incomplete = 0;
  std::int32_t NotWritten = 0;
  std::vector<std::string> ReadErrors;
  std::vector<TUnreadableArea> UnreadableAreas;
  std::string Message;  // what went wrong, as told on standard error; "" when nothing did
  int ExitCode = 0;
};

// {"record": "input", "input", "size", "modified", "checksum", "outcome",
// "searched", "found", "written", "incomplete", "not_written",
// "read_errors": [{"message"}, ...], "unreadable_areas": [{"start",
// "length", "error"}, ...], "message", "exit_status"}; size, modified,
// checksum and message are null when unknown or empty. "searched" is the
// offset the search came to.
nlohmann::ordered_json InputJson(const TInputFacts& Facts);

// What the run came to over all inputs.
struct TEndFacts {
  std::chrono::system_clock::time_point Ended;
  bool Interrupted = false;
  std::int32_t Inputs = 0;
  std::int64_t Found = 0;
  std::int64_t Written = 0;
  std::int64_t Incomplete = 0;
  std::int64_t NotWritten = 0;
  std::int64_t Bytes = 0;
  std::int64_t UnreadableAreas = 0;
  std::int64_t UnreadableBytes = 0;
  int ExitCode = 0;
};

// {"record": "end", "ended", "interrupted", "inputs", "found", "written",
// "incomplete", "not_written", "bytes", "unreadable_areas",
// "unreadable_bytes", "exit_status"}.
nlohmann::ordered_json EndJson(const TEndFacts& Facts);

}  // namespace quillfen::cli
