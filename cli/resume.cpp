/*
 * Turns the report of an earlier run back into facts for continuing it, and tells whether an input
 * is still the same. The report is read line by line, and each record goes to a reader that adds
 * it to the run or to its input, together with the bytes it takes up in the file. Later code can
 * so copy those lines without parsing them again. A missing report or a line that does not fit
 * ends the reading with a refusal. For the comparison, a checksum is taken over the two ends of an
 * input only.
 */
#include "cli/resume.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <vector>

#include "carving/format/page_checksum.h"
#include "carving/platform/input_file.h"
#include "carving/platform/path_text.h"
#include "cli/earlier_run.h"
#include "cli/run_report.h"
#include "cli/stream_json.h"

namespace quillfen::cli {
namespace {

constexpr std::int64_t EdgeBytes = std::int64_t{1} << 20;

// A missing field and a null one both give "", so callers cannot tell them apart.
std::string TextOrEmpty(const nlohmann::json& Record, const char* Key) {
  const auto field = Record.find(Key);
  return field != Record.end() && !field->is_null() ? TextOfJson(*field) : "";
}

std::int64_t IntegerOr(const nlohmann::json& Record, const char* Key, std::int64_t Otherwise) {
  const auto field = Record.find(Key);
  return field != Record.end() && field->is_number_integer() ? field->get<std::int64_t>() : Otherwise;
}

// Reads the records of a report one by one, each with its place in the file.
class TRecordReader {
 public:
  explicit TRecordReader(TRecordedRun& Run) : Run(Run) {}

  // Records must come in the report's order: the first run record sets up the run, and From and To
  // are matched against the line before. Other kinds of record are passed over. A field missing
  // below throws a JSON exception, which ReadRecordedRun turns into a refusal.
  void Take(const nlohmann::json& Record, std::int64_t From, std::int64_t To) {
    const std::string kind = Record.at("record").get<std::string>();
    if (kind == "run") {
      TakeRun(Record);
    } else if (kind == "end") {
      // An end record closes only a run still open; a further one changes nothing.
      if (!Run.Runs.empty() && Run.Runs.back()["ended"].is_null()) {
        Run.Runs.back()["ended"] = nlohmann::ordered_json::parse(Record.at("ended").dump());
      }
    } else if (kind == "stream" || kind == "earlier" || kind == "input") {
      TRecordedInput& input = InputOf(TextOfJson(Record.at("input")));
      // Neighbouring records of one input become one range: [100, 180) and then [180, 250) are
      // kept as [100, 250). A record of another input between them starts a new range.
      if (!input.Lines.empty() && input.Lines.back().second == From) {
        input.Lines.back().second = To;
      } else {
        input.Lines.emplace_back(From, To);
      }
      if (kind == "stream") TakeStream(Record, input);
      if (kind == "earlier") {
        input.LeftFiles = true;
        TakeFile(Record, input);
      }
      if (kind == "input") TakeInput(Record, input);
    }
  }

  bool SeenRun() const { return Seen; }

 private:
  // {"arguments", "started", "ended"}, in that order.
  static nlohmann::ordered_json RunOf(const nlohmann::json& Arguments, const nlohmann::json& Started,
                                      const nlohmann::json& Ended) {
    // Going through text turns the plain JSON into the ordered kind, which keeps the keys in the
    // order given here.
    return {{"arguments", nlohmann::ordered_json::parse(Arguments.dump())},
            {"started", nlohmann::ordered_json::parse(Started.dump())},
            {"ended", nlohmann::ordered_json::parse(Ended.dump())}};
  }

  TRecordedInput& InputOf(const std::string& Name) {
    // The name enters Order only when it is new, so Order holds each input once, in order of first
    // mention. References into the map stay valid as more inputs are added.
    const auto [input, added] = Run.Inputs.try_emplace(Name);
    if (added) Run.Order.push_back(Name);
    return input->second;
  }

  void TakeRun(const nlohmann::json& Record) {
    // A later run record is of an older program's run that continued this
    // one in the same report: the first tells the run.
    if (Seen) return;
    Seen = true;
    if (Record.value("dry_run", false)) throw EResumeRefused("it records a dry run");
    // The first of the runs it continued, if any, began the folder.
    const nlohmann::json* first = &Record;
    const auto resumes = Record.find("resumes");
    if (resumes != Record.end() && resumes->is_array() && !resumes->empty()) {
      first = &resumes->front();
      for (const nlohmann::json& earlier : *resumes) {
        Run.Runs.push_back(RunOf(earlier.at("arguments"), earlier.at("started"), earlier.at("ended")));
      }
    }
    // The end is null until an end record fills it in, and stays null for a run that never wrote
    // one.
    Run.Runs.push_back(RunOf(Record.at("arguments"), Record.at("started"), nullptr));
    for (const nlohmann::json& argument : first->at("arguments")) Run.Arguments.push_back(TextOfJson(argument));
    Run.WorkingDir = TextOrEmpty(Record, "working_dir");
    Run.OutputDir = TextOrEmpty(Record, "output_dir");
  }

