#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <iostream>

#include "cli/exit_codes.h"

namespace quillfen::cli {

namespace {

constexpr const char* Description =
    "Finds every Ogg stream inside each INPUT, whatever else the file holds, and\n"
    "writes each one to OUTPUT_DIR as an exact copy of its bytes, named 1.ogg,\n"
    "2.ogg, ... (zero-padded to the width of the count). Existing files of those\n"
    "names are replaced. Prints one line per written stream: NUMBER, START, SIZE\n"
    "and PATH, separated by tabs; START and SIZE are in bytes.";

constexpr const char* Usage =
    "Usage: quillfen-carve [OPTIONS] INPUT... [OUTPUT_DIR]\n"
    "   or: quillfen-carve [OPTIONS] -t OUTPUT_DIR INPUT...\n";

constexpr const char* Footer =
    "With one INPUT and no -t, OUTPUT_DIR defaults to the current folder; with\n"
    "two or more, the last is OUTPUT_DIR. OUTPUT_DIR must exist.\n"
    "\n"
    "Folders for many inputs: with more than one INPUT, or with -r and a folder,\n"
    "the streams of each input file go into a folder of their own inside\n"
    "OUTPUT_DIR: NAME/ for a file, NAME/PATH/ for the file PATH below a folder\n"
    "searched with -r (the input's path mirrored), where NAME is the last part\n"
    "of the INPUT as given; a NAME that an earlier INPUT has taken gets ~2, ~3,\n"
    "... appended, so that no two inputs share a folder. Numbering is per input.\n"
    "-r takes the entries of each folder sorted by name and does not follow\n"
    "symbolic links to folders inside them.\n"
    "\n"
    "--json prints one JSON object per stream instead of the tab-separated line:\n"
    "input, number, start, size, path, complete (every logical stream has its\n"
    "first and last page), logical_streams: each one's serial, codec (vorbis,\n"
    "opus, flac, speex, theora, skeleton or unknown) and duration in seconds\n"
    "(theora adds frames and frame_rate, unknown its first 8 bytes), and\n"
    "pieces: where the stream's bytes lie in the INPUT, in stream order, as\n"
    "[start, size], each after the first with the rule that joined it:\n"
    "[start, size, \"checksum\" | \"zeros\" | \"boundary\"]; a run of zeros the\n"
    "file system did not store has start null.\n"

    "--by-content names files .opus (Opus alone), .spx (Speex alone), .oga\n"
    "(other audio), .ogv (anything with video) or .ogx (anything else).\n"    "\n"
    "Rejoining: a file stored in fragments (a disk image whose file system\n"
    "split it) comes out whole, its fragments put back together by the pages'\n"
    "own serial numbers, page numbers and checksums; START is its first byte\n"
    "and SIZE the bytes written. --no-rejoin writes each contiguous piece as\n"
    "found instead, e.g. to see exactly what lies where.\n"
    "\n"
    "Exit status:\n"
    "  0    every stream found was written (or listed, with --dry-run)\n"
    "  1    an INPUT is not a file (or a folder without -r), or OUTPUT_DIR is\n"
    "       not a folder that takes files\n"
    "  2    bad usage\n"
    "  3    the run failed (read, create or write error); streams written\n"
    "       before the failure stay\n"
    "  130  interrupted (143 for SIGTERM, 129 for SIGHUP): the first signal\n"
    "       ends the search and writes the streams found so far; a second one\n"
    "       ends the program at once\n"
    "With many inputs, the status is the worst input's: 3 over 1 over 0.";

// The usage line says what a list of positionals cannot: the last one may
// be the output folder.
class TUsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return Usage; }
};

std::string VersionText() { return std::string(ProgramName) + " (Quillfen) " + QUILLFEN_VERSION; }

void ShowUsageError(const std::string& What) {
  std::cerr << ProgramName << ": " << What << "\n"
            << "Try '" << ProgramName << " --help' for more information.\n";
}

// Splits the paths into inputs and the output folder, in the way of cp.
std::optional<std::string> SettleFolder(std::vector<std::string>& Paths, const CLI::Option& TargetOption,
                                        const std::string& Target, TCarveArguments& Arguments) {
  if (TargetOption.count() > 0) {
    Arguments.OutputDir = Target;
  } else if (Paths.size() > 1) {
    Arguments.OutputDir = Paths.back();
    Paths.pop_back();
  }
  // An empty OUTPUT_DIR is most likely an unset shell variable, not a wish
  // to write into the current folder.
  if (Arguments.OutputDir.empty()) return "OUTPUT_DIR must not be empty";
  Arguments.Inputs = std::move(Paths);
  return std::nullopt;
}

}  // namespace

TParseResult ParseArguments(int Argc, char** Argv) {
  TCarveArguments arguments;
  std::vector<std::string> paths;
  std::string target;
  CLI::App app(Description, ProgramName);
  app.formatter(std::make_shared<TUsageFormatter>());
  app.add_option("INPUT", paths, "files to search; of two or more, the last is OUTPUT_DIR (unless -t)")->required();
  const CLI::Option* targetOption = app.add_option("-t,--target-directory", target, "write into OUTPUT_DIR; every path is an INPUT")
      ->type_name("OUTPUT_DIR");
  app.add_flag("-r,--recursive", arguments.Recursive, "search the regular files below folders");
  app.add_flag("-n,--dry-run", arguments.DryRun, "search only: list each stream with the path it would get");
  app.add_flag("--json", arguments.Json, "list each stream as a line of JSON, with what it holds");
  app.add_flag("--by-content", arguments.ByContent, "name files by content: .opus .spx .oga .ogv .ogx");
  app.add_flag("--no-rejoin", arguments.NoRejoin, "write each contiguous piece as found; do not rejoin fragments");
  app.add_flag("-q,--quiet", arguments.Quiet, "no progress line and no summary on a terminal");
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", VersionText(), "show the version and exit");
  app.footer(Footer);
  try {
    app.parse(Argc, Argv);
  } catch (const CLI::ParseError& error) {
    if (error.get_exit_code() == 0) return {std::nullopt, app.exit(error)};
    ShowUsageError(error.what());
    return {std::nullopt, ecBadUsage};
  }
  if (const std::optional<std::string> wrong = SettleFolder(paths, *targetOption, target, arguments)) {
    ShowUsageError(*wrong);
    return {std::nullopt, ecBadUsage};
  }
  return {arguments, ecDone};
}

}  // namespace quillfen::cli
