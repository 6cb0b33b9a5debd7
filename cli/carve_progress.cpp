/*
 * Turns the events of a carving run into counts, report records, listing lines and notices on
 * standard error. BeginInput starts each input's tally afresh; a stream told of as written,
 * skipped or unwritten then counts as recorded, so found minus recorded is what is still to come.
 * Counts and reports change under one recursive lock, which the stream events release before they
 * touch the listing or standard error, as those may block. Lines for a file or pipe gather in a
 * buffer, flushed when the next line would overfill it, before a notice, on interruption and on
 * destruction.
 */
#include "cli/carve_progress.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>

#include "carving/platform/interruption.h"
#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"
#include "cli/arguments.h"
#include "cli/stream_json.h"
#include "cli/terminal.h"

namespace quillfen::cli {
namespace {

// A field of the tab-separated listing: tab, line break, carriage return
// and backslash escaped, so that every line has its fields whatever the
// names hold. Where the backslash separates folders (Windows, whose names
// hold no tab nor line break), it stays as it is.
std::string ListingField(const std::string& Text) {
  static const bool backslashSeparates = platform::IsPathSeparator('\\');
  std::string field;
  for (const char character : Text) {
    switch (character) {
      case '\t':
        field += "\\t";
        break;
      case '\n':
        field += "\\n";
        break;
      case '\r':
        field += "\\r";
        break;
      case '\\':
        // Doubled so that a name holding a real tab and one holding a backslash followed by the
        // letter t stay distinct in the listing.
        field += backslashSeparates ? "\\" : "\\\\";
        break;
      default:
        field += character;
    }
  }
  return field;
}

// The closing separator makes the result usable as a prefix: "out" becomes "out/", which does not
// match a file in "output/". A folder that already ends in one is kept, so no separator is
// doubled.
std::string WithSeparator(const std::string& Folder) {
  if (!Folder.empty() && platform::IsPathSeparator(Folder.back())) return Folder;
  return Folder + platform::PathSeparator;
}

std::string Streams(std::int64_t Count) { return std::to_string(Count) + (Count == 1 ? " stream" : " streams"); }

// Where the listing goes to a file or a pipe, lines are collected up to this
// many bytes and written at once: a pipe takes a write of up to PIPE_BUF
// bytes whole, so that a reader never meets a line torn in two.
#ifdef PIPE_BUF
constexpr std::size_t ListingBlock = PIPE_BUF;
#else
constexpr std::size_t ListingBlock = 4096;
#endif

}  // namespace

TCarveProgress::TCarveProgress(std::FILE* Listing, TListingFormat Format, TProgressLine* Line,
                               const std::string& OutputDir, bool InputColumn, bool DryRun)
    : Listing(Listing),
      Format(Format),
      Line(Line),
      OutputPrefix(WithSeparator(OutputDir)),
      InputColumn(InputColumn),
      DryRun(DryRun),
      ListingOnTerminal(IsTerminal(Listing)) {}

TCarveProgress::~TCarveProgress() { FlushListing(); }

// Clears what belongs to one input; Total, the area and limit counts and Announced span the run
// and stay. SearchedBytes goes back to 0 here, so SearchRange has to be called afterwards for its
// start to hold.
void TCarveProgress::BeginInput(const std::string& Path) {
  const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
  InputPath = Path;
  Searching = false;
  Extracting = false;
  InterruptedBeforeWriting = false;
  SearchedBytes = 0;
  InputBytes = -1;
  Input = {};
  Areas.clear();
  Digests.clear();
  Limits.clear();
}

void TCarveProgress::Record(const nlohmann::ordered_json& Json) { Record(JsonLine(Json)); }

// Line is the record's text here and hides the progress line of the same name.
void TCarveProgress::Record(const std::string& Line) {
  // The report first: a listing's reader that holds the program up must
  // not hold up the record.
  RecordInReport(Line);
  RecordInListing(Line);
}

void TCarveProgress::RecordInReport(const std::string& Line) {
  // Callers such as ShowStream already hold this lock, which is why it must be recursive.
  const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
  if (Report != nullptr) {
    Report->Add(Line);
  } else if (ReportWanted) {
    HeldRecords += Line + "\n";
  }
}

int TCarveProgress::SetAsideReportRoom() {
  // What a record takes at most beside the paths it names (a stream's has
  // them twice, its logical streams and pieces: about 500 bytes for one
  // logical stream in one piece), and what the input's and the end record
  // take besides their areas and messages.
  constexpr std::int64_t StreamRecord = 1024;
  constexpr std::int64_t LastRecords = 4096;
  constexpr std::int64_t AreaRecord = 96;
  const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
  if (Report == nullptr) return 0;
  // With the prefix "out/" and the input "disk.img" this is 2 * (4 + 8) = 24. Two streams left and
  // one area then need 2 * (1024 + 24) + 4096 + 24 + 96 = 6312 bytes.
  const auto paths = static_cast<std::int64_t>(2 * (OutputPrefix.size() + InputPath.size()));
  // Held at zero or above, so that a tally with more recorded than found cannot shrink the room
  // kept for the last records.
  const std::int64_t streamsLeft = std::max<std::int64_t>(Input.Found - Input.Recorded, 0);
  const std::int64_t areas = static_cast<std::int64_t>(Areas.size() + Limits.size()) * AreaRecord;
  const std::int64_t room = streamsLeft * (StreamRecord + paths) + LastRecords + paths + areas;
  // report.xml's records take about as much as report.jsonl's.
  const int xmlError = Xml != nullptr ? Xml->SetAside(room) : 0;
  const int error = Report->SetAside(room);
  // Both reports have been asked for room by now, even if the first failed; the error of the main
  // report goes before that of report.xml.
  return error != 0 ? error : xmlError;
}

// The lock is held throughout, so the held records enter the report before any that another thread
// adds. Only the report receives them: Xml takes streams and inputs from this call on.
void TCarveProgress::ReportTo(TReportFile* NewReport, report::TDfxmlReport* NewXml) {
  const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
  Report = NewReport;
  Xml = NewXml;
  std::size_t from = 0;
  // Each held record ends in a line break, which is cut off before Add: "a\nb\n" gives "a", then
  // "b", and the search from the end of the text stops the loop.
  for (std::size_t end; (end = HeldRecords.find('\n', from)) != std::string::npos; from = end + 1) {
    Report->Add(HeldRecords.substr(from, end - from));
  }
  HeldRecords.clear();
}

void TCarveProgress::RecordInXml(const TInputFacts& Facts) {
  const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
  if (Xml != nullptr) Xml->AddInput(Facts);
}

void TCarveProgress::NoReport() {
  const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
  ReportWanted = false;
  Report = nullptr;
  Xml = nullptr;
  HeldRecords.clear();
}

void TCarveProgress::Tell(const std::string& Subject, const std::string& Message) {
  FlushListing();  // the streams listed so far come before what is told of them
  if (Line) Line->Hide();
  std::fprintf(stderr, "%s: %s: %s\n", ProgramName, Subject.c_str(), Message.c_str());
  std::fflush(stderr);
}

void TCarveProgress::SetBusy(bool) {}

void TCarveProgress::ShowPhase(TScanPhase Phase) {
  Searching = Phase == spSearching;
  Extracting = Phase == spExtracting;
  // Taken once, as the writing phase begins: an interruption during the writing leaves it false,
  // since the search before it was complete.
  if (Extracting) InterruptedBeforeWriting = platform::InterruptionExitCode() != 0;
  if (Line) Line->SetPhase(Phase);
}

void TCarveProgress::ShowFoundCount(std::int32_t Count) {
  {
    const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
    // Count is the input's running number, not an increase: going from 3 to 5 adds 2 to the total,
    // and telling 5 again adds nothing.
    Total.Found += Count - Input.Found;
    Input.Found = Count;
  }
  // Before the stream is copied, the room for its record is set aside.
  SetAsideReportRoom();
  if (Line) Line->SetFoundCount(Count);
}

void TCarveProgress::ShowWriting(std::int32_t Number) {
  if (Line) Line->SetWriting(Number);
}

void TCarveProgress::Yield() {
  AnnounceFinishing();
  if (Line) Line->Refresh();
  // Lines may be waiting when the interruption comes while a long stream is being written; without
  // this they would stay until the next line or flush.
  if (!Pending.empty() && platform::InterruptionExitCode() != 0) FlushListing();
}

void TCarveProgress::AnnounceFinishing() {
  if (Announced || !Extracting) return;
  const int interrupted = platform::InterruptionExitCode();
  if (interrupted == 0) return;
  // Set before the checks below, so the one chance is used up even when no stream is left or the
  // run is dry. With 5 found and 2 recorded, the notice speaks of 3 streams.
  Announced = true;
  const std::int64_t left = Input.Found - Input.Recorded;
  if (left <= 0 || DryRun) return;
  if (Line) Line->Hide();
  // 128 plus the signal's number is the usual exit status for an end by that signal, so this tells
  // Ctrl-C from other signals.
  const char* again = interrupted == 128 + SIGINT ? "press Ctrl-C again" : "send the signal again";
  std::fprintf(stderr, "%s: finishing %s; %s to stop now\n", ProgramName, Streams(left).c_str(), again);
  std::fflush(stderr);
}

// Total is the input's size here, negative while unknown, and hides the tally of that name.
// Outside the search, both numbers go to the progress line unchanged.
void TCarveProgress::ShowPosition(std::int64_t Done, std::int64_t Total) {
  if (!Searching) {
    if (Line) Line->SetPosition(Done, Total);
    return;
  }
  // Kept before the test for a progress line, so that Searched and InputSize also answer when
  // there is none.
  SearchedBytes = Done;
  InputBytes = Total;
  if (!Line) return;
  if (Total < 0) {  // a size not known yet
    Line->SetPosition(std::max<std::int64_t>(Done - Range.From, 0), Total);
    return;
  }
  const std::int64_t end = Range.EndIn(Total);
  // A range that starts beyond the input shrinks to nothing and shows 0 of 0. For a range from
  // 1000 to 5000 in a larger input, position 3000 shows as 2000 of 4000.
  const std::int64_t from = std::min(Range.From, end);
  Line->SetPosition(std::clamp<std::int64_t>(Done - from, 0, end - from), end - from);
}

// The caller holds ReportGuard, so that the tallies and the stream's record change together. The
// two flags add 0 or 1.
void TCarveProgress::Count(const TStreamContent& Content, std::int64_t Size) {
  const bool incomplete = !Content.Complete();
  const bool damaged = !Content.Damaged.empty();
  ++Input.Recorded;
  ++Total.Recorded;
  ++Input.Written;
  ++Total.Written;
  Input.Incomplete += incomplete;
  Total.Incomplete += incomplete;
  Input.Damaged += damaged;
  Total.Damaged += damaged;
  Input.Bytes += Size;
  Total.Bytes += Size;
}

// "out/7.ogg" below "out/" gives "7.ogg"; a name that does not begin with the prefix comes back
// whole.
std::string TCarveProgress::FileBelowOutput(const std::string& FileName) const {
  if (FileName.compare(0, OutputPrefix.size(), OutputPrefix) == 0) return FileName.substr(OutputPrefix.size());
  return FileName;
}

void TCarveProgress::ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size,
                                const std::string& FileName, const TStreamContent* Content) {
  static const TStreamContent unknown;
  const TStreamContent& content = Content != nullptr ? *Content : unknown;
  std::string record;
  // The text stays empty only when nobody wants records. The JSON listing always wants them, so
  // the line written for it below is never blank.
  if (WantsRecords()) {
    record = StreamJsonLine({InputPath, Number, Start, Size, FileName, FileBelowOutput(FileName), !DryRun, ""}, content);
  }
  {
    // Counted and recorded at once, before the listing may hold the program up.
    const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
    Count(content, Size);
    if (!record.empty()) RecordInReport(record);
    if (Xml != nullptr) {
      Xml->AddStream({InputPath, Number, Start, Size, FileBelowOutput(FileName), !DryRun, DryRun, "", Content});
    }
  }
  if (Format == lfTabs) {
    std::string line = std::to_string(Number) + "\t" + std::to_string(Start) + "\t" + std::to_string(Size) + "\t" +
                       ListingField(FileName) + "\t" + StreamState(content);
    if (InputColumn) line += "\t" + ListingField(InputPath);
    WriteListingLine(line + "\n");
  } else {
    WriteListingLine(record + "\n");
  }
  AnnounceFinishing();
}

