// What quillfen-carve leaves for a user to trust and trace: a used output
// folder refused before any search, report.jsonl and its records, names by
// offset, the state of each stream in the listing, the damage told of real
// files whose pages are damaged, and names that scripts can read back
// whatever bytes they hold.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/cli/carve_runs.h"
#include "tests/cli/child_process.h"
#include "tests/cli/two_sounds.h"
#include "tests/support/cluster_image.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

// Runs the carving program against small made-up images and real sound files, then compares its
// exit status, its two output texts and the files left on disk with what the input was built to
// give. The helpers turn raw text into something to index: a listing is split into lines and then
// tab fields, and JSON Lines become one parsed record per line, in output order. The fixture
// writes an image of two sounds into a fresh temporary folder before each test and names an output
// folder without making it, so each test decides whether that folder exists before a run. The
// damage tests also work out page borders from the Ogg headers themselves, so that expected byte
// ranges come from the file and not from the program under test.
std::vector<std::string> Lines(const std::string& Text) {
  std::vector<std::string> lines;
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Record n comes from line n of the text, so a test can index by position: the run first, then the
// streams and their input, the end last. Each line goes to JsonRecord, an empty one included.
std::vector<nlohmann::json> Records(const std::string& Text) {
  std::vector<nlohmann::json> records;
  for (const std::string& line : Lines(Text)) records.push_back(JsonRecord(line));
  return records;
}

// Copies by iterator range, so a zero byte in the data does not cut the text short.
std::string Text(const Bytes& Data) { return std::string(Data.begin(), Data.end()); }

// Looks one level deep only: a subfolder shows up as its own name, and what lies in it does not.
// The names are sorted because a directory iterator gives them in no set order, and the tests
// compare whole lists.
std::vector<std::string> NamesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(FsPath(Folder))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// The tab-separated fields of a listing line.
std::vector<std::string> Fields(const std::string& Line) {
  std::vector<std::string> fields;
  std::size_t from = 0;
  // Each pass takes the text up to the next tab and goes on just after it, so two tabs in a row
  // give an empty field instead of being merged.
  for (std::size_t tab; (tab = Line.find('\t', from)) != std::string::npos; from = tab + 1) {
    fields.push_back(Line.substr(from, tab - from));
  }
  // What follows the last tab is a field too, so a line with four tabs gives five fields: field 3
  // is the path and field 4 the state.
  fields.push_back(Line.substr(from));
  return fields;
}

class CarveResults : public ::testing::Test, protected TwoSounds {
 protected:
  void SetUp() override { WriteFile(Input, Joined()); }

  // Must stay declared before Input and Out: members are initialised in the order of declaration,
  // and both paths are built from this folder.
  TempFolder Work;
  std::string Input = Work / "image.bin";
  std::string Out = Work / "out";
};

// Each case plants one file or folder in an otherwise empty output folder and runs without
// --overwrite; the refused ones are then run again with it. Whether a name counts depends on the
// number of inputs: 7.ogg stops a run over one input but not over two, where each input gets a
// folder of its own and a folder named image.bin is what stands in the way.
TEST_F(CarveResults, AFolderWithAnEarlierRunsFilesIsRefusedBeforeAnySearchUnlessOverwriting) {
  const std::string other = Work / "other.bin";
  WriteFile(other, OggStream(1));
  const struct {
    const char* Earlier;  // made in the output folder first; a trailing "/" makes a folder
    std::vector<std::string> Inputs;
    bool Refused;
  } cases[] = {
      {"report.jsonl", {Input}, true},
      {"7.ogg", {Input}, true},
      {"0000A3F0.opus", {Input}, true},  // a name by offset, in any case
      {"12.spx", {Input}, true},
      {"notes.ogg", {Input}, false},  // a name no run gives
      {"1.ogg.txt", {Input}, false},
      {"image.bin/", {Input, other}, true},  // an input's folder
      {"7.ogg", {Input, other}, false},  // with many inputs nothing goes into the folder itself
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Earlier);
    // The cases share one output folder, so it is emptied first; otherwise files from the case
    // before could cause the refusal. Removing a folder that is not there is no error, which the
    // first case relies on.
    std::filesystem::remove_all(FsPath(Out));
    std::filesystem::create_directory(FsPath(Out));
    std::string earlier = c.Earlier;
    if (earlier.ends_with("/")) {
      // The slash only marks the entry as a folder; without it the name matches what the error
      // message and the folder's listing show.
      earlier.pop_back();
      std::filesystem::create_directory(FsPath(Out + PathSeparator + earlier));
    } else {
      WriteFile(Out + PathSeparator + earlier, FromText("an earlier run's"));
    }
    std::vector<std::string> args = c.Inputs;
    args.push_back(Out);

    const ChildResult result = Carve(args);

    if (c.Refused) {
      EXPECT_EQ(result.ExitCode, 5);
      EXPECT_EQ(result.Err, "quillfen-carve: " + Out + ": holds an earlier run's files (" + Out + PathSeparator +
                                earlier + "); --overwrite replaces them\n");
      EXPECT_EQ(result.Out, "") << "nothing searched";
      // A list of just the planted name also shows that no report was begun before the refusal.
      EXPECT_EQ(NamesIn(Out), std::vector<std::string>{earlier}) << "nothing written";
      args.insert(args.begin(), "--overwrite");
      const ChildResult overwritten = Carve(args);
      // The planted report.jsonl holds plain text and not records, so even --overwrite has nothing
      // to tell it which files to remove: the run stops with 5 again and the planted bytes must
      // still be there.
      if (earlier == "report.jsonl") {  // no run of ours wrote it, so it stays
        EXPECT_EQ(overwritten.ExitCode, 5);
        EXPECT_EQ(overwritten.Err, "quillfen-carve: " + Out + ": " + Out + PathSeparator +
                                       "report.jsonl is no report of quillfen-carve; --overwrite removes only what "
                                       "its runs wrote\n");
        EXPECT_EQ(ReadFile(Out + PathSeparator + earlier), FromText("an earlier run's"));
        // Skips the checks below, which expect the second run to succeed and to leave a report.
        continue;
      }
      EXPECT_EQ(overwritten.ExitCode, 0) << overwritten.Err;
      EXPECT_TRUE(std::filesystem::exists(FsPath(Out + PathSeparator + "report.jsonl")));
    } else {
      EXPECT_EQ(result.ExitCode, 0) << result.Err;
    }
  }
}

