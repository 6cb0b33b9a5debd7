#include "cli/carve_session.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "carving/errors.h"
#include "carving/platform/interruption.h"
#include "carving/platform/path_text.h"
#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"
#include "carving/run.h"
#include "cli/carve_progress.h"
#include "cli/exit_codes.h"
#include "cli/input_walk.h"
#include "cli/output_folder.h"
#include "cli/progress_line.h"
#include "cli/run_report.h"
#include "cli/terminal.h"

namespace quillfen::cli {
namespace {

namespace fs = std::filesystem;

// The text of a system error, without what SystemErrorText also leaves out.
std::string ReasonText(const std::error_code& Error) { return platform::WithoutTrailingStops(Error.message()); }

// Why Path is no input file: the system's reason, or what it is instead.
std::string WhyNoInputFile(const std::string& Path) {
  std::error_code error;
  const fs::file_status status = fs::status(PathFromText(Path), error);
  if (error) return ReasonText(error);
  if (fs::is_directory(status)) return ReasonText(std::make_error_code(std::errc::is_a_directory));
  return "Not a regular file";
}

// What the program writes as a second interruption ends it at once: blanks
// over a progress line ProgressWidth wide (0 for none), then why it stopped.
std::string Farewell(std::size_t ProgressWidth) {
  std::string text;
  if (ProgressWidth > 0) {
    text += '\r';
    text.append(std::min<std::size_t>(ProgressWidth, 1000), ' ');
    text += '\r';
  }
  return text + ProgramName + ": interrupted again: stopped at once\n";
}

// A progress line and a summary only for a person at a terminal.
bool ShowsProgress(const TCarveArguments& Arguments) { return !Arguments.Quiet && IsTerminal(stderr); }

std::string Plural(std::int64_t Count, const char* Word) {
  return std::to_string(Count) + " " + Word + (Count == 1 ? "" : "s");
}

// What a run's error means for the input's exit status and its record.
struct TFailure {
  int ExitCode;
  const char* Outcome;
  std::string Message;
};

TFailure FailureOf(const std::exception& Error) {
  if (const auto* write = dynamic_cast<const EWriteError*>(&Error); write != nullptr && write->SystemCode() != 0) {
    return {ecNotWritten, "not-written",
            std::string(Error.what()) + ": " + write->FileName() + ": " + platform::SystemErrorText(write->SystemCode())};
  }
  if (dynamic_cast<const EReadError*>(&Error) != nullptr) return {ecReadError, "read-error", Error.what()};
  if (dynamic_cast<const EFOpenError*>(&Error) != nullptr) return {ecInputNotSearched, "not-searched", Error.what()};
  return {ecNotWritten, "not-written", Error.what()};
}

class TCarveSession {
 public:
  explicit TCarveSession(const TCarveArguments& Arguments)
      : Arguments(Arguments),
        Line(ShowsProgress(Arguments) ? std::make_unique<TProgressLine>(stderr) : nullptr),
        Progress(stdout, Arguments.Json ? lfJson : lfTabs, Line.get(), Arguments.OutputDir, UsesSubfolders(Arguments),
                 Arguments.DryRun) {
    Options.DryRun = Arguments.DryRun;
    // The listing tells whole streams from cut ones, so each is described.
    Options.DescribeStreams = true;
    Options.NamesByContent = Arguments.ByContent;
    Options.Rejoin = !Arguments.NoRejoin;
    Options.NamesByOffset = Arguments.NameByOffset;
    Options.SkipInputAsOutput = true;
    Options.ReadAroundErrors = true;
  }

  int Run() {
    platform::CatchInterruptions(Farewell(Line ? Line->Width() : 0));
    const auto began = std::chrono::steady_clock::now();
    Progress.Record(RunJson(Arguments.CommandLine, Arguments.OutputDir, Arguments.DryRun,
                            std::chrono::system_clock::now()));
    ForEachInput(Arguments, [this](const TCarveInput& Input) { return Carve(Input); });
    const int interrupted = platform::InterruptionExitCode();
    if (interrupted != 0) ReportInterruption();
    EndRun(interrupted);
    if (Worst < ecListingFailed && Progress.ListingError() != 0) {
      // An errno value, which on Windows is no system error code.
      Progress.Tell("write error", ReasonText(std::error_code(Progress.ListingError(), std::generic_category())));
      Worst = ecListingFailed;
    }
    Line.reset();  // the progress line leaves the terminal before the summary
    if (ShowsProgress(Arguments) && !Stopped) ShowSummary(began);
    return interrupted != 0 ? interrupted : Worst;
  }

