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

#include "report/report_file.h"
#include "report/run_facts.h"

namespace quillfen::cli {

inline constexpr const char* ReportName = "report.jsonl";

using report::IsoTime;
using report::TReportFile;

// {"record": "run", "program", "version", "arguments": [...], "working_dir",
// "output_dir", "dry_run", "started"}.
nlohmann::ordered_json RunJson(const std::vector<std::string>& Arguments, const std::string& OutputDir, bool DryRun,
                               std::chrono::system_clock::time_point Started);

using report::TInputFacts;
using report::TUnpackLimitHit;

// {"record": "input", "input", "size", "modified", "checksum", "outcome",
// "searched", "found", "written", "incomplete", "not_written",
// "read_errors": [{"message"}, ...], "unreadable_areas": [{"start",
// "length", "error"}, ...], "unpack_limits": [{"inside": [...], "limit",
// "unpacked"}, ...], "message", "exit_status"}; "inside" is the container's
// path as a stream record has it, "limit" "depth", "size" or "memory",
// "unpacked" the bytes it unpacked to before; size, modified,
// checksum and message are null when unknown or empty. "searched" is the
// offset the search came to. When the run hashes (Hashing), "hashes" follows:
// {"md5", "sha1", "sha256"} of the whole input, those asked for, or null
// where it was not read from its start to its end.
nlohmann::ordered_json InputJson(const TInputFacts& Facts);

using report::TEndFacts;

// {"record": "end", "ended", "interrupted", "inputs", "found", "written",
// "incomplete", "not_written", "bytes", "unreadable_areas",
// "unreadable_bytes", "unpack_limits", "exit_status"}.
nlohmann::ordered_json EndJson(const TEndFacts& Facts);

}  // namespace quillfen::cli
