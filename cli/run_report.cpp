#include "cli/run_report.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <filesystem>

#include "carving/platform/path_text.h"
#include "carving/platform/system_errors.h"
#include "cli/stream_json.h"

namespace quillfen::cli {
namespace {

// Lines are held back until this much has come, so that a run of many
// streams does not pay a system call for each.
constexpr std::size_t HeldAtMost = 64 * 1024;

nlohmann::ordered_json TextOrNull(const std::string& Text) {
  return Text.empty() ? nlohmann::ordered_json(nullptr) : TextJson(Text);
}

}  // namespace

TReportFile::TReportFile(const std::string& FileName) : Name(FileName), File(FileName) {}

void TReportFile::Add(const std::string& Line) {
  if (Done) return;
  Held += Line;
  Held += '\n';
  Size += static_cast<std::int64_t>(Line.size()) + 1;
  if (Held.size() >= HeldAtMost) Flush();
}

int TReportFile::SetAside(std::int64_t Bytes) {
  // Grown in steps, so that a run of many streams asks the system seldom.
  constexpr std::int64_t Step = 4 * 1024;
  const std::int64_t wanted = Size + Bytes;
  if (Done || wanted <= SetAsideTo) return 0;
  const std::int64_t target = wanted + std::max(Step, wanted / 8);
  const int error = File.SetAside(target);
  // Where the file system sets no room aside, it is not asked again.
  if (error == 0 || !platform::IsLackOfRoom(error)) SetAsideTo = error == 0 ? target : INT64_MAX;
  return error;
}

void TReportFile::Flush() {
  if (Failure) {
    Held.clear();
    return;
  }
  try {
    File.Write(Held.data(), Held.size());
  } catch (...) {
    Failure = std::current_exception();
  }
  Held.clear();
}

void TReportFile::Commit() {
  if (Done) return;
  Done = true;
  Flush();
  if (Failure) std::rethrow_exception(Failure);
  File.Commit();
}

std::string IsoTime(std::chrono::system_clock::time_point Time) {
  const auto since = Time.time_since_epoch();
  const auto seconds = std::chrono::floor<std::chrono::seconds>(since);
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since - seconds).count();
  const std::time_t whole = seconds.count();
  std::tm parts{};
#ifdef _WIN32
  gmtime_s(&parts, &whole);
#else
  gmtime_r(&whole, &parts);
#endif
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02dT%02d:%02d:%02d.%09lldZ", parts.tm_year + 1900, parts.tm_mon + 1,
                parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec, static_cast<long long>(nanoseconds));
  return text;
}

nlohmann::ordered_json RunJson(const std::vector<std::string>& Arguments, const std::string& OutputDir, bool DryRun,
                               std::chrono::system_clock::time_point Started) {
  nlohmann::ordered_json arguments = nlohmann::ordered_json::array();
  for (const std::string& argument : Arguments) arguments.push_back(TextJson(argument));
  std::error_code error;
  const std::string workingDir = TextFromPath(std::filesystem::current_path(error));
  return {{"record", "run"},
          {"program", "quillfen-carve"},
          {"version", QUILLFEN_VERSION},
          {"arguments", arguments},
          {"working_dir", TextOrNull(workingDir)},
          {"output_dir", TextJson(OutputDir)},
          {"dry_run", DryRun},
          {"started", IsoTime(Started)}};
}

nlohmann::ordered_json InputJson(const TInputFacts& Facts) {
  nlohmann::ordered_json readErrors = nlohmann::ordered_json::array();
  for (const std::string& message : Facts.ReadErrors) readErrors.push_back({{"message", message}});
  nlohmann::ordered_json areas = nlohmann::ordered_json::array();
  for (const TUnreadableArea& area : Facts.UnreadableAreas) {
    areas.push_back(
        {{"start", area.Start}, {"length", area.Length}, {"error", platform::SystemErrorText(area.SystemCode)}});
  }
  return {{"record", "input"},
          {"input", TextJson(Facts.Input)},
          {"size", Facts.Size >= 0 ? nlohmann::ordered_json(Facts.Size) : nullptr},
          {"modified", TextOrNull(Facts.Modified)},
          {"checksum", TextOrNull(Facts.Checksum)},
          {"outcome", Facts.Outcome},
          {"searched", Facts.Searched},
          {"found", Facts.Found},
          {"written", Facts.Written},
          {"incomplete", Facts.Incomplete},
          {"not_written", Facts.NotWritten},
          {"read_errors", readErrors},
          {"unreadable_areas", areas},
          {"message", Facts.Message.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Facts.Message)},
          {"exit_status", Facts.ExitCode}};
}

nlohmann::ordered_json EndJson(const TEndFacts& Facts) {
  return {{"record", "end"},
          {"ended", IsoTime(Facts.Ended)},
          {"interrupted", Facts.Interrupted},
          {"inputs", Facts.Inputs},
          {"found", Facts.Found},
          {"written", Facts.Written},
          {"incomplete", Facts.Incomplete},
          {"not_written", Facts.NotWritten},
          {"bytes", Facts.Bytes},
          {"unreadable_areas", Facts.UnreadableAreas},
          {"unreadable_bytes", Facts.UnreadableBytes},
          {"exit_status", Facts.ExitCode}};
}

}  // namespace quillfen::cli