void TCarveProgress::ShowSkippedStream(std::int32_t Number, std::int64_t Start, std::int64_t Size,
                                       const std::string& FileName, const TStreamContent* Content,
                                       TSkipReason Reason) {
  {
    const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
    // Counted before Tell, so that a blocked standard error cannot delay the tally.
    ++Input.Skipped;
    ++Total.Skipped;
    ++Input.Recorded;
    ++Total.Recorded;
  }
  const std::string reason =
      FileName + (Reason == srInputItself ? " is this input itself" : " is a file that no run of this program wrote");
  {
    const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
    if (Xml != nullptr) {
      Xml->AddStream({InputPath, Number, Start, Size, FileBelowOutput(FileName), false, false, reason, Content});
    }
  }
  Tell(InputPath, "stream " + std::to_string(Number) + " not written: " + reason);
  TStreamFacts facts{InputPath, Number, Start, Size, FileName, FileBelowOutput(FileName), false, reason};
  Record(StreamJsonLine(facts, Content != nullptr ? *Content : TStreamContent{}));
}

void TCarveProgress::ShowUnwrittenStream(std::int32_t Number, std::int64_t Start, std::int64_t Size,
                                         const std::string& FileName, const TStreamContent* Content,
                                         TUnwrittenReason Reason, int SystemCode) {
  const bool noRoom = Reason == urNoRoom;
  const std::string reason = noRoom ? platform::SystemErrorText(SystemCode) : "interrupted";
  TStreamFacts facts{InputPath, Number, Start, Size, FileName, FileBelowOutput(FileName), false, reason};
  facts.Described = Content != nullptr;
  const std::string line = StreamJsonLine(facts, Content != nullptr ? *Content : TStreamContent{});
  {
    const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
    Input.NoRoom += noRoom;
    Total.NoRoom += noRoom;
    ++Input.Recorded;
    ++Total.Recorded;
    RecordInReport(line);
    if (Xml != nullptr) Xml->AddStream({InputPath, Number, Start, Size, FileBelowOutput(FileName), false, false, reason, Content});
  }
  if (noRoom) Tell(InputPath, "stream " + std::to_string(Number) + " not written: " + FileName + ": " + reason);
  // Writes in the JSON format only: the tab-separated listing has no line for a stream left
  // unwritten.
  RecordInListing(line);
}

