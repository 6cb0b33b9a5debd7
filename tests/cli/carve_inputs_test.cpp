// quillfen-carve with many inputs: a folder of its own for each, folders
// searched with -r, -t, inputs that fail among good ones, and the output
// folder checked before any search.
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/cli/child_process.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen::test {
namespace {

// The program path goes in front of the arguments, so callers pass only what would follow the
// command name.
ChildResult Carve(std::vector<std::string> Args) {
  Args.insert(Args.begin(), QUILLFEN_CARVE);
  return RunChild(Args);
}

// Every file below Folder, as paths relative to it, sorted.
std::vector<std::string> FilesBelow(const std::string& Folder) {
  // The default iterator does not enter links to folders, and is_directory follows a link, so a
  // link to a folder is neither listed nor searched. The sort is by bytes, as expected lists must
  // be; it also hides the order in which a run wrote its files.
  std::vector<std::string> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(Folder)) {
    if (!entry.is_directory()) files.push_back(std::filesystem::relative(entry.path(), Folder).string());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// Out is made before each test because a run that has to make its output folder says so on
// standard error, which would break the exact comparisons of Err.
class CarveInputs : public ::testing::Test {
 protected:
  void SetUp() override { std::filesystem::create_directory(Out); }

  // An input holding Count streams made from Seed, written at Path (below Work).
  Bytes MakeInput(const std::string& Path, int Count, std::uint8_t Seed) {
    std::filesystem::create_directories(std::filesystem::path(Work / Path).parent_path());
    Bytes data = Junk(10);
    // Ten junk bytes put the first stream at offset 10, and five more follow each stream. Stream i
    // is seeded with Seed + i, so 12 streams from 0x20 use 0x20 to 0x2B and share no seed with the
    // other inputs of that test.
    for (int i = 0; i < Count; ++i) data = Join({data, OggStream(2, static_cast<std::uint8_t>(Seed + i)), Junk(5)});
    WriteFile(Work / Path, data);
    // Only the first stream is returned, for comparison with the first file carved from this
    // input.
    return OggStream(2, Seed);
  }

  TempFolder Work;
  // Must stay below Work, since members are initialised in the order they are declared.
  std::string Out = Work / "out";
};

TEST_F(CarveInputs, EachInputGetsAFolderOfItsOwnAndItsOwnNumbering) {
  const Bytes first = MakeInput("a/x.bin", 1, 0x10);
  MakeInput("b/x.bin", 12, 0x20);  // same name, another folder
  MakeInput("c/x.bin~2", 1, 0x40);  // the name a clash would take
  for (const bool target : {false, true}) {
    SCOPED_TRACE(target ? "-t" : "OUTPUT_DIR last");
    // Emptied for each form of the command, so the second pass cannot meet or be credited with
    // files of the first.
    std::filesystem::remove_all(Out);
    std::filesystem::create_directory(Out);
    const std::vector<std::string> inputs = {Work / "a/x.bin", Work / "b/x.bin", Work / "c/x.bin~2"};
    std::vector<std::string> args = inputs;
    if (target) {
      args.insert(args.begin(), {"-t", Out});
    } else {
      args.push_back(Out);
    }
    const ChildResult result = Carve(args);

    EXPECT_EQ(result.ExitCode, 0) << result.Err;
    std::vector<std::string> expected = {"report.jsonl", "report.xml", "x.bin/1.ogg", "x.bin~2/1.ogg"};
    // The second x.bin cannot have x.bin~2, which is the third input's own name although that
    // input comes later, so it moves on to x.bin~3. Its 12 streams are numbered with two digits,
    // 01 to 12, while an input with one stream gets plain 1.
    for (int i = 1; i <= 12; ++i) expected.push_back("x.bin~3/" + std::string(i < 10 ? "0" : "") + std::to_string(i) + ".ogg");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(FilesBelow(Out), expected);
    EXPECT_EQ(ReadFile(Out + "/x.bin/1.ogg"), first);
    // Checks the first input's only line and the first line of the second: numbering starts again
    // at 1, and offset 10 is the leading junk. With several inputs, the input's path closes the
    // line.
    EXPECT_TRUE(result.Out.starts_with("1\t10\t602\t" + Out + "/x.bin/1.ogg\tcomplete\t" + inputs[0] + "\n" +
                                       "1\t10\t602\t" + Out + "/x.bin~3/01.ogg\tcomplete\t" + inputs[1] + "\n"))
        << result.Out;
  }
}

TEST_F(CarveInputs, RecursiveMirrorsTheTreeInSortedOrderWithoutFollowingLinksToFolders) {
  const Bytes deep = MakeInput("tree/b/sub/y.bin", 1, 0x10);
  MakeInput("tree/a/x.bin", 1, 0x20);
  MakeInput("tree/b/x.bin", 1, 0x30);
  MakeInput("elsewhere/x.bin", 1, 0x40);
  // If this link were followed, x.bin would be carved a second time below tree/b/link. The link to
  // a file made next is carved, under the link's own name.
  ASSERT_EQ(symlink((Work / "tree/a").c_str(), (Work / "tree/b/link").c_str()), 0);
  ASSERT_EQ(symlink((Work / "tree/a/x.bin").c_str(), (Work / "tree/file-link").c_str()), 0);
  ASSERT_EQ(mkfifo((Work / "tree/fifo").c_str(), 0666), 0);  // not a regular file: passed over

  // The searched folder's name heads the mirrored paths, while a file named directly gets its
  // folder at the top of Out.
  const ChildResult result = Carve({"-r", Work / "tree", Work / "elsewhere/x.bin", Out});

  EXPECT_EQ(result.ExitCode, 0) << result.Err;
  EXPECT_EQ(FilesBelow(Out), (std::vector<std::string>{"report.jsonl", "report.xml", "tree/a/x.bin/1.ogg", "tree/b/sub/y.bin/1.ogg",
                                                       "tree/b/x.bin/1.ogg", "tree/file-link/1.ogg",
                                                       "x.bin/1.ogg"}));
  EXPECT_EQ(ReadFile(Out + "/tree/b/sub/y.bin/1.ogg"), deep);
  std::string order;
  // Takes the text between "Out/" and the next tab from each line of the listing. The input paths
  // on those lines do not contain Out, so each line matches once.
  for (std::size_t at = 0; (at = result.Out.find(Out, at)) != std::string::npos; at += Out.size()) {
    order += result.Out.substr(at + Out.size() + 1, result.Out.find('\t', at) - at - Out.size() - 1) + " ";
  }
  EXPECT_EQ(order,
            "tree/a/x.bin/1.ogg tree/b/sub/y.bin/1.ogg tree/b/x.bin/1.ogg tree/file-link/1.ogg x.bin/1.ogg ");
}

TEST_F(CarveInputs, RecursiveNeverEntersTheOutputFolderByAnyPath) {
  const Bytes only = MakeInput("tree/a.bin", 1, 0x10);
  const std::string inside = Work / "tree/out";  // sorted after a.bin: entered once a.bin's file is there
  // The link may dangle here; its target is made anew for each case.
  ASSERT_EQ(symlink(inside.c_str(), (Work / "link").c_str()), 0);
  const struct {
    const char* What;
    std::vector<std::string> Args;
    int ExitCode;
    std::vector<std::string> Files;  // below the output folder
  } cases[] = {
      {"inside the tree", {"-r", Work / "tree", inside}, 0, {"report.jsonl", "report.xml", "tree/a.bin/1.ogg"}},
      {"named through a link", {"-r", Work / "tree", Work / "link"}, 0, {"report.jsonl", "report.xml", "tree/a.bin/1.ogg"}},
      {"given as the input", {"-r", Work / "link", inside}, 1, {}},
      {"above the tree", {"-r", "-t", Work.Path(), Work / "tree"}, 5, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    std::filesystem::remove_all(inside);
    std::filesystem::create_directory(inside);

    const ChildResult result = Carve(c.Args);

    EXPECT_EQ(result.ExitCode, c.ExitCode) << result.Err;
    // The refused runs, with exit codes 1 and 5, leave the folder without even the reports.
    EXPECT_EQ(FilesBelow(inside), c.Files);
    if (c.ExitCode == 1) {
      EXPECT_EQ(result.Err, "quillfen-carve: " + (Work / "link") + ": not searched: it is the output folder\n");
    } else if (c.ExitCode == 5) {  // the tree's own folder would take its streams
      EXPECT_EQ(result.Err, "quillfen-carve: " + Work.Path() + ": " + (Work / "tree") + " is an INPUT; choose another folder\n");
    } else {
      EXPECT_EQ(ReadFile(inside + "/tree/a.bin/1.ogg"), only);
    }
  }
}

TEST_F(CarveInputs, FailingInputsAreReportedAndTheWorstSetsTheExitCode) {
  const Bytes good = MakeInput("good.bin", 1, 0x10);
  MakeInput("blocked.bin", 1, 0x20);
  MakeInput("later.bin", 1, 0x30);
  // A socket is neither a file nor a pipe to read.
  const int listening = socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  const std::string socketPath = Work / "socket";
  // Strictly less, so that a zero byte of the cleared address remains as terminator; copy adds
  // none.
  ASSERT_LT(socketPath.size(), sizeof address.sun_path);
  socketPath.copy(address.sun_path, socketPath.size());
  ASSERT_EQ(bind(listening, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  // The socket's file stays in the folder after the close, which is all the test needs.
  close(listening);
  std::filesystem::create_directory(Work / "folder");
  WriteFile(Out + "/blocked.bin", FromText("a file where the input's folder would go"));
  const std::string missing = Work / "missing";

  const ChildResult unreadable = Carve({Work / "good.bin", socketPath, Work / "folder", missing, Out});
  EXPECT_EQ(unreadable.ExitCode, 1);
  // One message for each bad input, in the order given, and none for good.bin.
  EXPECT_EQ(unreadable.Err, "quillfen-carve: " + socketPath + ": Input file not found! (Not a regular file)\n" +
                                "quillfen-carve: " + (Work / "folder") +
                                ": Input file not found! (Is a directory; -r searches folders)\n" +
                                "quillfen-carve: " + missing + ": Input file not found! (No such file or directory)\n");
  EXPECT_EQ(ReadFile(Out + "/good.bin/1.ogg"), good);

  // The first run left good.bin/1.ogg and the reports in Out, hence --overwrite. It does not turn
  // the file blocked.bin into a folder.
  const ChildResult failed =
      Carve({"--overwrite", Work / "good.bin", Work / "blocked.bin", missing, Work / "later.bin", Out});
  EXPECT_EQ(failed.ExitCode, 3) << "a stream not written outweighs a missing input";
  EXPECT_NE(failed.Err.find("quillfen-carve: " + (Work / "blocked.bin") + ": Cannot create file \"" + Out +
                            "/blocked.bin/1.ogg\". "),
            std::string::npos)
      << failed.Err;
  EXPECT_TRUE(std::filesystem::exists(Out + "/later.bin/1.ogg")) << "the inputs after a failure are carved";
}

TEST_F(CarveInputs, AnOutputFolderThatTakesNoFilesFailsBeforeAnySearch) {
  // Root passes permission bits, so a folder made unwritable by chmod would not stop it; a
  // read-only mount does.
  if (geteuid() != 0) GTEST_SKIP() << "mounting a read-only tmpfs needs root";
  const std::string readOnly = Work / "read-only";
  std::filesystem::create_directory(readOnly);
  if (mount("tmpfs", readOnly.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) GTEST_SKIP() << "cannot mount a tmpfs";
  MakeInput("input.bin", 1, 0x10);
  // Mirrored with -r into the read-only folder, which the run would make a
  // folder in for it.
  const std::string mirrored = Work / "tree/read-only/sub/input.bin";
  MakeInput("tree/read-only/sub/input.bin", 1, 0x10);
  // The first two cases fail on the output folder itself. In the third, Work is writable, but the
  // searched folder's name leads into the mount at Work/read-only, so the failure names the input
  // and counts its stream.
  const struct {
    std::vector<std::string> Args;
    std::string Named;  // what the message names
    std::string After = "";
  } cases[] = {
      {{Work / "input.bin", Work / "input.bin", readOnly}, readOnly},
      {{Work / "input.bin", readOnly + "/new/deeper"}, readOnly + "/new/deeper"},  // made, it would be new
      {{"-r", "--overwrite", Work / "tree/read-only", Work.Path()}, mirrored, "; 1 of 1 stream not written"},
  };
  std::vector<ChildResult> results;
  for (const auto& c : cases) results.push_back(Carve(c.Args));
  const ChildResult dryRun = Carve({"-n", Work / "input.bin", readOnly});
  // Every run is over by now. A folder still mounted on could not be removed.
  umount2(readOnly.c_str(), MNT_DETACH);

  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].Named);
    EXPECT_EQ(results[i].ExitCode, 5);
    EXPECT_EQ(results[i].Err, "quillfen-carve: " + cases[i].Named +
                                  ": Output path not writable! (Read-only file system)" + cases[i].After + "\n");
    EXPECT_EQ(results[i].Out, "") << "nothing written";
  }
  EXPECT_EQ(dryRun.ExitCode, 5) << "a dry run writes its reports into the folder it names";
  // The same single message, though the first case names its input twice: the folder is reported
  // once a run, not once an input.
  EXPECT_EQ(dryRun.Err, results[0].Err);
}

}  // namespace
}  // namespace quillfen::test
