// quillfen-carve as a script sees it: arguments in; listing, messages, exit
// status and files out.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/cli/two_sounds.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

// Runs the built quillfen-carve as a child process and compares its exit status, listing, messages
// and files with what is expected. Each test of the fixture starts from its own folder, with an
// input that holds two streams and an output folder that is still empty, calls Carve with the
// options for the child, and checks the ChildResult. Listing and ListingLine build the expected
// listing; ProgressFrames takes apart what a terminal received. A second run that writes into the
// same folder is given --overwrite, as the first has left its reports there.
const std::string UsageHint = "Try 'quillfen-carve --help' for more information.\n";

ChildResult Carve(std::vector<std::string> Args, const ChildOptions& Options = {}) {
  Args.insert(Args.begin(), QUILLFEN_CARVE);
  return RunChild(Args, Options);
}

ChildOptions WorkingIn(const std::string& Folder) {
  ChildOptions options;
  options.WorkingDir = Folder;
  return options;
}

// Its callers stand inside the guard that leaves them out on Windows, so there the function is
// unused and would bring a warning without the attribute. The same holds for OutTo.
[[maybe_unused]] ChildOptions ErrOnTerminal() {
  ChildOptions options;
  options.ErrOnTerminal = true;
  return options;
}

[[maybe_unused]] ChildOptions OutTo(const std::string& Path) {
  ChildOptions options;
  options.OutPath = Path;
  return options;
}

// Five fields with tabs between them. Start and Size count bytes of the input, so a stream of 301
// bytes behind 903 others is listed with 903 and 301.
std::string ListingLine(int Number, std::size_t Start, std::size_t Size, const std::string& Path,
                        const std::string& State = "complete") {
  return std::to_string(Number) + "\t" + std::to_string(Start) + "\t" + std::to_string(Size) + "\t" + Path + "\t" +
         State + "\n";
}

class CarveCli : public ::testing::Test, protected TwoSounds {
 protected:
  void SetUp() override {
    WriteFile(Input, Joined());
    // Out must exist before the run: tests work in it, put an input there, pass it as an input
    // that is a directory, and call is_empty on it, which throws for a missing folder.
    std::filesystem::create_directory(Out);
  }

  // The listing for the two streams, with paths in Folder.
  std::string Listing(const std::string& Folder) const {
    return ListingLine(1, FirstStart, First.size(), Folder + PathSeparator + "1.ogg") +
           ListingLine(2, SecondStart(), Second.size(), Folder + PathSeparator + "2.ogg");
  }

  // Declared first, because Input and Out are initialised from it, in the order of declaration.
  TempFolder Work;
  std::string Input = Work / "joined.bin";
  std::string Out = Work / "out";
};

TEST_F(CarveCli, CarvesTwoRealFilesOutOfJunkAndListsEach) {
  const ChildResult result = Carve({Input, Out});

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out, Listing(Out));
  EXPECT_EQ(result.Err, "") << "no progress line when standard error is no terminal";
  EXPECT_EQ(ReadFile(Work / "out/1.ogg"), First);
  EXPECT_EQ(ReadFile(Work / "out/2.ogg"), Second);
}

TEST_F(CarveCli, WritesIntoTheCurrentFolderWhenNoOutputFolderIsGiven) {
  const ChildResult result = Carve({"joined.bin"}, WorkingIn(Work.Path()));

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out, Listing("."));
  EXPECT_EQ(Work.Names(), (std::vector<std::string>{"1.ogg", "2.ogg", "joined.bin", "out", "report.jsonl", "report.xml"}));
  EXPECT_EQ(ReadFile(Work / "2.ogg"), Second);
}