// --overwrite takes away what the earlier run's report lists as written,
// and the report, and nothing else: a file that no run wrote stays, and
// keeps its name from the stream that would get it.
TEST_F(CarveResults, OverwritingRemovesWhatTheEarlierRunWroteAndNothingElse) {
  // Eleven streams give the earlier run two-digit names such as 05.ogg. The later run finds two
  // streams and uses 1.ogg and 2.ogg, so leftovers of the earlier run cannot be mistaken for its
  // output, and 1.ogg is free for a file that no run wrote. The byte passed for each stream runs
  // from 0x40 to 0x4a.
  Bytes eleven;
  for (int i = 0; i < 11; ++i) eleven = Join({eleven, OggStream(2, static_cast<std::uint8_t>(0x40 + i))});
  WriteFile(Work / "eleven.bin", eleven);
  WriteFile(Work / "other.bin", OggStream(1, 0x60));
  const std::string sep(1, PathSeparator);
  const struct {
    const char* What;
    std::vector<std::string> Earlier;  // the earlier run's inputs
    std::vector<std::string> Foreign;  // files no run wrote, made after it
    // In the last case other.bin stays because mine.txt still lies in it, while the folder of
    // eleven.bin, holding nothing foreign, is gone.
    std::vector<std::string> Left;     // what is there once the new run is over
    int ExitCode;
  } cases[] = {
      {"an earlier run's files alone", {"eleven.bin"}, {}, {"1.ogg", "2.ogg", "report.jsonl", "report.xml"}, 0},
      {"files no run wrote", {"eleven.bin"}, {"1.ogg", "notes.txt", "05.ogg"},
       {"05.ogg", "1.ogg", "2.ogg", "notes.txt", "report.jsonl", "report.xml"}, 3},
      {"an earlier run's folders", {"eleven.bin", "other.bin"}, {"other.bin" + sep + "mine.txt"},
       {"1.ogg", "2.ogg", "other.bin", "report.jsonl", "report.xml"}, 0},
  };
  const Bytes foreign = FromText("no run wrote this");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove_all(FsPath(Out));
    std::vector<std::string> earlier;
    for (const std::string& input : c.Earlier) earlier.push_back(Work / input);
    earlier.push_back(Out);
    // This run has to succeed, since its report is what --overwrite goes by afterwards. Out was
    // just removed, so the run makes it anew.
    ASSERT_EQ(Carve(earlier).ExitCode, 0);
    // 05.ogg, written by the run, changed since: no longer what it wrote.
    for (const std::string& name : c.Foreign) WriteFile(Out + sep + name, foreign);

    const ChildResult result = Carve({"--overwrite", Input, Out});

    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
    EXPECT_EQ(NamesIn(Out), c.Left);
    for (const std::string& name : c.Foreign) EXPECT_EQ(ReadFile(Out + sep + name), foreign) << name;
    // Only the case with a foreign 1.ogg expects a nonzero status. There stream 1 loses its name
    // and is reported as not written, yet the run goes on and stream 2 is written in every case.
    const bool firstKept = c.ExitCode != 0;
    EXPECT_EQ(result.Err, firstKept ? "quillfen-carve: " + Input + ": stream 1 not written: " + Out + sep +
                                          "1.ogg is a file that no run of this program wrote\n"
                                    : "");
    EXPECT_EQ(ReportRecords(Out + sep + "report.jsonl")[1]["written"], !firstKept);
    EXPECT_EQ(ReadFile(Out + sep + "2.ogg"), Second);
  }
}

