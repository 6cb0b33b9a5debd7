// A copy that the system fails says which side failed. The kernel's copy
// (copy_file_range) reports an I/O error without telling whose it is; the
// run then copies the chunk again through its buffer, where a failing read
// and a failing write tell themselves apart. The faults come from a FUSE
// file system that fails on command, struck once the search is done, and
// the copies wait for that.
#include <gtest/gtest.h>

#include <filesystem>

#include "carving/run.h"
#include "tests/hardening/fault_fs_mount.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"

namespace quillfen {
namespace {

// A stream long enough to be copied by the kernel: 130 pages of the largest
// size, 8.1 MiB.
test::Bytes LongStream() {
  const std::vector<std::uint8_t> lacing(255, 255);
  test::Bytes stream;
  for (int page = 0; page < 130; ++page) {
    const int flags = (page == 0 ? 0x02 : 0) | (page == 129 ? 0x04 : 0);
    const test::Bytes bytes = test::OggPage(static_cast<std::uint8_t>(flags), lacing);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  return stream;
}

TEST(CopyFaults, AnIoErrorOfTheKernelCopyIsBlamedOnTheSideThatFailed) {
  const struct {
    const char* Fault;  // switched on, with fail-copies, as the extraction starts
    const char* Error;
  } cases[] = {
      {"fail-writes", "Stream write error"},
      {"fail-reads", "Stream read error"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Fault);
    test::FaultFsMount disk;
    if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
    // Input and output on one file system, so that the kernel copies between them.
    test::WriteFile(disk.Backing() + "/input.bin", test::Join({test::Junk(100), LongStream()}));
    std::filesystem::create_directory(disk.Backing() + "/out");
    test::RecordingProgress progress;
    progress.OnStatus = [&](const std::string& Text) {
      if (Text != "[Extracting]") return;
      disk.Fail("fail-copies");
      disk.Fail(c.Fault);
    };

    // The stream is copied once the search is over, not as it is found.
    TScanOptions options;
    options.CopyWhileSearching = false;
    EXPECT_EQ(test::ScanError(disk.Path() + "/input.bin", disk.Path() + "/out", progress, options), c.Error);
    EXPECT_TRUE(std::filesystem::is_empty(disk.Backing() + "/out")) << "no file, no temporary file";
  }
}

// A read that fails once and then reads, as a flaky sector does, is tried
// again: on the way the copy takes once the kernel's copy has failed.
TEST(CopyFaults, AReadThatFailsOnceIsTriedAgain) {
  test::FaultFsMount disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  const test::Bytes stream = LongStream();
  test::WriteFile(disk.Backing() + "/input.bin", test::Join({test::Junk(100), stream}));
  std::filesystem::create_directory(disk.Backing() + "/out");
  test::RecordingProgress progress;
  progress.OnStatus = [&](const std::string& Text) {
    if (Text != "[Extracting]") return;
    disk.Fail("fail-copies");
    disk.FailRangesOnce({{100 + (std::int64_t{4} << 20), 10}});
  };
  TScanOptions options;
  options.CopyWhileSearching = false;

  EXPECT_EQ(test::ScanError(disk.Path() + "/input.bin", disk.Path() + "/out", progress, options), "");
  EXPECT_EQ(disk.FailedReads(), 1);
  EXPECT_EQ(test::ReadFile(disk.Backing() + "/out/1.ogg"), stream);
}

TEST(CopyFaults, WithoutUnnamedFilesNoTemporaryNameIsLeft) {
  test::FaultFsMount disk;
  if (!disk.Mounted()) GTEST_SKIP() << "no FUSE file system can be mounted here (needs root and /dev/fuse)";
  const test::Bytes stream = test::OggStream(3);
  test::WriteFile(disk.Backing() + "/input.bin", test::Join({stream, test::Junk(10), test::OggStream(2, 0x44)}));
  test::WriteFile(disk.Backing() + "/1.ogg", test::FromText("an older file, replaced"));
  test::RecordingProgress progress;

  EXPECT_EQ(test::ScanError(disk.Path() + "/input.bin", disk.Path(), progress), "");
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(disk.Backing())) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"1.ogg", "2.ogg", "input.bin"}));
  EXPECT_EQ(test::ReadFile(disk.Backing() + "/1.ogg"), stream);
}

}  // namespace
}  // namespace quillfen
