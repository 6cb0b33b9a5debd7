#include "report/report_file.h"

#include <algorithm>
#include <climits>
#include <cstdio>
#include <ctime>

#include "carving/platform/system_errors.h"

namespace quillfen::report {
namespace {

// Lines are held back until this much has come, so that a run of many
// streams does not pay a system call for each.
constexpr std::size_t HeldAtMost = 64 * 1024;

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

}  // namespace quillfen::report
