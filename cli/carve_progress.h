// The command line's host of a carving run: lists each written stream on
// standard output (on a terminal the moment it is written, else in blocks of
// whole lines, all out by the end of each input), records it for the report,
// keeps the progress line (when there is one) up to date, asks the run to
// stop searching once the program is interrupted, says at once how many
// streams are still to be written then, and counts what it listed. Its gate
// (CommitGate) and the lock of its report let another thread end the run
// at once and name the report as it stands.
#pragma once

#include <cstdio>
#include <mutex>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "carving/core/scan_options.h"
#include "carving/core/scan_progress.h"
#include "carving/input/unreadable_areas.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "report/dfxml_report.h"

namespace quillfen::cli {

enum TListingFormat {
  lfTabs,  // NUMBER<TAB>START<TAB>SIZE<TAB>PATH<TAB>STATE[<TAB>INPUT]
  lfJson,  // the records of the report, one JSON object per line
};

// What became of the streams of one input, or of all.
struct TStreamTally {
  std::int64_t Found = 0;
  std::int64_t Written = 0;  // listed, in a dry run
  std::int64_t Incomplete = 0;  // of those written
  std::int64_t Damaged = 0;  // of those incomplete
  std::int64_t Skipped = 0;  // not written, since the name is the input itself or a file that stays
  std::int64_t NoRoom = 0;  // not written, since the file did not fit
  std::int64_t Recorded = 0;  // told of, written or not
  std::int64_t Bytes = 0;  // of those written
};

class TCarveProgress : public TScanProgress {
 public:
  // Listing receives the lines; Line may be null for no progress. Neither
  // is owned. OutputDir is the output folder as given; InputColumn adds
  // the input to each tab-separated line; DryRun says that nothing is
  // written.
  TCarveProgress(std::FILE* Listing, TListingFormat Format, TProgressLine* Line, const std::string& OutputDir,
                 bool InputColumn, bool DryRun);
  // Writes out the listing's lines not written yet.
  ~TCarveProgress() override;

  // The input the next run carves, as the listing names it.
  void BeginInput(const std::string& InputPath);
  // The next run searches from From up to To (-1: the input's end): the
  // progress line shows how far it came in that range, and until the search
  // tells a position, it has come to From.
  void SearchRange(std::int64_t From, std::int64_t To) {
    Range = {From, To};
    SearchedBytes = From;
  }

  // Sends a record to the report and to the listing (with --json), or holds
  // it for the report until it is opened (ReportTo), unless there will be none.
  void Record(const nlohmann::ordered_json& Json);
  // The same for a record already written on one line.
  void Record(const std::string& Line);
  // Record, for the report only; safe on any thread.
  void RecordInReport(const std::string& Line);
  // Record, for the listing only (with --json).
  void RecordInListing(const std::string& Line) {
    if (Format == lfJson) WriteListingLine(Line + "\n");
  }
  // False when a record would go nowhere, so that none need be made.
  bool WantsRecords() const { return Format == lfJson || Report != nullptr || ReportWanted; }
  // From now on records go to Report too, those held first, and each
  // stream's to Xml too (report.xml), unless it is null. Not owned.
  void ReportTo(TReportFile* Report, report::TDfxmlReport* Xml = nullptr);
  // The input's record, to report.xml; Record sends it to the others.
  void RecordInXml(const TInputFacts& Facts);
  // No report will be written: records are no longer held for one, nor
  // sent to the reports given to ReportTo.
  void NoReport();
  // Held by every change of the report and of the counts, on any thread:
  // whoever names the report holds it while writing the last records.
  std::recursive_timed_mutex& ReportLock() { return ReportGuard; }
  // Sets room aside in the report for the records still to come: those of
  // the streams found and not yet told of, of the input and of the run's
  // end. Returns as TReportFile::SetAside; 0 without a report.
  int SetAsideReportRoom();

  // Says Message on standard error, prefixed with the program's name and
  // Subject, the progress line stepping aside, after the listing's lines
  // not written yet.
  void Tell(const std::string& Subject, const std::string& Message);
  // Writes out the listing's lines not written yet; the host calls it at the
  // end of each input. Lines also go out at once after an interruption.
  void FlushListing();

