/*
 * Checks how extracted files are named and how pieces of an input are saved under such a name. The
 * naming tests compare plain strings; the saving tests share a fixture that keeps the input both
 * in memory and on disk, so that each saved file can be compared with the bytes it came from.
 * Saving has two steps: SaveBuffer copies the pieces, and Commit on what it returns gives the copy
 * its name. The tests therefore also look at the folder's names, to see that a failed or refused
 * save leaves nothing behind.
 */
#include "carving/extraction/extraction.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "carving/core/errors.h"
#include "carving/extraction/save_buffer.h"
#include "carving/platform/system_errors.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/system_codes.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::OggStream;

// Width is a minimum number of digits, filled with zeros from the left: index 7 at width 2 gives
// 07, and 12 fills it already.
TEST(Extraction, NamesArePaddedToTheCountsWidth) {
  struct NameCase {
    std::int32_t Index;
    int Width;
    const char* Expected;
  };
  for (const NameCase& c : std::vector<NameCase>{
           {1, 1, "out/1.ogg"}, {7, 2, "out/07.ogg"}, {12, 2, "out/12.ogg"}, {5, 3, "out/005.ogg"},
           {100, 3, "out/100.ogg"}, {123456, 6, "out/123456.ogg"}}) {
    EXPECT_EQ(OutputFileName("out/", c.Index, c.Width), c.Expected);
  }
}

// The name is the start in lower-case hexadecimal, as wide as the input's size written the same
// way. Size 0xffff has four digits and gives a3f0; size 0x10000 has five and gives 0a3f0. 64 GiB
// is 0x1000000000, ten digits, so the nine of 0x123456789 get one zero.
TEST(Extraction, OffsetNamesArePaddedToTheDigitsOfTheInputsSize) {
  struct NameCase {
    std::int64_t Start;
    std::int64_t InputSize;
    const char* Expected;
  };
  for (const NameCase& c : std::vector<NameCase>{{0, 1, "out/0.ogg"},
                                                 {0, 0x10, "out/00.ogg"},
                                                 {0xa3f0, 0xffff, "out/a3f0.ogg"},
                                                 {0xa3f0, 0x10000, "out/0a3f0.ogg"},
                                                 {0x123456789, std::int64_t{64} << 30, "out/0123456789.ogg"}}) {
    EXPECT_EQ(OffsetFileName("out/", c.Start, c.InputSize), c.Expected);
  }
  EXPECT_EQ(OffsetFileName("out/", 255, 0x1000, ".opus"), "out/00ff.opus");
}

// Data and input.bin hold the same bytes, and tests compare against Data. The ranges used below
// reach offset 700, so the stream in the middle must stay long enough for that.
class SaveBufferTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Data = Join({Junk(100), OggStream(3), Junk(50)});
    test::WriteFile(Folder / "input.bin", Data);
  }

  // Saves Pieces of the input as Name in the folder; returns the progress
  // the copy told, in order.
  std::vector<std::int64_t> Save(const TStreamPieces& Pieces, const std::string& Name) {
    TFileStream input(Folder / "input.bin");
    std::vector<std::uint8_t> buffer;
    std::vector<std::int64_t> told;
    // Commit is called on the result at once; when SaveBuffer throws, it is never reached and the
    // name stays as it was.
    SaveBuffer(input, Pieces, Folder / Name, buffer, [&](std::int64_t Done) { told.push_back(Done); })->Commit();
    return told;
  }
  // Saves Size bytes from Start of the input as Name in the folder.
  void Save(std::int64_t Start, std::int64_t Size, const std::string& Name) { Save({{Start, Size}}, Name); }

  // Does no range check: Start + Size must not pass the end of Data.
  Bytes Slice(std::int64_t Start, std::int64_t Size) const {
    return Bytes(Data.begin() + Start, Data.begin() + Start + Size);
  }

  test::TempFolder Folder;
  Bytes Data;
};

TEST_F(SaveBufferTest, WritesAnExactCopyReplacingAnExistingFile) {
  test::WriteFile(Folder / "1.ogg", test::FromText("an older, longer file that is to be replaced entirely"));
  Save(100, 600, "1.ogg");
  EXPECT_EQ(test::ReadFile(Folder / "1.ogg"), Slice(100, 600));
  EXPECT_EQ(Folder.Names(), (std::vector<std::string>{"1.ogg", "input.bin"})) << "no temporary file is left";
}