 private:
  // Carves one input; false once the session is to stop.
  bool Carve(const TCarveInput& Input) {
    if (platform::InterruptionExitCode() != 0) return false;
    ++Inputs;
    Progress.BeginInput(Input.Path);
    if (Input.ListingError != 0) {
      NotSearched(Input.Path,
                  "Cannot open folder \"" + platform::FullPath(Input.Path) + "\". " +
                      platform::SystemErrorText(Input.ListingError));
      return true;
    }
    if (Input.IsOutputFolder) {
      NotSearched(Input.Path, "not searched: it is the output folder");
      return true;
    }
    if (!platform::IsExistingFile(Input.Path)) {
      NotSearched(Input.Path, "Input file not found! (" + WhyNoInputFile(Input.Path) + ")");
      return true;
    }
    if (!OutputReady) {
      OutputReady = true;
      if (!PrepareOutput()) {
        Stopped = true;
        return false;
      }
    }
    CarveFile(Input);
    return platform::InterruptionExitCode() == 0;
  }

  // Readies the output folder before the first search: made when missing,
  // refused when an earlier run wrote into it (unless overwriting), and the
  // report begun in it, which also shows that it takes files. False, once
  // said why, when the run cannot go on.
  bool PrepareOutput() {
    const std::string& folder = Arguments.OutputDir;
    const fs::path path = PathFromText(folder);
    std::error_code error;
    const fs::file_status status = fs::status(path, error);
    if (fs::exists(status) && !fs::is_directory(status)) {
      return Unusable("Output path not found! (" + ReasonText(std::make_error_code(std::errc::not_a_directory)) + ")");
    }
    if (Arguments.DryRun) {
      Progress.NoReport();
      return true;
    }
    if (!fs::exists(status)) {
      fs::create_directories(path, error);
      if (error) return Unusable("Output path not found! (" + ReasonText(error) + ")");
      if (!Arguments.Quiet) Progress.Tell(folder, "output folder made");
    }
    if (!Arguments.Overwrite) {
      std::vector<std::string> subfolders;
      if (UsesSubfolders(Arguments)) subfolders = InputFolderNames(Arguments.Inputs);
      if (const std::optional<std::string> earlier = EarlierRunFile(folder, subfolders, Arguments.Inputs)) {
        // An input's folder that is the input itself: the run would write into what it searches.
        if (IsOneOf(*earlier, Arguments.Inputs)) return Unusable(*earlier + " is an INPUT; choose another folder");
        return Unusable("holds an earlier run's files (" + *earlier + "); --overwrite replaces them");
      }
    }
    try {
      Report = std::make_unique<TReportFile>(TextFromPath(path / ReportName));
    } catch (const EFCreateError& failure) {
      return Unusable("Output path not writable! (" + platform::SystemErrorText(failure.SystemCode()) + ")");
    }
    Progress.ReportTo(Report.get());
    return true;
  }

  bool Unusable(const std::string& Message) {
    Worst = std::max(Worst, static_cast<int>(ecOutputUnusable));
    Progress.NoReport();
    Progress.Tell(Arguments.OutputDir, Message);
    return false;
  }

  void NotSearched(const std::string& Path, const std::string& Message) {
    TInputFacts facts = FactsOf(Path);
    facts.Outcome = "not-searched";
    facts.Message = Message;
    facts.ExitCode = ecInputNotSearched;
    Finish(facts);
  }

  // The input's record as far as the file system and the progress tell it.
  TInputFacts FactsOf(const std::string& Path) const {
    TInputFacts facts;
    facts.Input = Path;
    const fs::path path = PathFromText(Path);
    std::error_code error;
    const std::uintmax_t size = fs::file_size(path, error);
    facts.Size = !error ? static_cast<std::int64_t>(size) : Progress.InputSize() > 0 ? Progress.InputSize() : -1;
    const fs::file_time_type modified = fs::last_write_time(path, error);
    if (!error) {
      facts.Modified = IsoTime(std::chrono::time_point_cast<std::chrono::system_clock::duration>(
          std::chrono::file_clock::to_sys(modified)));
    }
    const TStreamTally& tally = Progress.InputTally();
    facts.Searched = Progress.Searched();
    facts.Found = static_cast<std::int32_t>(tally.Found);
    facts.Written = static_cast<std::int32_t>(tally.Written);
    facts.Incomplete = static_cast<std::int32_t>(tally.Incomplete);
    facts.NotWritten = static_cast<std::int32_t>(tally.Found - tally.Written);
    return facts;
  }

  void Finish(const TInputFacts& Facts) {
    Worst = std::max(Worst, Facts.ExitCode);
    if (!Facts.Message.empty()) Progress.Tell(Facts.Input, Facts.Message);
    Progress.Record(InputJson(Facts));
  }

