/*
 * Turns the command line into a TCarveArguments, or into an exit code when there is nothing to
 * run. ParseArguments registers the options with CLI11, lets OptionMistake walk the raw arguments
 * first, and then has CLI11 parse them. Byte counts and digest lists arrive as plain text and are
 * turned into values afterwards by the helpers here, each of which returns a message on failure or
 * nothing on success. The first message ends the run with the bad usage code. The paths are
 * divided into inputs and output folder last, and not at all for a resumed run.
 */
#include "cli/arguments.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <iostream>
#include <limits>

#include "carving/unpack/decoder.h"
#include "cli/exit_codes.h"

namespace quillfen::cli {

namespace {

constexpr const char* Description =
    "Finds every Ogg stream inside each INPUT, whatever else the file holds, and\n"
    "writes each one to OUTPUT_DIR as an exact copy of its bytes, named 1.ogg,\n"
    "2.ogg, ... (zero-padded to the width of the count), with a record of the run,\n"
    "report.jsonl, beside them. Prints one line per written stream: NUMBER, START,\n"
    "SIZE, PATH and STATE, separated by tabs; START and SIZE are in bytes.";

// TUsageFormatter returns this as it stands, so a change to how SettleFolder divides the paths has
// to be made here by hand.
constexpr const char* Usage =
    "Usage: quillfen-carve [OPTIONS] INPUT... [OUTPUT_DIR]\n"
    "   or: quillfen-carve [OPTIONS] -t OUTPUT_DIR INPUT...\n";

// The depth of 4 and the 4G in this text are typed in, as they are again in the option
// descriptions in ParseArguments. Nothing ties them to the defaults in the code, so a changed
// default must be changed in both places.
constexpr const char* Footer =
    "With one INPUT and no -t, OUTPUT_DIR defaults to the current folder; with\n"
    "two or more, the last is OUTPUT_DIR. A missing OUTPUT_DIR is made. Unless\n"
    "--overwrite is given, nothing is searched when OUTPUT_DIR holds an earlier\n"
    "run's files: report.jsonl, a numbered or hexadecimal name ending in .ogg,\n"
    ".oga, .ogv, .ogx, .opus or .spx (other than an INPUT), or an input's folder.\n"
    "--overwrite first removes the files that OUTPUT_DIR/report.jsonl lists as\n"
    "written, and the report; any other file stays, and a stream whose name it\n"
    "has is not written.\n"
    "One run at a time writes into a folder: a run into a folder that another\n"
    "run holds is refused at once, naming that run. A folder on a file system of\n"
    "an INPUT that is a block device (its partitions, the devices it is built on\n"
    "or built into) is refused too, unless --allow-same-device is given: what is\n"
    "written there could overwrite what is still to be recovered.\n"
    "\n"
    "Folders for many inputs: with more than one INPUT, or with -r and a folder,\n"
    "the streams of each input file go into a folder of their own inside\n"
    "OUTPUT_DIR: NAME/ for a file, NAME/PATH/ for the file PATH below a folder\n"
    "searched with -r (the input's path mirrored), where NAME is the last part\n"
    "of the INPUT as given; a NAME that an earlier INPUT has taken gets ~2, ~3,\n"
    "... appended, so that no two inputs share a folder. Numbering is per input.\n"
    "-r takes the entries of each folder sorted by name, does not follow\n"
    "symbolic links to folders inside them, and never enters OUTPUT_DIR.\n"
    "\n"
    "STATE is complete, no-head (the first page of a logical stream is lost),\n"
    "cut-end (the last page is lost) or no-head+cut-end. With many inputs, the\n"
    "INPUT follows as a sixth field. A tab, line break or carriage return in a\n"
    "path is written \\t, \\n or \\r, and a backslash that separates no folders\n"
    "\\\\.\n"
    "--json prints JSON Lines instead, the same records as report.jsonl: one for\n"
    "the run, one per stream (with its codecs, serials, durations, page\n"
    "sequence numbers and the pieces of the INPUT it is made of), one per input,\n"
    "and one for the run's end.\n"
    "Beside report.jsonl goes report.xml, the same run in DFXML 2.0: a fileobject\n"
    "per stream with its file, size, byte runs in the INPUT and digests.\n"
    "--hash md5,sha1,sha256 hashes every file written and each INPUT searched to\n"
    "its end; the digests go into both reports. A dry run that names OUTPUT_DIR\n"
    "writes both reports there, and no stream.\n"
    "--by-content names files .opus (Opus alone), .spx (Speex alone), .oga\n"
    "(other audio), .ogv (anything with video) or .ogx (anything else).\n"
    "\n"
    "--offset N and --length N search only the streams that start in that\n"
    "range of each INPUT (N in bytes, with K, M, G or T for binary multiples, or\n"
    "0x and hexadecimal); a stream that starts inside is followed to its end,\n"
    "also past the range. START stays the offset in the whole INPUT.\n"
    "\n"
    "Unreadable areas: where the system fails a read with an I/O error (a\n"
    "failing disk), the search skips ahead over the area in growing steps and\n"
    "goes on after it; where a stream lies around it, it is read again sector\n"
    "by sector at the end. Each area is listed in report.jsonl. A stream that\n"
    "runs into one is written up to its last whole page before it.\n"
    "\n"
    "--resume OUTPUT_DIR continues the run recorded in OUTPUT_DIR/report.jsonl\n"
    "with its own arguments, so that the folder ends as one uninterrupted run\n"
    "leaves it: each INPUT it did not finish is carved again from its start,\n"
    "the files it wrote taken up where they hold the same streams; an INPUT\n"
    "changed since (its size, modification time, or first or last MiB) is not\n"
    "searched. An interrupted run says the command that continues it.\n"