TEST_F(CarveResults, AMissingOutputFolderIsMadeWithItsParentsAndSaidSo) {
  // Neither new nor deeper exists yet, so one run has to make both levels.
  const std::string deep = Work / "new/deeper";

  const ChildResult result = Carve({Input, deep});

  EXPECT_EQ(result.ExitCode, 0);
  EXPECT_EQ(result.Err, "quillfen-carve: " + deep + ": output folder made\n");
  EXPECT_EQ(ReadFile(deep + PathSeparator + "2.ogg"), Second);

  // With -q the folder is still made, but the notice about it is left out and the error output
  // stays empty.
  const ChildResult quiet = Carve({"-q", Input, Work / "quiet"});
  EXPECT_EQ(quiet.ExitCode, 0);
  EXPECT_EQ(quiet.Err, "");
  const ChildResult dryRun = Carve({"-n", "-q", Input, Work / "reports"});
  EXPECT_EQ(dryRun.ExitCode, 0);
  EXPECT_TRUE(std::filesystem::exists(FsPath(Work / "reports/report.xml"))) << "a dry run makes its reports' folder";
}

TEST_F(CarveResults, TheReportHoldsTheSameRecordsAsJsonAndTracesEachFileToItsInput) {
  const ChildResult result = Carve({"--json", Input, Out});

  // Stops the test here if the run failed, because the indexing of records below needs a full
  // report.
  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  const std::string report = Text(ReadFile(Out + PathSeparator + "report.jsonl"));
  EXPECT_EQ(report, result.Out) << "the same JSON Lines";
  const std::vector<nlohmann::json> records = Records(report);
  // Five records: one for the run, two for the streams, one for the input and one for the end.
  ASSERT_EQ(records.size(), 5u) << report;

  const nlohmann::json& run = records[0];
  EXPECT_EQ(run["record"], "run");
  EXPECT_EQ(run["program"], "quillfen-carve");
  EXPECT_EQ(run["version"], QUILLFEN_VERSION);
  EXPECT_EQ(run["arguments"], nlohmann::json({"--json", Input, Out}));
  EXPECT_EQ(run["output_dir"], Out);
  // The time differs from run to run, so only its length is compared with a sample: 30 characters,
  // with nine digits for the fraction of a second.
  EXPECT_EQ(run["started"].get<std::string>().size(), std::string("2026-12-15T18:01:28.123456789Z").size());

  // The expected starts and bytes come from the fixture that built the image, in the order in
  // which the sounds lie there.
  const std::size_t starts[] = {FirstStart, SecondStart()};
  const Bytes* originals[] = {&First, &Second};
  for (std::size_t i = 0; i < 2; ++i) {
    const nlohmann::json& stream = records[1 + i];
    EXPECT_EQ(stream["record"], "stream");
    EXPECT_EQ(stream["input"], Input);
    EXPECT_EQ(stream["number"], i + 1);
    EXPECT_EQ(stream["start"], starts[i]);
    EXPECT_EQ(stream["size"], originals[i]->size());
    EXPECT_EQ(stream["file"], std::to_string(i + 1) + ".ogg");
    EXPECT_EQ(stream["written"], true);
    EXPECT_EQ(stream["state"], "complete");
    EXPECT_EQ(stream["missing"], nlohmann::json::array());
    const nlohmann::json& logical = stream["logical_streams"][0];
    EXPECT_EQ(logical["codec"], "vorbis");
    EXPECT_TRUE(logical["duration"].is_number());
    EXPECT_EQ(logical["first_page_sequence"], 0);
    EXPECT_GT(logical["last_page_sequence"], 0);
    // The file name in the record is relative to the output folder, so the folder is put in front
    // before the bytes are compared with the original sound.
    EXPECT_EQ(ReadFile(Out + PathSeparator + stream["file"].get<std::string>()), *originals[i]);
  }

  const nlohmann::json& input = records[3];
  EXPECT_EQ(input["record"], "input");
  EXPECT_EQ(input["input"], Input);
  EXPECT_EQ(input["size"], ReadFile(Input).size());
  EXPECT_TRUE(input["modified"].is_string());
  EXPECT_EQ(input["outcome"], "done");
  EXPECT_EQ(input["searched"], input["size"]);
  EXPECT_EQ(input["found"], 2);
  EXPECT_EQ(input["written"], 2);
  EXPECT_EQ(input["read_errors"], nlohmann::json::array());
  EXPECT_EQ(input["exit_status"], 0);

  const nlohmann::json& end = records[4];
  EXPECT_EQ(end["record"], "end");
  EXPECT_EQ(end["interrupted"], false);
  EXPECT_EQ(end["written"], 2);
  EXPECT_EQ(end["bytes"], First.size() + Second.size());
  EXPECT_EQ(end["exit_status"], 0);
  // Both times are text. With the year first, fixed widths and the same zone, comparing them as
  // text is comparing them in time.
  EXPECT_GE(end["ended"].get<std::string>(), run["started"].get<std::string>());
}

