// The command line of quillfen-carve, parsed.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "carving/platform/digests.h"

namespace quillfen::cli {

inline constexpr const char* ProgramName = "quillfen-carve";
// The deepest --unpack-depth: each level holds a window of its own.
inline constexpr int MostUnpackDepth = 16;

struct TCarveArguments {
  // As given, in order; never empty.
  std::vector<std::string> Inputs;
  // Never empty: the run would take an empty text for the executable's own
  // folder, which no caller of a command-line tool expects.
  std::string OutputDir = ".";
  // OutputDir was named (the last of two or more paths, or -t), not taken
  // for the current folder: a dry run writes its reports there.
  bool OutputGiven = false;
  bool DryRun = false;
  bool Quiet = false;
  // Search the regular files below folders given as inputs.
  bool Recursive = false;
  // JSON Lines on standard output instead of the tab-separated listing.
  bool Json = false;
  // Name each file with the extension of its content instead of ".ogg".
  bool ByContent = false;
  // Write each contiguous piece as found instead of rejoining fragments.
  bool NoRejoin = false;
  // Search the inputs' own bytes alone, unpacking no compressed data.
  bool NoUnpack = false;
  // How deep containers inside containers are unpacked.
  int UnpackDepth = 4;
  // The most bytes one container in an input's own bytes unpacks to.
  std::int64_t MaxUnpacked = std::int64_t{4} << 30;
  // Name each file by its stream's start in hexadecimal instead of its number.
  bool NameByOffset = false;
  // Write into a folder that holds an earlier run's files, removing first
  // those its report lists as written.
  bool Overwrite = false;
  // Write into a folder on a file system of an input device.
  bool AllowSameDevice = false;
  // Only streams that start in Length bytes (-1: up to the end) from Offset
  // on are searched for, in every input.
  std::int64_t Offset = 0;
  std::int64_t Length = -1;
  // Hash every file written and every input searched to its end with
  // these (--hash), in the order md5, sha1, sha256; empty for none.
  platform::TDigestKinds Digests;
  // Continue the run whose report is in this folder instead (--resume); no
  // other option but Quiet is given then, and no path.
  std::string ResumeDir;
  // The arguments as given, after the program's name, for the report.
  std::vector<std::string> CommandLine;
};

struct TParseResult {
  // Empty when there is nothing to run: help or version was asked for, or
  // the command line was wrong.
  std::optional<TCarveArguments> Arguments;
  // The exit status to end with when Arguments is empty.
  int ExitCode = 0;
};

// Parses argv in the way of cp: one path is an input carved into the
// current folder; of two or more, the last is the output folder, unless
// -t/--target-directory names it. Help and version go to standard output;
// a usage error goes to standard error as "quillfen-carve: what went wrong"
// with a hint at --help: "unknown option '-x'", "-t given twice".
TParseResult ParseArguments(int Argc, char** Argv);

// A number of bytes as --offset and --length take it: decimal digits with
// an optional K, M, G or T (binary multiples, either case), or 0x and
// hexadecimal digits. Nothing when Text is none or too large.
std::optional<std::int64_t> ParseByteCount(const std::string& Text);

}  // namespace quillfen::cli
