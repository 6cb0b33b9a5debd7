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
#include "carving/platform/output_file.h"
#include "carving/platform/path_text.h"
#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"
#include "carving/run.h"
#include "cli/carve_progress.h"
#include "cli/exit_codes.h"
#include "cli/input_walk.h"
#include "cli/progress_line.h"
#include "cli/terminal.h"

namespace quillfen::cli {
namespace {

// The text of a system error, without what SystemErrorText also leaves out.
std::string ReasonText(const std::error_code& Error) { return platform::WithoutTrailingStops(Error.message()); }

// Why Path is no input file: the system's reason, or what it is instead.
std::string WhyNoInputFile(const std::string& Path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(PathFromText(Path), error);
  if (error) return ReasonText(error);
  if (std::filesystem::is_directory(status)) return ReasonText(std::make_error_code(std::errc::is_a_directory));
  return "Not a regular file";
}

// Why Folder is no output folder, or nothing when it is one that takes files
// (or, WritingChecked false, that exists).
std::optional<std::string> OutputFolderProblem(const std::string& Folder, bool WritingChecked) {
  if (!platform::IsExistingFolder(Folder)) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::status(PathFromText(Folder), error);
    const std::string why = error ? ReasonText(error) : ReasonText(std::make_error_code(std::errc::not_a_directory));
    return "Output path not found! (" + why + ")";
  }
  if (!WritingChecked) return std::nullopt;
  try {
    // Made and dropped unnamed, so that nothing shows in the folder.
    const platform::TOutputFile probe(Folder + platform::PathSeparator + "probe");
  } catch (const EFCreateError& error) {
    return "Output path not writable! (" + platform::SystemErrorText(error.SystemCode()) + ")";
  }
  return std::nullopt;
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

class TCarveSession {
 public:
  explicit TCarveSession(const TCarveArguments& Arguments)
      : Arguments(Arguments),
        Line(ShowsProgress(Arguments) ? std::make_unique<TProgressLine>(stderr) : nullptr),
        Progress(stdout, Arguments.Json ? lfJson : lfTabs, Line.get()) {
    Options.DryRun = Arguments.DryRun;
    Options.DescribeStreams = Arguments.Json;
    Options.NamesByContent = Arguments.ByContent;
  }

  int Run() {
    platform::CatchInterruptions(Farewell(Line ? Line->Width() : 0));
    const auto began = std::chrono::steady_clock::now();
    ForEachInput(Arguments, [this](const TCarveInput& Input) { return Carve(Input); });
    if (Worst == ecDone && Progress.ListingError() != 0) {
      // An errno value, which on Windows is no system error code.
      Report("write error", ReasonText(std::error_code(Progress.ListingError(), std::generic_category())));
      Worst = ecRunFailed;
    }
    const int interrupted = platform::InterruptionExitCode();
    if (interrupted != 0) ReportInterruption();
    Line.reset();  // the progress line leaves the terminal before the summary
    if (ShowsProgress(Arguments) && !Stopped) ShowSummary(began);
    return interrupted != 0 ? interrupted : Worst;
  }

 private:
  // Carves one input; false once the session is to stop.
  bool Carve(const TCarveInput& Input) {
    if (platform::InterruptionExitCode() != 0) return false;
    if (Input.ListingError != 0) {
      Fail(ecPathNotFound, Input.Path, "Input file not found! (" + platform::SystemErrorText(Input.ListingError) + ")");
      return true;
    }
    if (!platform::IsExistingFile(Input.Path)) {
      Fail(ecPathNotFound, Input.Path, "Input file not found! (" + WhyNoInputFile(Input.Path) + ")");
      return true;
    }
    if (!OutputChecked) {
      OutputChecked = true;
      if (const std::optional<std::string> problem = OutputFolderProblem(Arguments.OutputDir, !Arguments.DryRun)) {
        Fail(ecPathNotFound, Arguments.OutputDir, *problem);
        Stopped = true;
        return false;
      }
    }
    CarveFile(Input);
    return platform::InterruptionExitCode() == 0;
  }

  void CarveFile(const TCarveInput& Input) {
    Progress.BeginInput(Input.Path);
    LastInput = Input.Path;
    TScanOptions options = Options;
    options.Subfolder = Input.Subfolder;
    try {
      const TScanOutcome outcome = RunScan(Input.Path, Arguments.OutputDir, Progress, options);
      if (outcome == soInputNotFound) {
        Fail(ecPathNotFound, Input.Path, "Input file not found! (" + WhyNoInputFile(Input.Path) + ")");
      } else if (outcome == soOutputNotFound) {
        Fail(ecPathNotFound, Arguments.OutputDir, "Output path not found!");
      }
    } catch (const std::exception& error) {
      // The streams written before the failure are listed before it.
      Progress.FlushListing();
      Fail(ecRunFailed, Input.Path, error.what());
      return;
    }
    Progress.FlushListing();
  }

  void Fail(int ExitCode, const std::string& Path, const std::string& Message) {
    Worst = std::max(Worst, ExitCode);
    Report(Path, Message);
  }

  void Report(const std::string& Subject, const std::string& Message) {
    if (Line) Line->Hide();
    std::fprintf(stderr, "%s: %s: %s\n", ProgramName, Subject.c_str(), Message.c_str());
    std::fflush(stderr);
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
    Report(LastInput, "interrupted after searching " + FormatBytes(searched) + " of " + FormatBytes(total) + " (" +
                        std::to_string(percent) + "%)");
  }

  void ShowSummary(std::chrono::steady_clock::time_point Began) const {
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - Began;
    const std::int64_t count = Progress.StreamCount();
    const std::string streams = std::to_string(count) + (count == 1 ? " stream " : " streams ");
    const std::string what = Arguments.DryRun ? streams + "found, " + FormatBytes(Progress.StreamBytes()) +
                                                    ", nothing written"
                                              : streams + "written, " + FormatBytes(Progress.StreamBytes()) +
                                                    ", to " + Arguments.OutputDir;
    std::fprintf(stderr, "%s: %s, in %s\n", ProgramName, what.c_str(), FormatSeconds(took.count()).c_str());
  }

  const TCarveArguments& Arguments;
  std::unique_ptr<TProgressLine> Line;
  TCarveProgress Progress;
  TScanOptions Options;
  bool OutputChecked = false;
  bool Stopped = false;  // the output folder failed its check: nothing to sum up
  int Worst = ecDone;
  std::string LastInput;
};

}  // namespace

int CarveAll(const TCarveArguments& Arguments) { return TCarveSession(Arguments).Run(); }

}  // namespace quillfen::cli