// One input holds only junk, one does not exist and one holds two sounds. The missing file makes
// the whole run end with 1, but it must not keep the input after it from being searched.
TEST_F(CarveResults, InputsThatFailOrHoldNoStreamHaveARecordToo) {
  const std::string empty = Work / "empty.bin";
  const std::string missing = Work / "missing.bin";
  WriteFile(empty, Junk(100));

  const ChildResult result = Carve({"--json", empty, missing, Input, Out});

  EXPECT_EQ(result.ExitCode, 1);
  std::vector<nlohmann::json> inputs;
  // Stream, run and end records are passed over, so that the input records can be checked by their
  // place on the command line.
  for (const nlohmann::json& record : Records(result.Out)) {
    if (record["record"] == "input") inputs.push_back(record);
  }
  ASSERT_EQ(inputs.size(), 3u) << result.Out;
  EXPECT_EQ(inputs[0]["input"], empty);
  EXPECT_EQ(inputs[0]["outcome"], "done");
  EXPECT_EQ(inputs[0]["found"], 0);
  EXPECT_EQ(inputs[1]["input"], missing);
  EXPECT_EQ(inputs[1]["outcome"], "not-searched");
  // The size is null and not 0, which keeps an input that could not be opened apart from one that
  // is empty.
  EXPECT_EQ(inputs[1]["size"], nullptr);
  EXPECT_EQ(inputs[1]["message"], "Input file not found! (No such file or directory)");
  EXPECT_EQ(inputs[1]["exit_status"], 1);
  EXPECT_EQ(inputs[2]["found"], 2);
  EXPECT_EQ(Text(ReadFile(Out + PathSeparator + "report.jsonl")), result.Out);
}

