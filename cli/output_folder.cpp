/*
 * Looks for traces of an earlier run in an output folder by names and existence, without opening a
 * file. A report is looked for first. After it come the run's subfolders or, when there are none,
 * names in the folder itself that look like streams.
 */
#include "cli/output_folder.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "carving/platform/path_text.h"
#include "cli/run_report.h"
#include "report/dfxml_report.h"

namespace quillfen::cli {
namespace {

namespace fs = std::filesystem;

constexpr const char* StreamExtensions[] = {".ogg", ".oga", ".ogv", ".ogx", ".opus", ".spx"};

std::string FoldedCase(std::string Text) {
  std::transform(Text.begin(), Text.end(), Text.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return Text;
}

}  // namespace

bool IsOneOf(const std::string& Path, const std::vector<std::string>& Inputs) {
  return std::any_of(Inputs.begin(), Inputs.end(), [&Path](const std::string& Input) {
    std::error_code error;
    return fs::equivalent(PathFromText(Path), PathFromText(Input), error) && !error;
  });
}

bool IsStreamFileName(const std::string& Name) {
  const std::string folded = FoldedCase(Name);
  for (const std::string extension : StreamExtensions) {
    // A bare ".ogg" is turned away by its size; its empty stem would otherwise pass the test
    // below. "01F0.ogg" leaves "01f0" and passes, "song.ogg" fails at the 's'.
    if (folded.size() <= extension.size() || !folded.ends_with(extension)) continue;
    const std::string stem = folded.substr(0, folded.size() - extension.size());
    // A stream found inside compressed data adds its place, after a '-' each.
    return stem.find_first_not_of("0123456789abcdef-") == std::string::npos;
  }
  return false;
}

std::optional<std::string> EarlierRunFile(const std::string& OutputDir, const std::vector<std::string>& Subfolders,
                                          const std::vector<std::string>& Inputs) {
  const fs::path folder = PathFromText(OutputDir);
  std::error_code error;
  for (const char* name : {ReportName, report::DfxmlReportName}) {
    const fs::path report = folder / name;
    // The status is that of a link itself, not of its target, so a link that leads nowhere still
    // counts.
    if (fs::exists(fs::symlink_status(report, error))) return TextFromPath(report);
  }
  for (const std::string& subfolder : Subfolders) {
    const fs::path path = folder / PathFromText(subfolder);
    if (fs::exists(fs::symlink_status(path, error))) return TextFromPath(path);
  }
  // With subfolders the folder's own files are not looked at.
  if (!Subfolders.empty()) return std::nullopt;
  std::vector<fs::path> found;
  // A folder that is missing or cannot be listed ends the loop through the error instead of
  // throwing.
  for (fs::directory_iterator entry(folder, error), end; !error && entry != end; entry.increment(error)) {
    if (IsStreamFileName(TextFromPath(entry->path().filename())) && !IsOneOf(TextFromPath(entry->path()), Inputs)) {
      found.push_back(entry->path());
    }
  }
  if (found.empty()) return std::nullopt;
  // The first by name, so that the message is the same from run to run.
  return TextFromPath(*std::min_element(found.begin(), found.end()));
}

}  // namespace quillfen::cli