bool TCarveProgress::StopSearch() { return platform::InterruptionExitCode() != 0; }

void TCarveProgress::ShowUnreadableArea(std::int64_t Start, std::int64_t Length, int SystemCode) {
  {
    const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
    Areas.push_back({Start, Length, SystemCode});
    ++AreaCount;
    AreaBytes += Length;
  }
  // Each area lengthens the input's record, so the room is worked out anew with 96 bytes more.
  SetAsideReportRoom();
}

void TCarveProgress::ShowInputDigests(const platform::TDigests& InputDigests) {
  const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
  Digests = InputDigests;
}

void TCarveProgress::ShowUnpackLimit(const TContainerPath& Path, TUnpackLimit Limit, std::int64_t Unpacked) {
  {
    const std::lock_guard<std::recursive_timed_mutex> guard(ReportGuard);
    Limits.push_back({Path, Limit, Unpacked});
    ++LimitCount;
  }
  SetAsideReportRoom();
}

void TCarveProgress::WriteListingLine(const std::string& Text) {
  if (ListingOnTerminal) {
    if (Line) Line->Hide();
    WriteListing(Text);
    return;
  }
  // With a block of 4096 and 4000 bytes waiting, a line of 100 sends those out first and then
  // waits itself. A line longer than the block waits alone and goes out in a write of its own.
  if (Pending.size() + Text.size() > ListingBlock) FlushListing();
  Pending += Text;
  // Once interrupted, the program may be ended at once: every line goes out
  // as its file is there.
  if (platform::InterruptionExitCode() != 0) FlushListing();
}

void TCarveProgress::FlushListing() {
  if (Pending.empty()) return;
  WriteListing(Pending);
  // Emptied even if the write failed: the first error ends all writing to the listing, and the
  // buffer must not grow from then on.
  Pending.clear();
}

void TCarveProgress::WriteListing(const std::string& Text) {
  if (FirstListingError != 0) return;
  // Cleared so that an older error is not taken for this one; a failure that sets no errno is kept
  // as EIO, since 0 means success.
  errno = 0;
  const bool written = std::fwrite(Text.data(), 1, Text.size(), Listing) == Text.size() && std::fflush(Listing) == 0;
  if (!written && FirstListingError == 0) FirstListingError = errno != 0 ? errno : EIO;
}

}  // namespace quillfen::cli