TEST_F(CarveResults, NamesByOffsetAreTheStartsInHexadecimalPaddedToTheInputsSize) {
  const ChildResult result = Carve({"--name-by-offset", "--by-content", Input, Out});

  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The input is 1000 + 8495 + 333 + 21073 + 500 = 31401 bytes: 7aa9, four digits.
  const std::vector<std::string> lines = Lines(result.Out);
  ASSERT_EQ(lines.size(), 2u) << result.Out;
  // The first sound starts at 1000, which is 3e8 in hexadecimal and gets a leading zero to fill
  // four digits. The second starts at 1000 + 8495 + 333 = 9828, which is 2664. The ending .oga
  // instead of .ogg comes with --by-content.
  EXPECT_EQ(Fields(lines[0])[3], Out + PathSeparator + "03e8.oga");
  EXPECT_EQ(Fields(lines[1])[3], Out + PathSeparator + "2664.oga");
  EXPECT_EQ(ReadFile(Out + PathSeparator + "2664.oga"), Second);
}

TEST_F(CarveResults, TheListingMarksEachStreamThatIsNotWhole) {
  const Bytes whole = OggStream(2, 0x10);
  // A piece whose first page is lost (its pages 5 and 6), and one that lost
  // both ends.
  Bytes fifth = OggPage(0x00, {255, 17}, 0x20, 0x20);
  // The flag byte decides the state: 0x02 marks the first page of a stream and 0x04 the last. This
  // piece has its last page but no first, so it is no-head alone; a lone page with 0x00 lacks both
  // ends, and a lone one with 0x02 lacks only its end.
  Bytes sixth = OggPage(0x04, {255, 17}, 0x20, 0x20);
  // Byte 18 is the lowest byte of the page's sequence number, stored little-endian, so setting it
  // alone is enough for small numbers.
  fifth[18] = 5;
  sixth[18] = 6;
  // The checksum covers the header as well, so it has to be worked out again after the sequence
  // number changes; otherwise the page would count as damaged.
  SetChecksum(fifth);
  SetChecksum(sixth);
  const Bytes headless = Join({fifth, sixth});
  const Bytes middle = OggPage(0x00, {255, 17}, 0x30, 0x30);
  const Bytes cut = OggPage(0x02, {255, 17}, 0x40, 0x40);
  WriteFile(Input, Join({whole, Junk(10), headless, Junk(10), middle, Junk(10), cut}));

  const ChildResult result = Carve({Input, Out});

  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  std::vector<std::string> states;
  for (const std::string& line : Lines(result.Out)) states.push_back(Fields(line)[4]);
  EXPECT_EQ(states, (std::vector<std::string>{"complete", "no-head", "no-head+cut-end", "cut-end"}));
}

// Where each page of File starts, and where the last one ends.
std::vector<std::int64_t> PageStarts(const Bytes& File) {
  // Starts with 0 and gains one entry per page, so a file of 20 pages gives 21 entries and page n
  // covers the bytes from entry n up to entry n + 1.
  std::vector<std::int64_t> starts = {0};
  for (std::size_t at = 0; at + 27 <= File.size();) {
    // A page is 27 header bytes, then a table whose length is byte 26, then a body as long as the
    // table's values added up. With the table {255, 17} that is 27 + 2 + 272 = 301 bytes. File has
    // to be whole pages back to back, since no page mark is looked for.
    std::size_t size = 27 + File[at + 26];
    for (std::size_t i = 0; i < File[at + 26]; ++i) size += File[at + 27 + i];
    at += size;
    starts.push_back(static_cast<std::int64_t>(at));
  }
  return starts;
}