  void CarveFile(const TCarveInput& Input) {
    LastInput = Input.Path;
    TScanOptions options = Options;
    options.Subfolder = Input.Subfolder;
    std::optional<TFailure> failure;
    try {
      const TScanOutcome outcome = RunScan(Input.Path, Arguments.OutputDir, Progress, options);
      if (outcome == soInputNotFound) {
        failure = TFailure{ecInputNotSearched, "not-searched", "Input file not found! (" + WhyNoInputFile(Input.Path) + ")"};
      } else if (outcome == soOutputNotFound) {
        failure = TFailure{ecOutputUnusable, "not-searched", "Output path not found!"};
      }
    } catch (const std::exception& error) {
      failure = FailureOf(error);
    }
    TInputFacts facts = FactsOf(Input.Path);
    const TStreamTally& tally = Progress.InputTally();
    if (failure) {
      facts.Outcome = failure->Outcome;
      facts.ExitCode = failure->ExitCode;
      facts.Message = failure->Message;
      if (failure->ExitCode == ecReadError) facts.ReadErrors.push_back(failure->Message);
      if (facts.NotWritten > 0 && !Arguments.DryRun) {
        facts.Message += "; " + std::to_string(facts.NotWritten) + " of " + Plural(tally.Found, "stream") +
                         " not written";
      }
    } else if (tally.Skipped > 0) {
      facts.Outcome = "not-written";
      facts.ExitCode = ecNotWritten;
    } else {
      facts.Outcome = platform::InterruptionExitCode() != 0 && facts.Searched < facts.Size ? "interrupted" : "done";
    }
    Finish(facts);
  }

  // Writes the end record and names the report.
  void EndRun(int Interrupted) {
    const TStreamTally& total = Progress.TotalTally();
    TEndFacts facts;
    facts.Ended = std::chrono::system_clock::now();
    facts.Interrupted = Interrupted != 0;
    facts.Inputs = Inputs;
    facts.Found = total.Found;
    facts.Written = total.Written;
    facts.Incomplete = total.Incomplete;
    facts.NotWritten = Arguments.DryRun ? 0 : total.Found - total.Written;
    facts.Bytes = total.Bytes;
    facts.ExitCode = Interrupted != 0 ? Interrupted : Worst;
    Progress.Record(EndJson(facts));
    if (!Report) return;
    try {
      Report->Commit();
    } catch (const std::exception& error) {
      Worst = std::max(Worst, static_cast<int>(ecNotWritten));
      Progress.Tell(Report->FileName(), FailureOf(error).Message);
    }
  }

  void ReportInterruption() {
    if (LastInput.empty()) {
      if (Line) Line->Hide();
      std::fprintf(stderr, "%s: interrupted before any search\n", ProgramName);
      return;
    }
    const std::int64_t total = Progress.InputSize();
    const std::int64_t searched = Progress.Searched();
    const int percent = total > 0 ? static_cast<int>(searched * 100 / total) : 100;
    Progress.Tell(LastInput, "interrupted after searching " + FormatBytes(searched) + " of " + FormatBytes(total) +
                                 " (" + std::to_string(percent) + "%)");
  }

  void ShowSummary(std::chrono::steady_clock::time_point Began) const {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - Began;
    const TStreamTally& total = Progress.TotalTally();
    std::string what = Plural(total.Written, "stream") + (Arguments.DryRun ? " found" : " written");
    if (total.Incomplete > 0) what += ", " + std::to_string(total.Incomplete) + " incomplete";
    if (!Arguments.DryRun && total.Found > total.Written) {
      what += ", " + std::to_string(total.Found - total.Written) + " not written";
    }
    what += ", " + FormatBytes(total.Bytes) + (Arguments.DryRun ? ", nothing written" : ", to " + Arguments.OutputDir);
    std::fprintf(stderr, "%s: %s, in %s\n", ProgramName, what.c_str(), FormatSeconds(took.count()).c_str());
  }

  const TCarveArguments& Arguments;
  std::unique_ptr<TProgressLine> Line;
  TCarveProgress Progress;
  TScanOptions Options;
  std::unique_ptr<TReportFile> Report;
  bool OutputReady = false;
  bool Stopped = false;  // the output folder failed its check: nothing to sum up
  int Worst = ecDone;
  std::int32_t Inputs = 0;
  std::string LastInput;
};

}  // namespace

int CarveAll(const TCarveArguments& Arguments) { return TCarveSession(Arguments).Run(); }

}  // namespace quillfen::cli