  static void TakeFile(const nlohmann::json& Record, TRecordedInput& Input) {
    const std::string file = TextOfJson(Record.at("file"));
    // Only a file below the folder is the run's to take up or remove.
    if (!IsBelowFolder(file)) return;
    const bool inside = Record.contains("inside");
    // A record with "inside" gets empty pieces, and its "pieces" field is not even asked for.
    Input.Files.push_back({file, Record.at("size").get<std::int64_t>(),
                           inside ? TStreamPieces{} : PiecesOfJson(Record.at("pieces"))});
  }

  static void TakeStream(const nlohmann::json& Record, TRecordedInput& Input) {
    TRecordedCounts& counts = Input.Counts;
    ++counts.Found;
    // A stream that was not written counts as found but adds no bytes and no file. One such stream
    // is enough to keep the input from being finished.
    if (!Record.at("written").get<bool>()) {
      ++counts.NotWritten;
      return;
    }
    ++counts.Written;
    counts.Bytes += Record.at("size").get<std::int64_t>();
    // A record that does not say whether the stream is complete counts as incomplete.
    if (Record.value("complete", false) != true) ++counts.Incomplete;
    TakeFile(Record, Input);
  }

  static void TakeInput(const nlohmann::json& Record, TRecordedInput& Input) {
    Input.HasRecord = true;
    Input.Outcome = Record.at("outcome").get<std::string>();
    Input.Size = IntegerOr(Record, "size", -1);
    Input.Modified = TextOrEmpty(Record, "modified");
    Input.Checksum = TextOrEmpty(Record, "checksum");
    Input.Searched = Record.at("searched").get<std::int64_t>();
    Input.Counts.ExitCode = static_cast<int>(IntegerOr(Record, "exit_status", 0));
    if (const auto limits = Record.find("unpack_limits"); limits != Record.end() && limits->is_array()) {
      Input.Counts.UnpackLimits = static_cast<std::int64_t>(limits->size());
    }
    for (const nlohmann::json& area : Record.at("unreadable_areas")) {
      const TUnreadableArea read{area.at("start").get<std::int64_t>(), area.at("length").get<std::int64_t>(),
                                 platform::TInputFile::UnreadableCodeOf(TextOrEmpty(area, "error")), true};
      Input.Areas.push_back(read);
      ++Input.Counts.UnreadableAreas;
      Input.Counts.UnreadableBytes += read.Length;
    }
  }