// Reads the serial number from bytes 14 to 17 of the first page, lowest byte first: 78 56 34 12
// gives 0x12345678. The top byte is made unsigned before its shift, because a value of 0x80 or
// more would not fit a signed int once moved up 24 bits.
std::uint32_t SerialOf(const Bytes& File) {
  return File[14] | File[15] << 8 | File[16] << 16 | static_cast<std::uint32_t>(File[17]) << 24;
}

// The same pair is read in two ways: page numbers include both ends, so (9, 9) is one page, while
// byte offsets stop before the second, so (x, x) is an empty stretch.
nlohmann::json Range(std::int64_t From, std::int64_t To) { return nlohmann::json::array({From, To}); }

// Real files, damaged as disks damage them: 8 KiB overwritten in the middle
// of a file whose page there is larger, a flipped byte in a page's body
// (also of a file in two fragments), a page lost. Each is listed damaged,
// its report telling the pages and the bytes, in the file and in the input;
// the file untouched beside them is complete.
TEST_F(CarveResults, ADamagedFileIsListedDamagedWithItsPagesAndBytes) {
  const Bytes padded = ReadFile(QUILLFEN_SAMPLES_DIR "/opus-padded.opus");
  const Bytes alarm = ReadFile(QUILLFEN_SOUNDS_DIR "/alarm-clock-elapsed.oga");
  const std::vector<std::int64_t> opusPages = PageStarts(padded);
  const std::vector<std::int64_t> alarmPages = PageStarts(alarm);
  ASSERT_GE(opusPages.size(), 4u);
  ASSERT_EQ(alarmPages.size(), 21u);
  // Centres the 8192 bytes on the middle of the file by going back half their length.
  const std::int64_t middle = static_cast<std::int64_t>(padded.size()) / 2 - 4096;
  // If the junk crossed a page border, a second page would be damaged too and the expected single
  // range for page 1 would be wrong.
  ASSERT_TRUE(opusPages[1] < middle && middle + 8192 < opusPages[2]) << "the overwritten bytes lie in one page";
  Bytes overwritten = padded;
  const Bytes junk = Junk(8192);
  std::copy(junk.begin(), junk.end(), overwritten.begin() + middle);
  Bytes flipped = alarm;
  // A page's header and table take at most 27 + 255 = 282 bytes, so byte 1000 is past them: the
  // page can still be recognised and measured, and only its checksum fails.
  flipped[static_cast<std::size_t>(alarmPages[9] + 1000)] ^= 0x20;
  // Leaves out page 10 exactly, from its start to the start of page 11, so each remaining page is
  // intact and only the sequence numbers jump from 9 to 11. The report names those two neighbours,
  // and its byte range is empty because nothing lies at the join.
  const Bytes lostPage = Join({Bytes(alarm.begin(), alarm.begin() + alarmPages[10]),
                               Bytes(alarm.begin() + alarmPages[11], alarm.end())});
  // The flipped file again, its clusters from 40 on stored from cluster 100
  // on: page 9 lies in the second fragment.
  ClusterImage image(512, 250);
  image.Store(flipped, {{0, 40}, {100, 110}});
  const Bytes bell = ReadFile(QUILLFEN_SOUNDS_DIR "/bell.oga");
  std::vector<std::int64_t> starts;
  Bytes input = image.Data();
  for (const Bytes* file : std::vector<const Bytes*>{&overwritten, &flipped, &lostPage, &bell}) {
    input = Join({input, Junk(700)});
    // Taken after the junk and before the file is added, so it is the file's first byte in the
    // input. The image comes before all of these, which makes its fragmented file stream 0 and the
    // file at starts[0] stream 1.
    starts.push_back(static_cast<std::int64_t>(input.size()));
    input = Join({input, *file});
  }
  WriteFile(Input, input);

  const ChildResult result = Carve({"--json", Input, Out});

  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  std::vector<nlohmann::json> streams;
  for (const nlohmann::json& record : Records(result.Out)) {
    if (record["record"] == "stream") streams.push_back(record);
  }
  // Has to stop the test on a mismatch, because the loop below uses the stream's index for the
  // five expected entries.
  ASSERT_EQ(streams.size(), 5u) << result.Out;
  // How much further on the second fragment lies than if the file ran on unbroken. Adding it to an
  // offset in the file gives the offset in the input, with no other base because the image opens
  // the input.
  const std::int64_t fragment = image.Offset(100) - image.Offset(40);
  const struct {
    const char* What;
    std::string State;
    nlohmann::json Damaged;
  } expected[] = {
      {"a flipped byte in the second fragment", "damaged",
       {{{"damage", "checksum"}, {"serial", SerialOf(alarm)}, {"pages", Range(9, 9)},
         {"file", Range(alarmPages[9], alarmPages[10])},
         {"input", Range(alarmPages[9] + fragment, alarmPages[10] + fragment)}}}},
      {"8 KiB overwritten", "damaged",
       {{{"damage", "checksum"}, {"serial", SerialOf(padded)}, {"pages", Range(1, 1)},
         {"file", Range(opusPages[1], opusPages[2])},
         {"input", Range(starts[0] + opusPages[1], starts[0] + opusPages[2])}}}},
      {"a flipped byte", "damaged",
       {{{"damage", "checksum"}, {"serial", SerialOf(alarm)}, {"pages", Range(9, 9)},
         {"file", Range(alarmPages[9], alarmPages[10])},
         {"input", Range(starts[1] + alarmPages[9], starts[1] + alarmPages[10])}}}},
      {"a page lost", "damaged",
       {{{"damage", "missing-pages"}, {"serial", SerialOf(alarm)}, {"pages", Range(9, 11)},
         {"missing_pages", Range(10, 10)}, {"file", Range(alarmPages[10], alarmPages[10])},
         {"input", Range(starts[2] + alarmPages[10], starts[2] + alarmPages[10])}}}},
      {"untouched", "complete", nlohmann::json::array()},
  };
  for (std::size_t i = 0; i < streams.size(); ++i) {
    SCOPED_TRACE(expected[i].What);
    EXPECT_EQ(streams[i]["state"], expected[i].State);
    // A stream counts as complete exactly when no damage is expected, so only the untouched bell
    // does.
    EXPECT_EQ(streams[i]["complete"], expected[i].Damaged.empty());
    EXPECT_EQ(streams[i]["missing"], nlohmann::json::array()) << "both ends are there";
    EXPECT_EQ(streams[i]["damaged"], expected[i].Damaged);
  }
  EXPECT_EQ(streams[0]["pieces"].size(), 2u) << "rejoined from its fragments";
  // Rejoining puts the fragments in order but repairs nothing: the flipped byte is still in the
  // written file.
  EXPECT_EQ(ReadFile(streams[0]["path"]), flipped);
  EXPECT_EQ(ReadFile(streams[1]["path"]), overwritten) << "written as it lies";
}