TEST_F(CarveCli, DryRunListsTheSameLinesAndWritesOnlyTheReports) {
  // Both spellings write into the same Out, so the second meets the reports of the first, hence
  // --overwrite.
  for (const char* flag : {"-n", "--dry-run"}) {
    const ChildResult result = Carve({flag, "--overwrite", Input, Out});

    EXPECT_EQ(result.ExitCode, 0) << flag;
    EXPECT_EQ(result.Out, Listing(Out)) << flag;
    EXPECT_EQ(NamesIn(Out), (std::vector<std::string>{"report.jsonl", "report.xml"})) << flag;
  }
}

// A pipe from another program as standard input, on every system: the
// files and listing of the same bytes as a file.
TEST_F(CarveCli, StandardInputIsReadOnceLikeAFileOfTheSameBytes) {
  const Bytes joined = Joined();
  ChildOptions options;
  options.In.assign(joined.begin(), joined.end());
  const ChildResult result = Carve({"-", Out}, options);

  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, Listing(Out));
  EXPECT_EQ(ReadFile(Work / "out/1.ogg"), First);
  EXPECT_EQ(ReadFile(Work / "out/2.ogg"), Second);
}

TEST_F(CarveCli, FailedPathChecksNameThePathAndTheReasonAndExitWithTheirKindsCode) {
  const std::string missing = Work / "missing";
  const struct {
    std::vector<std::string> Args;
    int ExitCode;
    std::string Err;
  } cases[] = {
      {{missing, Out}, 1, missing + ": Input file not found! (No such file or directory)"},
      {{"", Out}, 1, ": Input file not found! (No such file or directory)"},
      {{Out, Out}, 1, Out + ": Input file not found! (Is a directory; -r searches folders)"},
      {{missing, missing}, 1, missing + ": Input file not found! (No such file or directory)"},  // inputs first
      {{Input, Input}, 5, Input + ": Output path not found! (Not a directory)"},
      {{"-n", Input, Input}, 5, Input + ": Output path not found! (Not a directory)"},
  };
  // The last argument is the output folder. With Input in both places the input is good but the
  // output path is a plain file, which gives 5; with the missing path in both, the input's error
  // is told and gives 1. A dry run checks the output path too.
  for (const auto& c : cases) {
    const ChildResult result = Carve(c.Args);

    EXPECT_EQ(result.ExitCode, c.ExitCode) << ::testing::PrintToString(c.Args);
    EXPECT_EQ(result.Err, "quillfen-carve: " + c.Err + "\n") << ::testing::PrintToString(c.Args);
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(Out));
  EXPECT_FALSE(std::filesystem::exists(missing)) << "no folder is made for inputs that all fail";
}

// An abbreviated option is unknown (--versio), a bundle names just its bad letter (-rqx gives -x),
// and an option given twice is named by its later spelling, as --target-directory after -tOut.
TEST_F(CarveCli, BadUsageExitsWithTwoAndRunsNothing) {
  const struct {
    std::vector<std::string> Args;
    std::string Mistake;  // "" where CLI11's own words are good enough
  } cases[] = {
      {{}, ""},
      {{"--bogus", Input, Out}, "unknown option '--bogus'"},
      {{"-x"}, "unknown option '-x'"},
      {{"--versio"}, "unknown option '--versio'"},
      {{"-rqx", Input}, "unknown option '-x'"},
      {{"-t", Out, "-t", Out, Input}, "-t given twice"},
      {{"-tOut", "--target-directory=" + Out, Input}, "--target-directory given twice"},
      {{Input, ""}, "OUTPUT_DIR must not be empty"},  // an empty folder text would mean the executable's folder
      {{"-t", "", Input}, "OUTPUT_DIR must not be empty"},
      {{"-t", Out}, ""},  // no input
      {{Input, "-t"}, ""},
  };
  for (const auto& c : cases) {
    // Out is the working folder, so that a run that went ahead without an output folder would
    // leave its files where the is_empty check below finds them.
    const ChildResult result = Carve(c.Args, WorkingIn(Out));

    EXPECT_EQ(result.ExitCode, 2) << ::testing::PrintToString(c.Args);
    if (c.Mistake.empty()) {
      // Where the words are CLI11's, just the program's name in front and the hint at the end are
      // fixed, so other wording in the library does not fail the test.
      EXPECT_TRUE(result.Err.starts_with("quillfen-carve: ")) << result.Err;
      EXPECT_TRUE(result.Err.ends_with(UsageHint)) << result.Err;
    } else {
      EXPECT_EQ(result.Err, "quillfen-carve: " + c.Mistake + "\n" + UsageHint);
    }
    EXPECT_EQ(result.Out, "");
  }
  EXPECT_TRUE(std::filesystem::is_empty(Out));
  // "--" ends the options: what follows is an input, whatever it looks like.
  WriteFile(Work / "-x", ReadFile(Input));
  const ChildResult dashed = Carve({"--", "-x", "x-out"}, WorkingIn(Work.Path()));
  EXPECT_EQ(dashed.ExitCode, 0) << dashed.Err;
  EXPECT_TRUE(std::filesystem::exists(Work / "x-out/2.ogg"));
}

