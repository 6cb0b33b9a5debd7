#include "cli/earlier_run.h"

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <system_error>

#include "carving/platform/path_text.h"
#include "cli/arguments.h"
#include "cli/run_report.h"
#include "cli/stream_json.h"
#include "report/dfxml_report.h"

namespace quillfen::cli {
namespace {

namespace fs = std::filesystem;

// Adds what one record of the report says was written; false for a line
// that is no record of this program's runs.
bool TakeRecord(const std::string& Line, bool First, TEarlierRun& Run) {
  try {
    const nlohmann::json record = nlohmann::json::parse(Line);
    const std::string kind = record.at("record").get<std::string>();
    if (First) return kind == "run" && record.at("program").get<std::string>() == ProgramName;
    const bool written = kind == "earlier" || (kind == "stream" && record.at("written").get<bool>());
    if (!written) return true;
    const std::string below = TextOfJson(record.at("file"));
    if (IsBelowFolder(below)) Run.Files.push_back({below, record.at("size").get<std::int64_t>()});
    return true;
  } catch (const nlohmann::json::exception&) {
    return false;
  }
}

}  // namespace

bool IsBelowFolder(const std::string& File) {
  const fs::path path = PathFromText(File);
  if (path.empty() || path.has_root_name() || path.has_root_directory()) return false;
  for (const fs::path& part : path) {
    if (part == "..") return false;
  }
  return true;
}

TEarlierRun ReadEarlierRun(const std::string& OutputDir) {
  TEarlierRun run;
  const fs::path path = PathFromText(OutputDir) / ReportName;
  std::error_code error;
  const fs::file_status status = fs::symlink_status(path, error);
  if (!fs::exists(status)) return run;
  run.HasReport = true;
  std::ifstream report(path, std::ios::binary);
  bool first = true;
  std::string line;
  // The runs of this program write the report as a regular file whose
  // first line is the record of a run of theirs.
  run.Foreign = !fs::is_regular_file(status) || !report;
  while (!run.Foreign && std::getline(report, line)) {
    run.Foreign = !TakeRecord(line, first, run);
    first = false;
  }
  if (first) run.Foreign = true;
  if (run.Foreign) run.Files.clear();
  return run;
}

void RemoveEarlierRun(const std::string& OutputDir, const TEarlierRun& Run) {
  const fs::path folder = PathFromText(OutputDir);
  std::error_code error;
  for (const TWrittenFile& written : Run.Files) {
    const fs::path file = folder / PathFromText(written.File);
    const fs::file_status status = fs::symlink_status(file, error);
    if (!fs::is_regular_file(status) || fs::file_size(file, error) != static_cast<std::uintmax_t>(written.Size)) {
      continue;
    }
    fs::remove(file, error);
    // The folders the run made for it go once empty; a folder that holds
    // anything else stays, since removing it fails.
    for (fs::path above = PathFromText(written.File).parent_path(); !above.empty(); above = above.parent_path()) {
      if (!fs::remove(folder / above, error)) break;
    }
  }
  if (Run.Foreign) return;
  // report.xml, which a window's run writes alone, is ours in any case.
  fs::remove(folder / report::DfxmlReportName, error);
  if (Run.HasReport) fs::remove(folder / ReportName, error);
}

}  // namespace quillfen::cli