TEST_F(CarveResults, TheInputInTheFolderItIsCarvedIntoIsSkippedAndTheOtherStreamsWritten) {
  std::filesystem::create_directory(FsPath(Out));
  WriteFile(Out + PathSeparator + "1.ogg", ReadFile(Input));

  // Runs inside the folder and names no output folder, so the results go to the current one and
  // the name for stream 1 is the input's own. The input does not count as an earlier run's file,
  // or the run would end with 5 instead of 3.
  const ChildResult result = Carve({"1.ogg"}, Out);

  EXPECT_EQ(result.ExitCode, 3);
  EXPECT_NE(result.Err.find("quillfen-carve: 1.ogg: stream 1 not written: ." + std::string(1, PathSeparator) +
                            "1.ogg is this input itself\n"),
            std::string::npos)
      << result.Err;
  EXPECT_EQ(ReadFile(Out + PathSeparator + "2.ogg"), Second);
  EXPECT_EQ(ReadFile(Out + PathSeparator + "1.ogg"), ReadFile(Input)) << "the input is left alone";
  const std::vector<nlohmann::json> records = Records(Text(ReadFile(Out + PathSeparator + "report.jsonl")));
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[1]["written"], false);
  EXPECT_EQ(records[1]["number"], 1);
}

#ifndef _WIN32  // Windows' file names hold no tab, line break or stray byte.
TEST_F(CarveResults, NamesWithTabsLineBreaksAndBackslashesAreEscapedInTheListingWithTheInputAsAColumn) {
  // Holds a real tab, a real line break and one backslash. Printed raw, the first would add a
  // field to the listing and the second would split the line.
  const std::string odd = Work / "a\tb\nc\\d.bin";
  WriteFile(odd, OggStream(1));
  WriteFile(Work / "plain.bin", OggStream(1, 0x22));

  const ChildResult result = Carve({odd, Work / "plain.bin", Out});

  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The text as it is printed: a backslash and a letter for the tab and the line break, and two
  // backslashes for the one. With two inputs, the name appears both in the output path and in the
  // last column.
  const std::string escaped = "a\\tb\\nc\\\\d.bin";
  EXPECT_EQ(result.Out, "1\t0\t301\t" + Out + "/" + escaped + "/1.ogg\tcomplete\t" + Work.Path() + "/" + escaped +
                            "\n" + "1\t0\t301\t" + Out + "/plain.bin/1.ogg\tcomplete\t" + (Work / "plain.bin") + "\n");
  // The parsed report gives back the name with its real characters, unlike the listing's escaped
  // form.
  EXPECT_EQ(ReportRecords(Out + "/report.jsonl")[1]["input"], odd);
}