TEST_F(CarveCli, HelpAndVersionExitWithZero) {
  const ChildResult version = Carve({"--version"});
  EXPECT_EQ(version.ExitCode, 0);
  const std::string first = std::string("quillfen-carve (Quillfen) ") + QUILLFEN_VERSION + "\n";
  EXPECT_EQ(version.Out.substr(0, first.size()), first);
  // Then what the build unpacks, and the decoders' libraries, zlib in every build.
  EXPECT_EQ(version.Out.substr(first.size(), 20), "unpacks zip (deflate") << version.Out;
  EXPECT_NE(version.Out.find(" with zlib 1."), std::string::npos) << version.Out;

  for (const char* flag : {"-h", "--help"}) {
    // The arguments are enough for a full run, so help has to win over them; the empty Out at the
    // end shows that it did.
    const ChildResult help = Carve({flag, Input, Out});

    EXPECT_EQ(help.ExitCode, 0) << flag;
    EXPECT_EQ(help.Err, "") << flag;
    EXPECT_NE(help.Out.find("quillfen-carve [OPTIONS] INPUT... [OUTPUT_DIR]"), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("quillfen-carve [OPTIONS] -t OUTPUT_DIR INPUT..."), std::string::npos) << help.Out;
    EXPECT_NE(help.Out.find("NAME/PATH/"), std::string::npos) << "the rule for many inputs' folders";
    EXPECT_NE(help.Out.find("Exit status:\n  0  "), std::string::npos) << help.Out;
    // The line feed and blanks around each code tie the match to a row of the table; a bare 1
    // would also be found inside 130. Code 0 is checked above, together with the heading.
    for (const char* code : {"\n  1  ", "\n  2  ", "\n  3  ", "\n  4  ", "\n  5  ", "\n  6  ", "\n  130  "}) {
      EXPECT_NE(help.Out.find(code), std::string::npos) << code;
    }
  }
  EXPECT_TRUE(std::filesystem::is_empty(Out)) << "help runs nothing";
}

TEST_F(CarveCli, AStreamCutByTheInputsEndIsWrittenWithItsCompletePages) {
  const Bytes complete = OggStream(3);
  const Bytes cut = OggStream(2, 0x31);
  // A page is 301 bytes here, so the input ends 20 bytes into the second page of the cut stream,
  // less than the 27 bytes that an Ogg page header takes. That stream starts at 100 + 903 + 50 =
  // 1053, and the broken page counts neither in its size nor in its file.
  WriteFile(Input, Join({Junk(100), complete, Junk(50), Bytes(cut.begin(), cut.begin() + 301 + 20)}));

  const ChildResult result = Carve({Input, Out});

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "");
  EXPECT_EQ(result.Out, ListingLine(1, 100, complete.size(), Work / "out/1.ogg") +
                            ListingLine(2, 150 + complete.size(), 301, Work / "out/2.ogg", "cut-end"));
  EXPECT_EQ(ReadFile(Work / "out/1.ogg"), complete);
  EXPECT_EQ(ReadFile(Work / "out/2.ogg"), Bytes(cut.begin(), cut.begin() + 301));
}