TEST_F(SaveBufferTest, ReplacesASymbolicLinkInsteadOfFollowingIt) {
  test::WriteFile(Folder / "target.bin", test::FromText("must stay"));
  std::error_code error;
  std::filesystem::create_symlink(test::FsPath(Folder / "target.bin"), test::FsPath(Folder / "1.ogg"), error);
  if (error) GTEST_SKIP() << "this system lets no one here make a symbolic link: " << error.message();
  Save(0, 10, "1.ogg");
  EXPECT_EQ(test::ReadFile(Folder / "target.bin"), test::FromText("must stay"));
  EXPECT_EQ(test::ReadFile(Folder / "1.ogg"), Slice(0, 10));
}

// A rejoined stream: its fragments out of the input's order, a run of zeros
// between them; the progress counts the whole file's bytes.
TEST_F(SaveBufferTest, WritesAStreamsPiecesInStreamOrder) {
  const std::vector<std::int64_t> told =
      Save({{400, 300}, {TStreamPiece::ZeroRun, 5000, jrZeros}, {100, 300, jrChecksum}}, "1.ogg");
  Bytes expected = Slice(400, 300);
  expected.resize(5300, 0);
  const Bytes tail = Slice(100, 300);
  expected.insert(expected.end(), tail.begin(), tail.end());
  EXPECT_EQ(test::ReadFile(Folder / "1.ogg"), expected);
  ASSERT_FALSE(told.empty());
  EXPECT_TRUE(std::is_sorted(told.begin(), told.end()));
  EXPECT_EQ(told.back(), 5600);
}

TEST_F(SaveBufferTest, ARangePastTheInputsEndCreatesNoFile) {
  const std::int64_t size = static_cast<std::int64_t>(Data.size());
  // The first case runs 100 bytes past the end in a single piece. The second has two good pieces
  // before one that passes the end by 5 bytes, so the failure must leave no file even when earlier
  // pieces could be copied.
  for (const TStreamPieces& pieces : std::vector<TStreamPieces>{
           {{100, size}}, {{0, 10}, {TStreamPiece::ZeroRun, 20, jrZeros}, {size - 5, 10, jrChecksum}}}) {
    EXPECT_THROW(Save(pieces, "1.ogg"), EReadError);
    EXPECT_EQ(Folder.Names(), std::vector<std::string>{"input.bin"});
  }
}

TEST_F(SaveBufferTest, ACommitThatKeepsTheInputNamesNothingOverItByAnyName) {
  test::WriteFile(Folder / "other.ogg", Bytes(5, 'x'));
  // A hard link has a path of its own but is the same file, so comparing paths would not recognise
  // it; IsSameFile has to.
  std::filesystem::create_hard_link(test::FsPath(Folder / "input.bin"), test::FsPath(Folder / "hard.ogg"));
  std::vector<std::string> names = {"input.bin", "hard.ogg"};
  std::error_code error;
  std::filesystem::create_symlink("input.bin", test::FsPath(Folder / "soft.ogg"), error);
  if (!error) names.push_back("soft.ogg");  // where the system lets no one here make one, it is left out
  {
    TFileStream input(Folder / "input.bin");
    // Commit asks this about the name it is to take; true means that the file there must stay, and
    // Commit then returns false.
    const platform::TOutputFile::TKeepsName keepsInput = [&input](const std::string& Name) {
      return input.IsSameFile(Name);
    };
    std::vector<std::uint8_t> buffer;
    const auto save = [&](const std::string& Name) {
      return SaveBuffer(input, {{0, 10}}, Folder / Name, buffer, [](std::int64_t) {})->Commit(keepsInput);
    };
    for (const std::string& name : names) EXPECT_FALSE(save(name)) << name;
    // A free name and one taken by another file are given as ever.
    EXPECT_TRUE(save("1.ogg"));
    EXPECT_TRUE(save("other.ogg"));
  }  // Windows reads no file another handle holds without sharing it
  // Had a commit gone through a link, the input would now hold ten bytes.
  EXPECT_EQ(test::ReadFile(Folder / "input.bin"), Data);
  EXPECT_EQ(test::ReadFile(Folder / "other.ogg"), Slice(0, 10));
  names.insert(names.end(), {"1.ogg", "other.ogg"});
  std::sort(names.begin(), names.end());
  // The links are still there, and the refused saves have left no temporary files.
  EXPECT_EQ(Folder.Names(), names);
}

TEST_F(SaveBufferTest, AMissingFolderFailsWithTheSystemsText) {
  try {
    Save(0, 10, "gone/1.ogg");
    ADD_FAILURE() << "no error";
  } catch (const EFCreateError& error) {
    // The message is the quoted path followed by the system's own text, which differs by platform
    // and so is looked up from the code.
    EXPECT_EQ(std::string(error.what()),
              "Cannot create file \"" + (Folder / "gone/1.ogg") + "\". " +
                  platform::SystemErrorText(test::PathNotFoundCode));
  }
}

}  // namespace
}  // namespace quillfen