    "Pipes: an INPUT of - (standard input), /dev/stdin, a FIFO, <(...) or, on\n"
    "Windows, \\\\.\\pipe\\NAME is read once, in order: each stream is written while\n"
    "it is found, into a file without a name, named once the input has ended,\n"
    "as a file of the same bytes names it. Fragmented files are not rejoined\n"
    "there, which needs to look back; the program says so once.\n"
    "\n"
    "Rejoining: a file stored in fragments (a disk image whose file system\n"
    "split it) comes out whole, its fragments put back together by the pages'\n"
    "own serial numbers, page numbers and checksums; START is its first byte\n"
    "and SIZE the bytes written. --no-rejoin writes each contiguous piece as\n"
    "found instead, e.g. to see exactly what lies where.\n"
    "\n"
    "Compressed data: zip entries (deflate, bzip2, LZMA, xz, Zstandard), gzip\n"
    "members and zlib, xz, bzip2 and Zstandard streams are found wherever they\n"
    "lie, also in a disk image with the archive deleted, unpacked and searched\n"
    "as they unpack, containers inside them too (a tar in a gzip, a zip in a\n"
    "zip) up to --unpack-depth N deep (4); each one unpacks at most\n"
    "--max-unpacked SIZE (4G), those inside it counted in. A stream found\n"
    "inside has the container's offset as START; the records add \"inside\",\n"
    "the containers around it. A container that meets a limit is searched as\n"
    "far as it unpacked, and the run says so. --no-unpack searches the\n"
    "INPUT's own bytes alone. --version names the decoders.\n"
    "\n"
    "Exit status:\n"
    "  0    every stream found was written (or listed, with --dry-run)\n"
    "  1    an INPUT was not searched: missing, no file or pipe (a folder\n"
    "       without -r), standard input that is a terminal, unreadable, or\n"
    "       shorter than --offset\n"
    "  2    bad usage\n"
    "  3    a stream or the report was not written: it could not be created or\n"
    "       written, or its name is the INPUT itself; the others are written\n"
    "  4    a read error ended the search or the copies of an INPUT early\n"
    "  5    OUTPUT_DIR cannot be used: no folder, takes no files, holds an\n"
    "       earlier run's files, is in use by another run, or lies on an INPUT\n"
    "       device; nothing is searched\n"
    "  6    the listing could not be written to standard output\n"
    "  7    finished, with unreadable areas: parts of an INPUT could not be read\n"
    "       and were passed over (they count below 1 among many inputs)\n"
    "  130  interrupted (143 for SIGTERM, 129 for SIGHUP): the first signal\n"
    "       ends the search and writes the streams found so far; a second one\n"
    "       ends the program at once, the report still written\n"
    "With many inputs, the highest status of them all.";

// Every option, for the check of the command line before CLI11 reads it.
struct TOptionName {
  char Short;  // 0 when the option has no short name
  // Without the leading dashes, which OptionMistake strips before it looks a name up.
  const char* Long;
  // Tells OptionMistake that the next argument may be this option's value and must not be read as
  // an option itself.
  bool TakesValue;
  // True for the plain flags, where a second one changes nothing; false for the options with a
  // value, where two values would compete.
  bool Repeatable;
};

// Must name the same options as the add_option and add_flag calls in ParseArguments, help and
// version included. An option registered there but absent here is refused as unknown before CLI11
// sees it, and a wrong TakesValue makes the walk misread the argument after it.
constexpr TOptionName Options[] = {
    {'t', "target-directory", true, false}, {'r', "recursive", false, true}, {'n', "dry-run", false, true},
    {0, "json", false, true},               {0, "by-content", false, true},  {0, "name-by-offset", false, true},
    {0, "no-rejoin", false, true},          {0, "overwrite", false, true},   {0, "allow-same-device", false, true},
    {'q', "quiet", false, true},            {0, "offset", true, false},      {0, "length", true, false},
    {0, "resume", true, false},             {'h', "help", false, true},      {0, "version", false, true},
    {0, "hash", true, false},
    {0, "no-unpack", false, true},          {0, "unpack-depth", true, false}, {0, "max-unpacked", true, false},
};

// Returns a pointer into the table, or null for an unknown letter. OptionMistake compares these
// pointers, so both lookups must return the table's own entries and not copies.
const TOptionName* ShortOption(char Name) {
  for (const TOptionName& option : Options) {
    if (option.Short != 0 && option.Short == Name) return &option;
  }
  return nullptr;
}

// The whole name has to match: an abbreviation such as --over for --overwrite is unknown.
const TOptionName* LongOption(const std::string& Name) {
  for (const TOptionName& option : Options) {
    if (Name == option.Long) return &option;
  }
  return nullptr;
}

// What is wrong with the options of the command line in words a person
// reads at once, or nothing: an option nobody knows, or an option that may
// come once given again. CLI11 would name neither plainly.
std::optional<std::string> OptionMistake(int Argc, char** Argv) {
  // Holds table entries and not spellings, so -t A --target-directory B counts as the same option
  // given twice.
  std::vector<const TOptionName*> seen;
  // Records one use of an option, or returns the complaint. AsWritten carries the spelling the
  // user typed, so that the message shows -t and not --target-directory.
  const auto see = [&seen](const TOptionName* Option, const std::string& AsWritten) -> std::optional<std::string> {
    if (!Option->Repeatable && std::find(seen.begin(), seen.end(), Option) != seen.end()) {
      return AsWritten + " given twice";
    }
    seen.push_back(Option);
    return std::nullopt;
  };
  for (int index = 1; index < Argc; ++index) {
    const std::string argument = Argv[index];
    // What follows a bare -- is a path even if it starts with a dash, so the walk ends here.
    if (argument == "--") break;
    // Paths are passed over, and so is a lone -, which is the INPUT for standard input and not an
    // option.
    if (argument.size() < 2 || argument[0] != '-') continue;
    if (argument[1] == '-') {
      // For --offset=4K the = is at 8, so 6 characters from 2 on give "offset". Without an = the
      // count is npos - 2, still far beyond the end, and substr takes the rest of the argument.
      const std::string name = argument.substr(2, argument.find('=') - 2);
      const TOptionName* option = LongOption(name);
      if (option == nullptr) return "unknown option '--" + name + "'";
      if (std::optional<std::string> mistake = see(option, "--" + name)) return mistake;
      // Steps over a value that stands as an argument of its own, so that one starting with a dash
      // is not looked up as an option. When the value is missing at the end of the line, the index
      // merely passes Argc and the loop ends; CLI11 then reports the missing value.
      if (option->TakesValue && argument.find('=') == std::string::npos) ++index;
      continue;
    }
    // Short options may be joined, as in -rnq, so each letter is looked up in turn.
    for (std::size_t at = 1; at < argument.size(); ++at) {
      const TOptionName* option = ShortOption(argument[at]);
      if (option == nullptr) return "unknown option '-" + std::string(1, argument[at]) + "'";
      if (std::optional<std::string> mistake = see(option, "-" + std::string(1, argument[at]))) return mistake;
      if (option->TakesValue) {
        // After an option with a value, the rest of the argument is that value: -tDIR ends the
        // walk through the letters at t. In -rt DIR nothing follows the t, so the next argument is
        // the value and is skipped.
        if (at + 1 == argument.size()) ++index;
        break;
      }
    }
  }
  return std::nullopt;
}

// The usage line says what a list of positionals cannot: the last one may
// be the output folder.
class TUsageFormatter : public CLI::Formatter {
 public:
  std::string make_usage(const CLI::App*, std::string) const override { return Usage; }
};

// Runs on each call of ParseArguments, with or without --version, because CLI11 is handed the
// finished text.
std::string VersionText() {
  return std::string(ProgramName) + " (Quillfen) " + QUILLFEN_VERSION + "\n" + UnpackingText();
}

// Writes to standard error, so that a listing read from standard output never holds the message.
// The caller still has to return ecBadUsage itself.
void ShowUsageError(const std::string& What) {
  std::cerr << ProgramName << ": " << What << "\n"
            << "Try '" << ProgramName << " --help' for more information.\n";
}

// Splits the paths into inputs and the output folder, in the way of cp.
std::optional<std::string> SettleFolder(std::vector<std::string>& Paths, const CLI::Option& TargetOption,
                                        const std::string& Target, TCarveArguments& Arguments) {
  // With -t all paths stay inputs. Without it, "a b out" gives the inputs a and b and the folder
  // out, while a single path leaves OutputDir and OutputGiven at their defaults. Asking count()
  // and not whether Target is empty lets -t "" reach the check for an empty folder below.
  if (TargetOption.count() > 0) {
    Arguments.OutputDir = Target;
    Arguments.OutputGiven = true;
  } else if (Paths.size() > 1) {
    Arguments.OutputDir = Paths.back();
    Arguments.OutputGiven = true;
    // The folder has been copied out already; left in the list, it would be searched as an input
    // too.
    Paths.pop_back();
  }
  // An empty OUTPUT_DIR is most likely an unset shell variable, not a wish
  // to write into the current folder.
  if (Arguments.OutputDir.empty()) return "OUTPUT_DIR must not be empty";
  // Paths is emptied into Arguments here, so checks that look at the paths, as ResumeMistake does,
  // have to run before this method.
  Arguments.Inputs = std::move(Paths);
  return std::nullopt;
}

// What is wrong with the options around --resume, which takes its
// arguments from the run it continues, or nothing.
std::optional<std::string> ResumeMistake(const TCarveArguments& Arguments, const std::vector<std::string>& Paths,
                                         const CLI::App& App) {
  // INPUT is not marked as required in CLI11, since --resume goes without one; the demand for it
  // is made here instead.
  if (Arguments.ResumeDir.empty()) {
    if (Paths.empty()) return "INPUT is required";
    return std::nullopt;
  }
  if (!Paths.empty()) return "--resume takes no INPUT: it continues the inputs of its run";
  // An option added later is refused beside --resume unless it is named here. get_name gives the
  // long name where there is one, so -q is compared as --quiet.
  for (const CLI::Option* option : App.get_options()) {
    const std::string name = option->get_name();
    if (option->count() > 0 && name != "--resume" && name != "--quiet") {
      return "--resume takes the options of the run it continues: no other option but -q";
    }
  }
  return std::nullopt;
}

// Reads a byte count option's text into Value; what is wrong, or nothing.
std::optional<std::string> ByteCountMistake(const CLI::Option& Option, const std::string& Text,
                                            std::int64_t& Value) {
  // An option that was not given leaves Value untouched, so the default already in the arguments
  // stands.
  if (Option.count() == 0) return std::nullopt;
  const std::optional<std::int64_t> count = ParseByteCount(Text);
  if (!count) {
    return "invalid " + Option.get_name() + " '" + Text + "': a number of bytes, with K, M, G or T, or 0x hexadecimal";
  }
  Value = *count;
  return std::nullopt;
}

// Reads --hash's list of digests into Kinds; what is wrong, or nothing.
std::optional<std::string> DigestsMistake(const CLI::Option& Option, const std::string& Text,
                                          platform::TDigestKinds& Kinds) {
  if (Option.count() == 0) return std::nullopt;
  const std::string wrong = "invalid --hash '" + Text + "': md5, sha1 or sha256, several separated by commas";
  // Indexed by the digest kind itself, so the values of TDigestKind must stay within 0 to 2; a
  // fourth kind needs a larger array and a place in the loop below.
  bool asked[3] = {false, false, false};
  for (std::size_t at = 0;;) {
    // For "md5,sha1" the commas found are 3 and then none, which min turns into 8, the end of the
    // text. A text ending in a comma yields a last, empty piece, looked up like the others.
    const std::size_t comma = std::min(Text.find(',', at), Text.size());
    const std::optional<platform::TDigestKind> kind = platform::DigestKindNamed(Text.substr(at, comma - at));
    if (!kind) return wrong;
    asked[*kind] = true;
    if (comma == Text.size()) break;
    at = comma + 1;
  }
  // Asked after the names are checked, so a misspelt digest is reported as such in a build without
  // cryptography too.
  if (!platform::DigestsAvailable()) return "--hash: this build has no cryptography to compute digests";
  // Puts the kinds in a fixed order and drops repeats: "sha1,md5,sha1" becomes md5, sha1.
  for (const platform::TDigestKind kind : {platform::dgMd5, platform::dgSha1, platform::dgSha256}) {
    if (asked[kind]) Kinds.push_back(kind);
  }
  return std::nullopt;
}

}  // namespace

// Reads digits up to the first other character, which may be one decimal unit at the very end:
// "64K" is 65536 and "0x10" is 16. Signs, spaces and fractions are refused, so a result is never
// negative.
std::optional<std::int64_t> ParseByteCount(const std::string& Text) {
  // A bare "0x" is too short to count as hexadecimal. It is read as the decimal 0 followed by an
  // x, which is no unit, and so is refused.
  const bool hexadecimal = Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X');
  const int base = hexadecimal ? 16 : 10;
  std::size_t at = hexadecimal ? 2 : 0;
  constexpr std::int64_t largest = std::numeric_limits<std::int64_t>::max();
  std::int64_t value = 0;
  const std::size_t firstDigit = at;
  for (; at < Text.size(); ++at) {
    const char c = Text[at];
    int digit = -1;
    if (c >= '0' && c <= '9') digit = c - '0';
    if (hexadecimal && c >= 'a' && c <= 'f') digit = c - 'a' + 10;
    if (hexadecimal && c >= 'A' && c <= 'F') digit = c - 'A' + 10;
    if (digit < 0) break;
    // Tests before multiplying, since signed overflow is undefined. With value 922337203685477580
    // in base 10, a digit 7 gives exactly the largest number and passes; for a digit 8 the bound
    // drops to 922337203685477579 and the text is refused.
    if (value > (largest - digit) / base) return std::nullopt;
    value = value * base + digit;
  }
  // No digit was read: the text is empty, or starts with something else, as "K", "-5" or "0xG" do.
  if (at == firstDigit) return std::nullopt;
  if (at == Text.size()) return value;
  // Hexadecimal takes no unit, and a decimal number just one letter, so "0x10K", "4KB" and "1.5G"
  // all fail here.
  if (hexadecimal || at + 1 != Text.size()) return std::nullopt;
  constexpr const char* units = "KMGT";
  // Lower case units count too. The cast is needed because toupper is undefined for a negative
  // char, which a byte above 127 may be.
  const char* unit = std::strchr(units, std::toupper(static_cast<unsigned char>(Text[at])));
  if (unit == nullptr) return std::nullopt;
  // The place in the list gives the power: K shifts by 10, M by 20, G by 30 and T by 40, so "4G"
  // is 4294967296.
  const int shift = 10 * static_cast<int>(unit - units + 1);
  // Keeps the shift from overflowing: for T the bound is 8388607, so "8388608T" is refused.
  if (value > largest >> shift) return std::nullopt;
  return value << shift;
}

// Yields the arguments with ecDone, or no arguments and the code to exit with; by then the
// message, help or version text has been printed.
TParseResult ParseArguments(int Argc, char** Argv) {
  TCarveArguments arguments;
  // CLI11 keeps references to these variables and to the fields of arguments and fills them during
  // parse, so all of them must live until then.
  std::vector<std::string> paths;
  std::string target;
  CLI::App app(Description, ProgramName);
  app.formatter(std::make_shared<TUsageFormatter>());
  std::string offset;
  std::string length;
  std::string digests;
  app.add_option("INPUT", paths, "files to search, - for standard input; of two or more, the last is OUTPUT_DIR (unless -t)");
  // The option is kept to ask later whether it was given, which its text alone cannot tell.
  const CLI::Option* targetOption = app.add_option("-t,--target-directory", target, "write into OUTPUT_DIR; every path is an INPUT")
      ->type_name("OUTPUT_DIR");
  app.add_flag("-r,--recursive", arguments.Recursive, "search the regular files below folders");
  app.add_flag("-n,--dry-run", arguments.DryRun,
               "search only: list each stream with the path it would get; write no stream (the reports only "
               "into a named OUTPUT_DIR)");
  app.add_flag("--json", arguments.Json, "print the records of report.jsonl instead of the listing");
  app.add_flag("--by-content", arguments.ByContent, "name files by content: .opus .spx .oga .ogv .ogx");
  app.add_flag("--name-by-offset", arguments.NameByOffset,
               "name files by the stream's start in hexadecimal: 0000a3f0.ogg");
  app.add_flag("--no-rejoin", arguments.NoRejoin, "write each contiguous piece as found; do not rejoin fragments");
  app.add_flag("--overwrite", arguments.Overwrite,
               "first remove the files an earlier run's report lists, and the report");
  app.add_flag("--allow-same-device", arguments.AllowSameDevice,
               "write into a folder on a file system of an INPUT device");
  app.add_flag("--no-unpack", arguments.NoUnpack, "search the INPUT's own bytes alone; unpack no compressed data");
  // A depth outside the range makes parse throw, so it is reported in the catch below and needs no
  // helper of its own.
  app.add_option("--unpack-depth", arguments.UnpackDepth, "unpack containers inside containers N deep (4)")
      ->type_name("N")
      ->check(CLI::Range(0, MostUnpackDepth));
  std::string maxUnpacked;
  const CLI::Option* maxUnpackedOption =
      app.add_option("--max-unpacked", maxUnpacked, "unpack at most SIZE bytes of each container (4G)")
          ->type_name("SIZE");
  const CLI::Option* offsetOption =
      app.add_option("--offset", offset, "search from byte N of each INPUT on")->type_name("N");
  const CLI::Option* lengthOption =
      app.add_option("--length", length, "search only streams that start in N bytes")->type_name("N");
  const CLI::Option* hashOption =
      app.add_option("--hash", digests, "hash every file written, and each INPUT searched to its end: md5, sha1, sha256")
          ->type_name("ALG[,ALG...]");
  app.add_option("--resume", arguments.ResumeDir, "continue the run recorded in OUTPUT_DIR, as one uninterrupted run")
      ->type_name("OUTPUT_DIR");
  app.add_flag("-q,--quiet", arguments.Quiet, "no progress line and no summary on a terminal");
  app.set_help_flag("-h,--help", "show this help and exit");
  app.set_version_flag("--version", VersionText(), "show the version and exit");
  app.footer(Footer);
  // Comes before parse, so a mistyped option is reported even when --help or --version stands
  // beside it.
  if (const std::optional<std::string> mistake = OptionMistake(Argc, Argv)) {
    ShowUsageError(*mistake);
    return {std::nullopt, ecBadUsage};
  }
  try {
    app.parse(Argc, Argv);
  } catch (const CLI::ParseError& error) {
    // CLI11 throws for --help and --version as well, with exit code 0; app.exit prints their text
    // and returns that code. Real errors get this program's own message and code instead.
    if (error.get_exit_code() == 0) return {std::nullopt, app.exit(error)};
    ShowUsageError(error.what());
    return {std::nullopt, ecBadUsage};
  }
  // Each check runs only while none has failed, so one mistake is told at a time, those around
  // --resume first.
  std::optional<std::string> wrong = ResumeMistake(arguments, paths, app);
  if (!wrong) wrong = ByteCountMistake(*offsetOption, offset, arguments.Offset);
  if (!wrong) wrong = ByteCountMistake(*lengthOption, length, arguments.Length);
  if (!wrong) wrong = DigestsMistake(*hashOption, digests, arguments.Digests);
  if (!wrong) wrong = ByteCountMistake(*maxUnpackedOption, maxUnpacked, arguments.MaxUnpacked);
  // Left out for --resume, which has no paths to divide.
  if (!wrong && arguments.ResumeDir.empty()) wrong = SettleFolder(paths, *targetOption, target, arguments);
  if (wrong) {
    ShowUsageError(*wrong);
    return {std::nullopt, ecBadUsage};
  }
  // The arguments as typed, without the program's name, and before any division into inputs and
  // folder.
  arguments.CommandLine.assign(Argv + 1, Argv + Argc);
  return {arguments, ecDone};
}

}  // namespace quillfen::cli
