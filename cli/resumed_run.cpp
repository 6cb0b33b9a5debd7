/*
 * Carries the records of an earlier run into the report of the run that continues it. An input is
 * either carried over as recorded or carved again between BeginCarve and EndCarve, and a shared
 * set of names dealt with keeps it from being taken twice. CarryRest belongs at the end, since it
 * carries over whatever is not in that set by then.
 */
#include "cli/resumed_run.h"

#include <algorithm>

#include "carving/platform/path_text.h"
#include "carving/platform/paths.h"
#include "cli/earlier_run.h"
#include "cli/stream_json.h"

namespace quillfen::cli {
namespace {

std::string WithSeparator(const std::string& Folder) {
  if (!Folder.empty() && platform::IsPathSeparator(Folder.back())) return Folder;
  return Folder + platform::PathSeparator;
}

}  // namespace

// Prefix goes in front of recorded file names to reach the files, and its length is cut off again
// to get the names back. The old report is opened in binary because it is read by byte positions.
TResumedRun::TResumedRun(const TRecordedRun& Run, const std::string& OutputDir)
    : Run(Run),
      Prefix(WithSeparator(OutputDir)),
      Earlier(PathFromText(OutputDir) / ReportName, std::ios::binary),
      EarlierXml(TextFromPath(PathFromText(OutputDir) / report::DfxmlReportName)) {}

const TRecordedInput* TResumedRun::RecordOf(const std::string& Input) const {
  const auto input = Run.Inputs.find(Input);
  return input != Run.Inputs.end() ? &input->second : nullptr;
}

void TResumedRun::CopyLines(std::int64_t From, std::int64_t To, TReportFile& Report) {
  std::string lines(static_cast<std::size_t>(To - From), '\0');
  // An earlier read may have run into the end of the file; its flags would make this one fail.
  Earlier.clear();
  Earlier.seekg(From);
  Earlier.read(lines.data(), static_cast<std::streamsize>(lines.size()));
  // If the file gives fewer bytes than asked for, only those are split into lines.
  lines.resize(static_cast<std::size_t>(Earlier.gcount()));
  std::size_t from = 0;
  while (from < lines.size()) {
    std::size_t end = lines.find('\n', from);
    if (end == std::string::npos) end = lines.size();
    if (end > from) Report.Add(lines.substr(from, end - from));
    from = end + 1;
  }
}

void TResumedRun::CarryOver(const std::string& Input, TReportFile& Report, report::TDfxmlReport& Xml) {
  const TRecordedInput* recorded = RecordOf(Input);
  // An input without a record is not marked as dealt with, and a second call for the same input
  // adds nothing to the report or the totals.
  if (recorded == nullptr || !Dealt.insert(Input).second) return;
  for (const auto& [from, to] : recorded->Lines) CopyLines(from, to, Report);
  Xml.CarryOver(EarlierXml, Input);
  const TRecordedCounts& counts = recorded->Counts;
  Totals.Counts += counts;
  if (recorded->Finished()) {
    // The worst exit status of the finished inputs wins; an unfinished one is only counted.
    Totals.ExitCode = std::max(Totals.ExitCode, counts.ExitCode);
  } else {
    ++Totals.Unfinished;
  }
}

void TResumedRun::CarryRest(TReportFile& Report, report::TDfxmlReport& Xml) {
  for (const std::string& input : Run.Order) {
    if (Dealt.count(input) > 0) continue;
    // Inputs are counted here and not in CarryOver, so a caller that uses CarryOver directly has
    // to count its own.
    ++Totals.Inputs;
    CarryOver(input, Report, Xml);
  }
}

std::vector<TUnreadableArea> TResumedRun::KnownAreas(const std::string& Input) const {
  const TRecordedInput* recorded = RecordOf(Input);
  return recorded != nullptr ? recorded->KnownAreas() : std::vector<TUnreadableArea>{};
}

TEarlierFiles* TResumedRun::BeginCarve(const std::string& Input) {
  // Marked at the start, so that CarryRest does not add the old records beside the new ones.
  Dealt.insert(Input);
  Carving = Input;
  const TRecordedInput* recorded = RecordOf(Input);
  std::vector<TEarlierFile> files;
  if (recorded != nullptr) {
    for (const TRecordedFile& file : recorded->Files) files.push_back({Prefix + file.File, file.Size, file.Pieces});
  }
  Files = std::make_unique<TEarlierFiles>(std::move(files), recorded != nullptr && recorded->Read());
  // The object stays owned here; the pointer is good until EndCarve or the next BeginCarve.
  return Files.get();
}

std::vector<std::string> TResumedRun::LeftRecords() const {
  std::vector<std::string> records;
  if (!Files) return records;
  for (const TEarlierFile& file : Files->Left()) {
    // With the prefix "out/", "out/12.ogg" is recorded as "12.ogg" again.
    records.push_back(EarlierFileJsonLine(Carving, file.FileName.substr(Prefix.size()), file.Size, file.Pieces));
  }
  return records;
}

std::vector<std::string> TResumedRun::EndCarve(bool Whole) {
  if (!Files) return {};
  std::vector<std::string> records;
  // After a whole carve, the files not taken up are removed. Otherwise they stay and their records
  // are returned, so that a later run can still find them.
  if (Whole) {
    TEarlierRun left;
    for (const TEarlierFile& file : Files->Left()) left.Files.push_back({file.FileName.substr(Prefix.size()), file.Size});
    RemoveEarlierRun(Prefix, left);
  } else {
    records = LeftRecords();
  }
  Files.reset();
  return records;
}

}  // namespace quillfen::cli