TEST_F(CarveResults, QuotesAndControlCharactersInANameAreEscapedInTheRecords) {
  const std::string name = "say \"hi\"\x1f\x7f.bin";
  WriteFile(Work / name, OggStream(1));

  // Run from the temporary folder with a bare name, so the record holds just that name and the
  // text can be searched for from its first character.
  const ChildResult result = Carve({"--json", name, "out"}, Work.Path());

  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // The expected text stops before the 0x7f character, so the way that one is written is left
  // open; the next check still demands that it reads back unchanged.
  EXPECT_NE(result.Out.find(R"("input":"say \"hi\"\u001f)"), std::string::npos) << result.Out;
  EXPECT_EQ(Records(result.Out)[1]["input"], name);
}

TEST_F(CarveResults, APathThatIsNotUtf8IsKeptExactlyAsItsBytes) {
  // The byte E9 would open a longer UTF-8 sequence, but a full stop follows, so the name cannot be
  // put into a JSON string as it is.
  const std::string name = "caf\xE9.bin";  // Latin-1, not UTF-8
  WriteFile(Work / name, OggStream(1));

  const ChildResult result = Carve({"--json", name, "out"}, Work.Path());

  ASSERT_EQ(result.ExitCode, 0) << result.Err;
  // Builds the name from an array with one number per byte: 99, 97, 102, 233 and so on give
  // "caf\xE9...", the cast turning 233 back into the single byte E9.
  const auto asText = [](const nlohmann::json& Bytes) {
    std::string text;
    for (const auto& byte : Bytes) text += static_cast<char>(byte.get<int>());
    return text;
  };
  const nlohmann::json stream = Records(result.Out)[1];
  ASSERT_TRUE(stream["input"].is_array()) << stream;
  EXPECT_EQ(asText(stream["input"]), name);
  // Only the value with the stray byte turns into an array; the output path is plain ASCII and
  // stays a string.
  EXPECT_EQ(stream["path"], "out/1.ogg");
  EXPECT_EQ(ReadFile(Work / asText(stream["input"])), OggStream(1)) << "the path opens the input";
  const nlohmann::json run = Records(result.Out)[0];
  // The arguments are recorded without the program's name, so entry 0 is --json and entry 1 the
  // input, kept as bytes in the same way.
  EXPECT_EQ(asText(run["arguments"][1]), name);
}
#endif

}  // namespace
}  // namespace quillfen::test