  void SetBusy(bool Busy) override;
  // The texts and numbers are a window's; this host takes the same news
  // from the typed events.
  void ShowPhase(TScanPhase Phase) override;
  void ShowFoundCount(std::int32_t Count) override;
  void ShowWriting(std::int32_t Number) override;
  void Yield() override;
  void ShowPosition(std::int64_t Done, std::int64_t Total) override;
  void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                  const TStreamContent* Content) override;
  void ShowSkippedStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                         const TStreamContent* Content, TSkipReason Reason) override;
  // A stream that did not fit is said on standard error; one left by an
  // interruption only recorded.
  void ShowUnwrittenStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                           const TStreamContent* Content, TUnwrittenReason Reason, int SystemCode) override;
  bool StopSearch() override;
  TCommitGate* CommitGate() override { return &Gate; }
  void ShowUnreadableArea(std::int64_t Start, std::int64_t Length, int SystemCode) override;
  void ShowInputDigests(const platform::TDigests& Digests) override;

  // The digests of the current input, once its run has told them; empty
  // until then, and where it did not.
  const platform::TDigests& InputDigests() const { return Digests; }
  void ShowUnpackLimit(const TContainerPath& Path, TUnpackLimit Limit, std::int64_t Unpacked) override;

  // How far the search of the current input came: the offset it came to,
  // and the input's size (-1 before the first report, and while its size is
  // not known).
  std::int64_t Searched() const { return SearchedBytes; }
  std::int64_t InputSize() const { return InputBytes; }
  // True when the program was interrupted before the current input's
  // streams were being written: its search, its rejoining or the reading
  // again of skipped spans may have been cut short.
  bool StoppedBeforeWriting() const { return InterruptedBeforeWriting; }

  // The streams of the current input, and of all inputs so far.
  const TStreamTally& InputTally() const { return Input; }
  const TStreamTally& TotalTally() const { return Total; }

  // The unreadable areas of the current input, in its order; those of all
  // inputs so far, counted.
  const std::vector<TUnreadableArea>& InputAreas() const { return Areas; }
  // The containers of the current input unpacked only in part, as the
  // search met them; those of all inputs so far, counted.
  const std::vector<TUnpackLimitHit>& InputLimits() const { return Limits; }
  std::int64_t TotalLimits() const { return LimitCount; }
  std::int64_t TotalAreas() const { return AreaCount; }
  std::int64_t TotalAreaBytes() const { return AreaBytes; }

  // The errno of the first failed write or flush of the listing, or 0. The
  // run cannot be told mid-way (progress operations must not throw), so the
  // host checks this at the end. Once one has failed (a reader gone, as
  // `head -1` goes), nothing more is written to the listing.
  int ListingError() const { return FirstListingError; }

 private:
  void WriteListingLine(const std::string& Text);
  void WriteListing(const std::string& Text);
  void Count(const TStreamContent& Content, std::int64_t Size);
  // The file's path below the output folder.
  std::string FileBelowOutput(const std::string& FileName) const;
  // Once interrupted, says as soon as the writing runs how many streams are left.
  void AnnounceFinishing();

  std::FILE* Listing;
  const TListingFormat Format;
  TProgressLine* Line;
  const std::string OutputPrefix;  // the output folder with its separator
  const bool InputColumn;
  const bool DryRun;
  // Listing lines and the progress line share one terminal: the progress
  // line steps aside for each listing line.
  bool ListingOnTerminal;
  TReportFile* Report = nullptr;
  report::TDfxmlReport* Xml = nullptr;
  bool ReportWanted = true;
  std::string HeldRecords;  // for the report, before it is opened
  std::string InputPath;
  bool Searching = false;
  bool Extracting = false;
  bool Announced = false;
  bool InterruptedBeforeWriting = false;
  TSearchRange Range;
  std::int64_t SearchedBytes = 0;
  std::int64_t InputBytes = -1;
  TStreamTally Input;
  TStreamTally Total;
  std::vector<TUnreadableArea> Areas;
  platform::TDigests Digests;
  std::int64_t AreaCount = 0;
  std::vector<TUnpackLimitHit> Limits;
  std::int64_t LimitCount = 0;
  std::int64_t AreaBytes = 0;
  int FirstListingError = 0;
  std::string Pending;  // whole lines not written yet, where the listing is no terminal
  TCommitGate Gate;
  std::recursive_timed_mutex ReportGuard;
};

}  // namespace quillfen::cli
