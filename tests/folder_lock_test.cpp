// The lock a run holds on its output folder: a second run into the folder
// is refused, naming the first, and writes nothing; a lock file that no
// process holds any more is taken over; the lock goes with its holder.
#include "carving/platform/folder_lock.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "carving/core/errors.h"
#include "carving/run.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using platform::FolderLockHolder;
using platform::TFolderLock;

// Directory iteration has no set order, so the names are sorted before a test compares them with
// an exact list.
std::vector<std::string> Names(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(test::FsPath(Folder))) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Out and Input are built from Work, so Work has to stay declared before them: members are
// initialised in the order of declaration.
class FolderLock : public ::testing::Test {
 protected:
  void SetUp() override {
    std::filesystem::create_directory(test::FsPath(Out));
    test::WriteFile(Input, test::OggStream(2));
  }

  test::TempFolder Work;
  std::string Out = Work / "out";
  std::string Input = Work / "input.bin";
};

TEST_F(FolderLock, AFolderHeldRefusesEveryOtherRunNamingTheHolderAndIsFreedWithTheLock) {
  {
    const TFolderLock held(Out);
    ASSERT_TRUE(held.Held());
    const std::optional<std::string> holder = FolderLockHolder(Out);
    ASSERT_TRUE(holder.has_value());
    EXPECT_TRUE(holder->starts_with("pid ")) << *holder;
    EXPECT_NE(holder->find(": engine_tests"), std::string::npos) << "the program by its name: " << *holder;
    try {
      // The folder is spelled with a trailing separator here, and it must still meet the lock
      // taken under the plain spelling.
      const TFolderLock second(Out + test::PathSeparator);
      ADD_FAILURE() << "a second lock of a folder held";
    } catch (const EFolderInUse& refused) {
      EXPECT_EQ(refused.Holder(), *holder);
    }
    // A dry run is refused as well, and before the progress object has been told of a single
    // event.
    for (const bool dryRun : {false, true}) {
      test::RecordingProgress progress;
      TScanOptions options;
      options.DryRun = dryRun;
      EXPECT_THROW(RunScan(Input, Out, progress, options), EFolderInUse) << "dry run: " << dryRun;
      EXPECT_EQ(progress.Events, std::vector<std::string>{}) << "refused before anything is begun";
    }
    // The refused lock and the two refused runs have added nothing, nor have they removed the
    // holder's lock file on their way out.
    EXPECT_EQ(Names(Out), std::vector<std::string>{platform::FolderLockName});
  }
  // The inner scope has ended, so the destructor of held has run: no holder is reported, and the
  // same folder can take a real run.
  EXPECT_EQ(FolderLockHolder(Out), std::nullopt);
  EXPECT_EQ(Names(Out), std::vector<std::string>{}) << "the lock file goes with the lock";
  test::RecordingProgress progress;
  EXPECT_EQ(test::ScanError(Input, Out, progress), "");
  EXPECT_EQ(Names(Out), std::vector<std::string>{"1.ogg"}) << "a run leaves no lock file";
}

// What a holder that died left: a file that no process holds.
TEST_F(FolderLock, ALockFileThatNoProcessHoldsIsTakenOver) {
  // The file is written as plain text and never locked, so its well-formed pid line must not count
  // as a holder.
  test::WriteFile(Out + test::PathSeparator + platform::FolderLockName, test::FromText("4242\nquillfen-carve x y\n"));
  EXPECT_EQ(FolderLockHolder(Out), std::nullopt);
  {
    const TFolderLock held(Out);
    EXPECT_TRUE(held.Held());
    // The stale pid must be gone once the lock is taken. Dereferencing the result relies on a
    // holder being reported while held lives.
    EXPECT_EQ(FolderLockHolder(Out)->find("pid 4242"), std::string::npos) << "the text is the new holder's";
  }
  EXPECT_EQ(Names(Out), std::vector<std::string>{});
}

TEST(LockFileText, NamesTheProgramByItsNameAndQuotesWhatAPersonWouldQuote) {
  // The program loses its folder, an argument with a space gets single quotes, and an empty one
  // becomes '' so that it stays visible.
  EXPECT_EQ(platform::lock_file::TextOf(4242, {"/usr/bin/quillfen-carve", "big image.img", "out", ""}),
            "4242\nquillfen-carve 'big image.img' out ''\n");
  EXPECT_EQ(platform::lock_file::HolderIn("4242\nquillfen-carve big.img out\n"),
            "pid 4242: quillfen-carve big.img out");
  // Empty text, or a first line that is no number, still yields a phrase that can stand in a
  // message.
  EXPECT_EQ(platform::lock_file::HolderIn(""), "a process that has not said which");
  EXPECT_EQ(platform::lock_file::HolderIn("x\n"), "a process that has not said which");
}

}  // namespace
}  // namespace quillfen