#ifndef _WIN32  // Windows has no device that is always full, nor a terminal a test can hold.
TEST_F(CarveCli, ListingThatCannotBeWrittenExitsWithSix) {
  const ChildResult result = Carve({Input, Out}, OutTo("/dev/full"));

  EXPECT_EQ(result.ExitCode, 6);
  EXPECT_EQ(result.Err, "quillfen-carve: write error: No space left on device\n");
}

// The progress line's text between its carriage returns: what a reader saw.
std::vector<std::string> ProgressFrames(const std::string& Err) {
  std::vector<std::string> frames;
  std::size_t start = 0;
  // A frame runs from one carriage return to the next or to the end; text before the first is
  // dropped. "\ra\rb\r\n" gives "a", "b" and "\n".
  while ((start = Err.find('\r', start)) != std::string::npos) {
    const std::size_t end = Err.find('\r', start + 1);
    frames.push_back(Err.substr(start + 1, end == std::string::npos ? std::string::npos : end - start - 1));
    // One step past this carriage return; from the same place, find would return it again for
    // ever.
    start = start + 1;
  }
  return frames;
}

TEST_F(CarveCli, ShowsAProgressLineOnATerminalUnlessQuiet) {
  const ChildResult result = Carve({Input, Out}, ErrOnTerminal());

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out, Listing(Out));
  const std::vector<std::string> frames = ProgressFrames(result.Err);
  // An assertion that ends the test, because front() and the indexes counted from the end would
  // otherwise reach outside the vector.
  ASSERT_GE(frames.size(), 3u) << result.Err;
  EXPECT_TRUE(frames.front().starts_with("[Searching]")) << frames.front();
  std::string lastExtracting;
  for (const std::string& frame : frames) {
    if (frame.starts_with("[Extracting]")) lastExtracting = frame;
  }
  // Counted in the bytes of the streams, however little of the input they take.
  EXPECT_TRUE(lastExtracting.starts_with("[Extracting] 28.9 KiB of 28.9 KiB (100%)")) << result.Err;
  // The line is cleared with blanks, then one summary line follows (the
  // terminal turns its "\n" into "\r\n").
  ASSERT_GE(frames.size(), 3u);
  // The output ends with a carriage return, the blanks, a carriage return, the summary and "\r\n":
  // the blanks are third from the end, the summary second, and a lone "\n" last.
  EXPECT_EQ(frames[frames.size() - 3].find_first_not_of(' '), std::string::npos) << "cleared with blanks";
  const std::string& summary = frames[frames.size() - 2];
  EXPECT_TRUE(summary.starts_with("quillfen-carve: 2 streams written, 28.9 KiB, to " + Out + ", in ") &&
              summary.ends_with(" s"))
      << summary;
  EXPECT_EQ(frames.back(), "\n");

  const ChildResult quiet = Carve({"-q", "--overwrite", Input, Out}, ErrOnTerminal());
  EXPECT_EQ(quiet.ExitCode, 0);
  EXPECT_EQ(quiet.Err, "");
}

TEST_F(CarveCli, TheSummaryCountsTheIncompleteStreamsAndThoseNotWritten) {
  // Carved where it lies: its first stream would be named 1.ogg, the input's own name.
  const Bytes cut = OggStream(2, 0x31);
  WriteFile(Out + "/1.ogg", Join({OggStream(3), Bytes(cut.begin(), cut.begin() + 301)}));
  ChildOptions options = ErrOnTerminal();
  options.WorkingDir = Out;

  const ChildResult result = Carve({"1.ogg"}, options);

  EXPECT_EQ(result.ExitCode, 3);
  // The stream not written keeps its number, so the one listed is still 2 and named 2.ogg. It
  // starts at 3 * 301 = 903. The exit status 3 comes from the stream not written; a cut one alone
  // leaves it at 0.
  EXPECT_EQ(result.Out, ListingLine(2, 903, 301, "./2.ogg", "cut-end"));
  const std::vector<std::string> frames = ProgressFrames(result.Err);
  ASSERT_GE(frames.size(), 2u) << result.Err;
  const std::string& summary = frames[frames.size() - 2];
  EXPECT_TRUE(summary.starts_with("quillfen-carve: 1 stream written, 1 incomplete, 1 not written, 301 B, to ., in "))
      << summary;
}

