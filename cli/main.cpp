// quillfen-carve: carves the Ogg streams out of one file from the command
// line. The host's edge: every error of the run ends here as a message on
// standard error and an exit status.
#include <cstdio>
#include <exception>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "arguments.h"
#include "carve_progress.h"
#include "errors.h"
#include "exit_codes.h"
#include "progress_line.h"
#include "run.h"
#include "terminal.h"

namespace quillfen::cli {
namespace {

struct TCarveResult {
  int ExitCode = ecDone;
  std::string Message;  // for standard error, empty when there is nothing to say
};

TCarveResult OutcomeResult(TScanOutcome Outcome) {
  switch (Outcome) {
    case soInputNotFound:
      return {ecPathNotFound, "Input file not found!"};
    case soOutputNotFound:
      return {ecPathNotFound, "Output path not found!"};
    case soDone:
      break;
  }
  return {};
}

TCarveResult RunCarving(const TCarveArguments& Arguments, TCarveProgress& Progress) {
  TScanOptions options;
  options.DryRun = Arguments.DryRun;
  try {
    return OutcomeResult(RunScan(Arguments.Input, Arguments.OutputDir, Progress, options));
  } catch (const quillfen::Exception& error) {
    return {ecRunFailed, error.what()};
  } catch (const std::exception& error) {
    return {ecRunFailed, error.what()};
  }
}

TCarveResult Carve(const TCarveArguments& Arguments) {
  std::optional<TProgressLine> line;
  if (!Arguments.Quiet && IsTerminal(stderr)) line.emplace(stderr);
  TCarveProgress progress(stdout, line ? &*line : nullptr);
  TCarveResult result = RunCarving(Arguments, progress);
  if (result.ExitCode == ecDone && progress.ListingError() != 0)
    result = {ecRunFailed, "write error: " + std::generic_category().message(progress.ListingError())};
  return result;  // the progress line leaves the terminal here, before any message
}

}  // namespace
}  // namespace quillfen::cli

int main(int argc, char** argv) {
  using namespace quillfen::cli;
  PrepareStandardStreams();
  std::vector<std::string> arguments = CommandLineArguments(argc, argv);
  std::vector<char*> argumentPointers;
  for (std::string& argument : arguments) argumentPointers.push_back(argument.data());
  const TParseResult parsed = ParseArguments(static_cast<int>(argumentPointers.size()), argumentPointers.data());
  if (!parsed.Arguments) return parsed.ExitCode;
  const TCarveResult result = Carve(*parsed.Arguments);
  if (!result.Message.empty()) std::fprintf(stderr, "%s: %s\n", ProgramName, result.Message.c_str());
  return result.ExitCode;
}
