// The command line of quillfen-carve, parsed.
#pragma once

#include <optional>
#include <string>

namespace quillfen::cli {

inline constexpr const char* ProgramName = "quillfen-carve";

struct TCarveArguments {
  std::string Input;
  // Never empty: the run would take an empty text for the executable's own
  // folder, which no caller of a command-line tool expects.
  std::string OutputDir = ".";
  bool DryRun = false;
  bool Quiet = false;
};

struct TParseResult {
  // Empty when there is nothing to run: help or version was asked for, or
  // the command line was wrong.
  std::optional<TCarveArguments> Arguments;
  // The exit status to end with when Arguments is empty.
  int ExitCode = 0;
};

// Parses argv. Help and version go to standard output; a usage error goes to
// standard error as "quillfen-carve: what went wrong" with a hint at --help.
TParseResult ParseArguments(int Argc, char** Argv);

}  // namespace quillfen::cli