TEST_F(CarveCli, TheSummaryCountsTheDamagedStreamsAmongTheIncomplete) {
  Bytes damaged = ReadFile(QUILLFEN_SOUNDS_DIR "/alarm-clock-elapsed.oga");
  // One flipped bit leaves the length and the page header as they were but breaks the page's
  // checksum, so the stream is still carved at its full size, with the state damaged.
  damaged[30000] ^= 0x20;  // in the body of its page 9, bytes 29,864 to 34,037
  const Bytes cut = OggStream(2, 0x31);
  // One damaged, one cut and one complete stream: the counts 3, 2 and 1 in the summary all differ,
  // so none can pass for another.
  WriteFile(Input, Join({damaged, Junk(100), Bytes(cut.begin(), cut.begin() + 301), Junk(100), First}));

  const ChildResult result = Carve({Input, Out}, ErrOnTerminal());

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Out.substr(0, result.Out.find('\n') + 1),
            ListingLine(1, 0, damaged.size(), Out + PathSeparator + "1.ogg", "damaged"));
  const std::vector<std::string> frames = ProgressFrames(result.Err);
  ASSERT_GE(frames.size(), 2u) << result.Err;
  const std::string& summary = frames[frames.size() - 2];
  EXPECT_TRUE(summary.starts_with("quillfen-carve: 3 streams written, 2 incomplete (1 damaged), ")) << summary;
}

// Off a terminal the listing goes out in blocks: a reader of the pipe, as
// the program runs, must never meet a line torn in two.
TEST_F(CarveCli, APipeGetsTheListingInWholeLines) {
  constexpr int count = 300;  // lines of some 50 bytes: several blocks
  Bytes input;
  std::string listing;
  for (int i = 1; i <= count; ++i) {
    // The value wraps after 255, so stream 256 gets 0 and stream 257 gets 1 again; neighbours
    // still differ.
    const Bytes stream = OggStream(2, static_cast<std::uint8_t>(i));
    const std::string number = std::to_string(i);
    // Must come before the insert below: with no junk between the streams, each starts at the size
    // the input has so far. Numbers are padded to the three digits of 300, so stream 7 is 007.ogg.
    listing += ListingLine(i, input.size(), stream.size(),
                           Out + PathSeparator + std::string(3 - number.size(), '0') + number + ".ogg");
    input.insert(input.end(), stream.begin(), stream.end());
  }
  WriteFile(Input, input);
  RunningChild child({QUILLFEN_CARVE, Input, Out});
  std::vector<std::string> torn;
  child.WaitForOut(
      [&](const std::string& Listed) {
        // Output that does not end in a line feed was caught in the middle of a line, and the
        // piece after the last line feed is kept for the failure message. With no line feed at
        // all, rfind gives npos, npos + 1 is 0, and the whole text is kept.
        if (!Listed.empty() && Listed.back() != '\n') torn.push_back(Listed.substr(Listed.rfind('\n') + 1));
        // The length alone ends the wait; the text itself is compared after Finish.
        return Listed.size() >= listing.size();
      },
      "the whole listing", std::chrono::seconds(10));
  const ChildResult result = child.Finish(std::chrono::seconds(10));

  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(result.Out, listing);
  EXPECT_EQ(torn, std::vector<std::string>{}) << "the ends of lines read before the rest came";
}
#endif

}  // namespace
}  // namespace quillfen::test
