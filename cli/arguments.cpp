#include "arguments.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "exit_codes.h"

namespace quillfen::cli {

namespace {

constexpr const char* Description =
    "Finds every Ogg stream inside INPUT, whatever else the file holds, and writes\n"
    "each one to OUTPUT_DIR as an exact copy of its bytes, named 1.ogg, 2.ogg, ...\n"
    "(zero-padded to the width of the count). Existing files of those names are\n"
    "replaced. Prints one line per written stream: NUMBER, START, SIZE and PATH,\n"
    "separated by tabs; START and SIZE are in bytes.";

constexpr const char* Footer =
    "OUTPUT_DIR defaults to the current folder.\n"
    "\n"
    "Exit status:\n"
    "  0  every stream found was written (or listed, with --dry-run)\n"
    "  1  INPUT is not a file, or OUTPUT_DIR is not a folder\n"
    "  2  bad usage\n"
    "  3  the run failed (read, create or write error); streams written\n"
    "     before the failure stay";

std::string VersionText() { return std::string(ProgramName) + " (Quillfen) " + QUILLFEN_VERSION; }

// An empty OUTPUT_DIR is most likely an unset shell variable, not a wish to
// write into the current folder.
const CLI::Validator NonEmpty(
    [](std::string& Value) { return Value.empty() ? std::string("must not be empty") : std::string(); }, "",
    "NONEMPTY");

void ShowUsageError(const CLI::ParseError& Error) {
  std::cerr << ProgramName << ": " << Error.what() << "\n"
            << "Try '" << ProgramName << " --help' for more information.\n";
}

}  // namespace

TParseResult ParseArguments(int Argc, char** Argv) {
  TCarveArguments arguments;
  CLI::App app(Description, ProgramName);
  app.add_option("INPUT", arguments.Input, "the file to search")->required();
  app.add_option("OUTPUT_DIR", arguments.OutputDir, "the folder to write the streams to")->check(NonEmpty);
  app.add_flag("-n,--dry-run", arguments.DryRun, "search only: list each stream with the path it would get");
  app.add_flag("-q,--quiet", arguments.Quiet, "show no progress line on a terminal");
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", VersionText(), "show the version and exit");
  app.footer(Footer);
  try {
    app.parse(Argc, Argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return {std::nullopt, app.exit(error)};
    ShowUsageError(error);
    return {std::nullopt, ecBadUsage};
  }
  return {arguments, ecDone};
}

}  // namespace quillfen::cli
