// What a run that continues another (--resume) does with that run's
// inputs: the records of those it finished are carried over into the new
// report as they are; an input carved again is searched from its start,
// with the unreadable areas and the files the earlier run recorded handed
// to the engine, so that a failing disk is not read there again and a file
// of the very same stream is taken up instead of copied; once its carve is
// over, the earlier files its result has no use for are removed, or, where
// the carve was cut short, recorded for the next run to continue from.
#pragma once

#include <cstdint>
#include <fstream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "carving/extraction/earlier_files.h"
#include "cli/resume.h"
#include "cli/run_report.h"
#include "report/dfxml_report.h"

namespace quillfen::cli {

class TResumedRun {
 public:
  // Run is what the report in OutputDir (the output folder as the new run
  // names it) records, and must outlive the object.
  TResumedRun(const TRecordedRun& Run, const std::string& OutputDir);

  // What the run continued recorded of Input, or null.
  const TRecordedInput* RecordOf(const std::string& Input) const;

  // Adds the records of Input to Report, and its elements to Xml, as they
  // stand in the earlier reports, once, and what they count to Carried
  // (the exit status only where the earlier run finished the input).
  // Nothing for an input that the run has carried over or carves again.
  void CarryOver(const std::string& Input, TReportFile& Report, report::TDfxmlReport& Xml);
  // CarryOver for every input of the earlier run not carried over nor
  // carved again, in the earlier report's order: for a run stopped before
  // it came to them, or inputs that are no longer among those it carves.
  // These count as inputs of the run (Carried().Inputs); the host counts
  // those it carries over itself.
  void CarryRest(TReportFile& Report, report::TDfxmlReport& Xml);

  // Input is carved again, from its start: the areas to take as known, and
  // the earlier files (owned here until EndCarve), taken up where the
  // input is as it was then.
  std::vector<TUnreadableArea> KnownAreas(const std::string& Input) const;
  TEarlierFiles* BeginCarve(const std::string& Input);
  // Once the carve of the input of BeginCarve is over: where it is Whole
  // (its result as one uninterrupted run gives it), the earlier files not
  // taken up are removed and nothing is returned; else they stay, and their
  // "earlier" records are returned, for the report. Called again, or
  // without a carve under way, it returns nothing.
  std::vector<std::string> EndCarve(bool Whole);
  // The "earlier" records of the files of the carve under way that are not
  // taken up so far, the carve going on: for a report named before its end.
  std::vector<std::string> LeftRecords() const;

  // Nothing more is carried over: the earlier report is let go, so that
  // the new one can take its name (which Windows refuses while it is open).
  void EndCarrying() { Earlier.close(); }

  // What the records carried over count.
  struct TCarried {
    std::int32_t Inputs = 0;  // carried over by CarryRest
    TRecordedCounts Counts;
    int ExitCode = 0;  // the worst of the inputs finished
    std::int32_t Unfinished = 0;  // inputs left to do
  };
  const TCarried& Carried() const { return Totals; }

 private:
  // Adds the lines of the earlier report in [From, To) to Report.
  void CopyLines(std::int64_t From, std::int64_t To, TReportFile& Report);

  const TRecordedRun& Run;
  const std::string Prefix;  // of the files' paths, as the run makes them
  std::ifstream Earlier;     // the earlier report.jsonl
  const std::string EarlierXml;  // the earlier report.xml
  std::set<std::string> Dealt;  // carried over, or carved again
  TCarried Totals;
  std::string Carving;  // the input of BeginCarve
  std::unique_ptr<TEarlierFiles> Files;
};

}  // namespace quillfen::cli
