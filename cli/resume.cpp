#include "cli/resume.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "carving/format/page_checksum.h"
#include "carving/platform/path_text.h"
#include "cli/run_report.h"
#include "cli/stream_json.h"

namespace quillfen::cli {
namespace {

constexpr std::int64_t EdgeBytes = std::int64_t{1} << 20;

std::string TextOrEmpty(const nlohmann::json& Record, const char* Key) {
  const auto field = Record.find(Key);
  return field != Record.end() && !field->is_null() ? TextOfJson(*field) : "";
}

// The digits of a numbered file's name: "dir/007.ogg" has 3.
int NameDigits(const std::string& File) {
  const std::string name = std::filesystem::path(PathFromText(File)).filename().string();
  std::size_t digits = 0;
  while (digits < name.size() && name[digits] >= '0' && name[digits] <= '9') ++digits;
  return static_cast<int>(digits);
}

void TakeRecord(const nlohmann::json& Record, TRecordedRun& Run, bool& SeenRun) {
  const std::string kind = Record.at("record").get<std::string>();
  if (kind == "run") {
    if (SeenRun) return;  // a run that continued this one: its arguments are --resume's
    SeenRun = true;
    if (Record.value("dry_run", false)) throw EResumeRefused("it records a dry run");
    for (const nlohmann::json& argument : Record.at("arguments")) Run.Arguments.push_back(TextOfJson(argument));
    Run.WorkingDir = TextOrEmpty(Record, "working_dir");
    Run.OutputDir = TextOrEmpty(Record, "output_dir");
  } else if (kind == "stream") {
    TRecordedInput& input = Run.Inputs[TextOfJson(Record.at("input"))];
    const auto number = Record.at("number").get<std::int32_t>();
    if (number >= input.LastNumber) {
      input.LastNumber = number;
      input.NumberWidth = NameDigits(TextOfJson(Record.at("file")));
    }
  } else if (kind == "input") {
    TRecordedInput& input = Run.Inputs[TextOfJson(Record.at("input"))];
    input.Outcome = Record.at("outcome").get<std::string>();
    input.Size = Record.at("size").is_null() ? -1 : Record.at("size").get<std::int64_t>();
    input.Modified = TextOrEmpty(Record, "modified");
    input.Checksum = TextOrEmpty(Record, "checksum");
    input.Searched = Record.at("searched").get<std::int64_t>();
  }
}

}  // namespace

TRecordedRun ReadRecordedRun(const std::string& OutputDir) {
  const std::filesystem::path path = PathFromText(OutputDir) / ReportName;
  std::ifstream report(path, std::ios::binary);
  if (!report) throw EResumeRefused("no " + std::string(ReportName) + " to continue from");
  TRecordedRun run;
  bool seenRun = false;
  for (std::string line; std::getline(report, line);) {
    try {
      const nlohmann::json record = nlohmann::json::parse(line);
      if (!seenRun && record.value("program", "") != "quillfen-carve") throw EResumeRefused("no run of quillfen-carve");
      TakeRecord(record, run, seenRun);
    } catch (const nlohmann::json::exception&) {
      throw EResumeRefused(std::string(ReportName) + " holds a line that is no record of a run");
    }
  }
  if (!seenRun) throw EResumeRefused(std::string(ReportName) + " records no run");
  return run;
}

std::string InputChecksum(const std::string& Path) {
  std::ifstream file(PathFromText(Path), std::ios::binary);
  if (!file) return "";
  file.seekg(0, std::ios::end);
  const std::int64_t size = file.tellg();
  if (size < 0) return "";
  // Summed as read, through a small buffer: this runs after every search,
  // where a fresh 2 MiB buffer cost more in its pages than the reads did.
  std::vector<char> buffer(std::size_t{64} << 10);
  std::uint32_t checksum = 0;
  const auto sum = [&](std::int64_t From, std::int64_t Count) {
    file.seekg(From);
    while (Count > 0 && file) {
      const auto chunk = static_cast<std::streamsize>(std::min<std::int64_t>(Count, std::ssize(buffer)));
      file.read(buffer.data(), chunk);
      checksum = UpdateChecksum(checksum, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                static_cast<std::size_t>(chunk));
      Count -= chunk;
    }
  };
  // The first MiB, then the last MiB or what follows the first of it.
  const std::int64_t head = std::min(size, EdgeBytes);
  const std::int64_t tail = std::min(size, 2 * EdgeBytes) - head;
  sum(0, head);
  sum(size - tail, tail);
  if (!file) return "";
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(checksum));
  return text;
}

std::string InputChanges(const TRecordedInput& Then, std::int64_t Size, const std::string& Modified,
                         const std::string& Checksum) {
  std::string changes;
  const auto add = [&changes](const char* What) { changes += (changes.empty() ? "" : ", ") + std::string(What); };
  if (Then.Size != Size) add("size");
  if (Then.Modified != Modified) add("modification time");
  if (Then.Checksum != Checksum) add("first or last MiB");
  return changes;
}

std::string ShellWord(const std::string& Text) {
  const bool plain = !Text.empty() && Text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                              "0123456789_-./+:,@%=") == std::string::npos;
  if (plain) return Text;
  std::string quoted = "'";
  for (const char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace quillfen::cli
