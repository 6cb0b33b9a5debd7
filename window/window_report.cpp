/*
 * Runs a scan with a progress object placed between the run and the window: each event is passed
 * on to the window, and those the report needs are first noted in Facts and Bytes or added to the
 * report. The report is made when the run first turns busy, gains a record for each stream as its
 * news arrives, and gets the input's record and the totals in Finish. Where no report could be
 * made, Report stays null and the recording steps do nothing, while the window still hears
 * everything.
 */
#include "window/window_report.h"

#include <chrono>
#include <memory>
#include <optional>

#include "carving/core/errors.h"
#include "carving/platform/paths.h"
#include "report/dfxml_report.h"
#include "report/run_facts.h"

namespace quillfen::design {
namespace {

constexpr const char* ProgramName = "quillfen";

// Gives a folder that a file name can be appended to: "/out" becomes "/out/", and "/out/" stays as
// it is. The test for an empty text comes first because back() needs at least one character.
std::string WithSeparator(std::string Folder) {
  if (Folder.empty() || !platform::IsPathSeparator(Folder.back())) Folder += platform::PathSeparator;
  return Folder;
}

// Hands every piece of news on to the window, and each stream, and what
// the run came to, to report.xml, made as the run begins.
class TReportingProgress final : public TScanProgress {
 public:
  TReportingProgress(TScanProgress& Window, std::string InputPath, std::string Folder)
      : Window(Window), InputPath(std::move(InputPath)), Folder(std::move(Folder)) {}

  // The input's record and the end, once the run is over; Failure is what
  // it threw, or null. Throws as TDfxmlReport::Commit.
  void Finish(const std::exception* Failure);

  void SetBusy(bool Busy) override {
    // Testing Report keeps a later switch to busy from starting a second report over the first.
    if (Busy && !Report) Begin();
    Window.SetBusy(Busy);
  }
  void Yield() override { Window.Yield(); }
  void ShowPosition(std::int64_t Done, std::int64_t Total) override {
    // Positions told outside the searching phase still reach the window, but must not replace the
    // searched length and size kept for the report.
    if (Searching) {
      Facts.Searched = Done;
      Facts.Size = Total;
    }
    Window.ShowPosition(Done, Total);
  }
  void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                  const TStreamContent* Content) override {
    ++Facts.Written;
    // Adds 1 for a stream whose content is known to be incomplete; one that comes without content
    // is not counted.
    Facts.Incomplete += Content != nullptr && !Content->Complete();
    Bytes += Size;
    Add({Number, Start, Size, FileName, true, "", Content});
    Window.ShowStream(Number, Start, Size, FileName, Content);
  }
  void ShowSkippedStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                         const TStreamContent* Content, TSkipReason Reason) override {
    // The reason is appended to the file's name, as in "/out/3.jpg is a file that must stay".
    // Written is not raised here, so a skipped stream ends up in NotWritten.
    const char* why = Reason == srInputItself ? " is this input itself" : " is a file that must stay";
    Add({Number, Start, Size, FileName, false, FileName + why, Content});
    Window.ShowSkippedStream(Number, Start, Size, FileName, Content, Reason);
  }
  void ShowUnwrittenStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                           const TStreamContent* Content, TUnwrittenReason Reason, int SystemCode) override {
    Add({Number, Start, Size, FileName, false, Reason == urNoRoom ? "did not fit" : "interrupted", Content});
    Window.ShowUnwrittenStream(Number, Start, Size, FileName, Content, Reason, SystemCode);
  }
  void ShowPhase(TScanPhase Phase) override {
    Searching = Phase == spSearching;
    Window.ShowPhase(Phase);
  }
  void ShowFoundCount(std::int32_t Count) override {
    Facts.Found = Count;
    Window.ShowFoundCount(Count);
  }
  void ShowWriting(std::int32_t Number) override { Window.ShowWriting(Number); }
  bool StopSearch() override { return Window.StopSearch(); }
  TCommitGate* CommitGate() override { return Window.CommitGate(); }
  void ShowUnreadableArea(std::int64_t Start, std::int64_t Length, int SystemCode) override {
    Facts.UnreadableAreas.push_back({Start, Length, SystemCode});
    Window.ShowUnreadableArea(Start, Length, SystemCode);
  }
  void ShowInputDigests(const platform::TDigests& Digests) override {
    Facts.Digests = Digests;
    Window.ShowInputDigests(Digests);
  }

 private:
  struct TStreamNews {
    std::int32_t Number;
    std::int64_t Start;
    std::int64_t Size;
    // A reference, not a copy: a TStreamNews is good only during the call to Add it is built for.
    const std::string& FileName;
    bool Written;
    std::string Reason;
    const TStreamContent* Content;
  };

  void Begin() {
    Facts.Input = InputPath;
    // When the constructor throws, the assignment never happens and Report stays null, which Add
    // and Finish take as the sign to do nothing.
    try {
      Report = std::make_unique<report::TDfxmlReport>(
          Folder + report::DfxmlReportName,
          report::TCreatorFacts{ProgramName, QUILLFEN_VERSION, {ProgramName}, std::chrono::system_clock::now()},
          std::vector<std::string>{InputPath});
    } catch (const Exception&) {
      // The run's own files fail in the same folder, and say why.
    }
  }

  void Add(const TStreamNews& News) {
    if (!Report) return;
    // Names inside the output folder are recorded relative to it: with Folder "/out/",
    // "/out/3.jpg" becomes "3.jpg". Folder's closing separator keeps "/output/3.jpg" from
    // matching. Other names are recorded whole.
    const std::string file =
        News.FileName.compare(0, Folder.size(), Folder) == 0 ? News.FileName.substr(Folder.size()) : News.FileName;
    Report->AddStream({InputPath, News.Number, News.Start, News.Size, file, News.Written, false, News.Reason,
                       News.Content});
  }

  TScanProgress& Window;
  const std::string InputPath;
  const std::string Folder;  // with its separator
  std::unique_ptr<report::TDfxmlReport> Report;
  report::TInputFacts Facts;
  std::int64_t Bytes = 0;
  bool Searching = false;
};

