/*
 * Builds the "run", "input" and "end" records of a report as JSON values, from arguments or plain
 * structs of facts. Nothing is written out here and no state is kept between calls. The keys come
 * out in the order they are listed, because ordered_json keeps insertion order. Texts that may
 * hold a path go through TextJson, which keeps bytes that are not UTF-8; messages stay plain
 * strings, whose stray bytes JsonLine replaces when it dumps the record.
 */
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

// Null tells a reader that the value is unknown, which "" would leave open.
nlohmann::ordered_json TextOrNull(const std::string& Text) {
  return Text.empty() ? nlohmann::ordered_json(nullptr) : TextJson(Text);
}

}  // namespace

nlohmann::ordered_json RunJson(const std::vector<std::string>& Arguments, const std::string& OutputDir, bool DryRun,
                               std::chrono::system_clock::time_point Started) {
  // Made an array explicitly: a default JSON value is null, and an empty list must come out as [].
  nlohmann::ordered_json arguments = nlohmann::ordered_json::array();
  for (const std::string& argument : Arguments) arguments.push_back(TextJson(argument));
  // With an error code the call does not throw; on failure the path is empty and "working_dir"
  // becomes null.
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
  nlohmann::ordered_json limits = nlohmann::ordered_json::array();
  for (const TUnpackLimitHit& hit : Facts.UnpackLimits) {
    limits.push_back(
        {{"inside", InsideJson(hit.Path)}, {"limit", UnpackLimitName(hit.Limit)}, {"unpacked", hit.Unpacked}});
  }
  // A negative Size means unknown: -1 gives null, while 0 stays 0, the size of an empty input.
  nlohmann::ordered_json record = {{"record", "input"},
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
          {"unpack_limits", limits},
          {"message", Facts.Message.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(Facts.Message)},
          {"exit_status", Facts.ExitCode}};
  // Without hashing the key is absent. With it, the value starts as null and turns into an object
  // at the first digest stored, so an input without digests gets "hashes": null.
  if (Facts.Hashing) {
    nlohmann::ordered_json digests = nullptr;
    for (const platform::TDigest& digest : Facts.Digests) digests[platform::DigestName(digest.Kind)] = digest.Hex;
    record["hashes"] = digests;
  }
  return record;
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
          {"unpack_limits", Facts.UnpackLimits},
          {"exit_status", Facts.ExitCode}};
}

}  // namespace quillfen::cli