  TRecordedRun& Run;
  bool Seen = false;
};

}  // namespace

bool TRecordedInput::Finished() const {
  // Files left from an earlier run keep the input unfinished, even when its own search came to the
  // end.
  return HasRecord && Outcome == "done" && Counts.NotWritten == 0 && !LeftFiles;
}

std::vector<TUnreadableArea> TRecordedInput::KnownAreas() const {
  if (!Read()) return {};
  std::vector<TUnreadableArea> known = Areas;
  // Past the search, skipped spans were read again where a stream needed it.
  const bool pastTheSearch = Outcome == "done" || Outcome == "not-written";
  for (TUnreadableArea& area : known) area.Skipped = !pastTheSearch;
  // The last area is where a stopped search may have been: of three areas recorded, the first two
  // are returned.
  if (Outcome == "interrupted" && !known.empty()) known.pop_back();
  return known;
}

TRecordedRun ReadRecordedRun(const std::string& OutputDir) {
  const std::filesystem::path path = PathFromText(OutputDir) / ReportName;
  // Binary mode keeps the byte positions counted below equal to those in the file, whatever the
  // platform does with line ends.
  std::ifstream report(path, std::ios::binary);
  if (!report) throw EResumeRefused("no " + std::string(ReportName) + " to continue from");
  TRecordedRun run;
  TRecordReader reader(run);
  std::int64_t at = 0;
  for (std::string line; std::getline(report, line);) {
    const std::int64_t from = at;
    // getline drops the newline, so one byte is added for it: "abc\n" at 0 covers [0, 4). A last
    // line without a newline has reached the end of the file, and nothing is added.
    at += static_cast<std::int64_t>(line.size()) + (report.eof() ? 0 : 1);
    try {
      const nlohmann::json record = nlohmann::json::parse(line);
      // Checked until a run record has been taken, so a report that opens with anything else is
      // refused before its records are used.
      if (!reader.SeenRun() && record.value("program", "") != "quillfen-carve") {
        throw EResumeRefused("no run of quillfen-carve");
      }
      reader.Take(record, from, at);
    } catch (const nlohmann::json::exception&) {
      throw EResumeRefused(std::string(ReportName) + " holds a line that is no record of a run");
    }
  }
  if (!reader.SeenRun()) throw EResumeRefused(std::string(ReportName) + " records no run");
  return run;
}

std::string InputChecksum(const std::string& Path, const std::function<bool()>& Stop) {
  std::ifstream file(PathFromText(Path), std::ios::binary);
  if (!file) return "";
  file.seekg(0, std::ios::end);
  const std::int64_t size = file.tellg();
  // An input that cannot tell its size, such as a pipe, has no checksum.
  if (size < 0) return "";
  // Summed as read, through a small buffer: a fresh 2 MiB buffer cost more
  // in its pages than the reads did.
  std::vector<char> buffer(std::size_t{64} << 10);
  std::uint32_t checksum = 0;
  bool stopped = false;
  // A read that fails is tried again, as the search tries its reads: one
  // that reads then changes nothing.
  const auto readAt = [&](std::int64_t At, std::streamsize Count) {
    for (int attempt = 0; attempt < platform::TInputFile::ReadAttempts; ++attempt) {
      // A failed read leaves error flags on the stream, and with them set the next seek and read
      // would fail too.
      file.clear();
      file.seekg(At);
      if (file.read(buffer.data(), Count)) return true;
    }
    // The stream stays in its failed state here. That ends the loop in sum, keeps the second sum
    // from starting and makes the result "".
    return false;
  };
  const auto sum = [&](std::int64_t From, std::int64_t Count) {
    // Stop is asked before each chunk and its latest answer is kept, so once it says true it must
    // go on doing so.
    while (Count > 0 && file && !(stopped = Stop())) {
      const auto chunk = static_cast<std::streamsize>(std::min<std::int64_t>(Count, std::ssize(buffer)));
      if (!readAt(From, chunk)) return;
      checksum = UpdateChecksum(checksum, reinterpret_cast<const std::uint8_t*>(buffer.data()),
                                static_cast<std::size_t>(chunk));
      From += chunk;
      Count -= chunk;
    }
  };
  // The first MiB, then the last MiB or what follows the first of it.
  const std::int64_t head = std::min(size, EdgeBytes);
  // With 5 MiB, head and tail are 1 MiB each and the tail starts at 4 MiB. With 1.5 MiB the tail
  // is the 0.5 MiB after the head, and up to 1 MiB it is 0, so no byte is summed twice. An empty
  // file gives "00000000", not "".
  const std::int64_t tail = std::min(size, 2 * EdgeBytes) - head;
  sum(0, head);
  sum(size - tail, tail);
  if (!file || stopped) return "";
  char text[9];
  std::snprintf(text, sizeof text, "%08x", static_cast<unsigned>(checksum));
  return text;
}

bool ChecksumUnreadable(const TRecordedInput& Input) {
  if (!Input.Read() || !Input.Checksum.empty() || Input.Size < 0) return false;
  return std::any_of(Input.Areas.begin(), Input.Areas.end(), [&Input](const TUnreadableArea& Area) {
    // In an input of 5 MiB, an area within the middle 3 MiB does not count. Below 2 MiB the two
    // ends overlap and any area does.
    return Area.Start < EdgeBytes || Area.End() > Input.Size - EdgeBytes;
  });
}

std::string InputChanges(const TRecordedInput& Then, std::int64_t Size, const std::string& Modified,
                         const std::string& Checksum) {
  std::string changes;
  const auto add = [&changes](const char* What) { changes += (changes.empty() ? "" : ", ") + std::string(What); };
  if (Then.Size != Size) add("size");
  if (Then.Modified != Modified) add("modification time");
  // When a checksum was recorded but none can be made now, the empty text differs from it and
  // counts as a change.
  if (!Then.Checksum.empty() && Then.Checksum != Checksum) add("first or last MiB");
  return changes;
}

std::string ShellWord(const std::string& Text) {
  // Empty text is quoted as well, since without quotes the shell would see no word at all.
  const bool plain = !Text.empty() && Text.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"
                                                              "0123456789_-./+:,@%=") == std::string::npos;
  if (plain) return Text;
  std::string quoted = "'";
  // A single quote cannot stand inside single quotes, so the quoting is closed, an escaped quote
  // added and the quoting opened again: it's becomes 'it'\''s'.
  for (const char c : Text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace quillfen::cli