void TReportingProgress::Finish(const std::exception* Failure) {
  if (!Report) return;
  // Whatever was found but not written counts, whether skipped, unwritten or never reached: 5
  // found and 3 written give 2.
  Facts.NotWritten = Facts.Found - Facts.Written;
  Facts.Outcome = Failure == nullptr                                  ? "done"
                  : dynamic_cast<const EReadError*>(Failure) != nullptr ? "read-error"
                                                                        : "not-written";
  if (Failure != nullptr) Facts.Message = Failure->what();
  // The input's record goes in before Commit, which closes the report with the totals.
  Report->AddInput(Facts);
  report::TEndFacts end;
  end.Ended = std::chrono::system_clock::now();
  end.Inputs = 1;
  end.Found = Facts.Found;
  end.Written = Facts.Written;
  end.Incomplete = Facts.Incomplete;
  end.NotWritten = Facts.NotWritten;
  end.Bytes = Bytes;
  end.UnreadableAreas = static_cast<std::int64_t>(Facts.UnreadableAreas.size());
  Report->Commit(end);
}

}  // namespace

TScanOutcome RunScanWithReport(const std::string& InputPath, const std::string& OutputText, TScanProgress& Window) {
  // The report needs a real folder, so an empty OutputText is resolved here, while RunScan below
  // gets the text as it was given.
  TReportingProgress progress(Window, InputPath, WithSeparator(OutputText.empty() ? platform::ProgramFolder() : OutputText));
  TScanOptions options;
  options.DescribeStreams = true;
  TScanOutcome outcome;
  try {
    outcome = RunScan(InputPath, OutputText, progress, options);
  } catch (const std::exception& failure) {
    try {
      progress.Finish(&failure);
    } catch (const std::exception&) {
      // The run's own error is the one to show.
    }
    // Rethrows the run's own error with its type intact, since the inner handler has ended by now.
    throw;
  }
  // Stands outside the try block, so an error from it reaches the caller and cannot lead to a
  // second Finish.
  progress.Finish(nullptr);
  return outcome;
}

}  // namespace quillfen::design
