// Inputs past the 4 GiB mark, made as sparse files so that they cost no disk.
#include <gtest/gtest.h>

#include "carving/run.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"
#include "tests/support/sparse_file.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

// Shifting a 64-bit one keeps the products below in 64 bits; as a plain int, 4 * GiB would
// overflow.
constexpr std::int64_t GiB = std::int64_t{1} << 30;

TEST(LargeInput, FindsAndCopiesAStreamPastFourGibibytes) {
  test::TempFolder folder;
  const std::string input = folder / "image.bin";
  const test::Bytes first = test::OggStream(2);
  const test::Bytes second = test::OggStream(3, 0x33);
  // This is 4294967296 + 12345 = 4294979641. An offset cut to 32 bits would become 12345, so a
  // lost high part shows in the reported start.
  const std::int64_t secondStart = 4 * GiB + 12345;
  test::MakeSparseFile(input, secondStart + static_cast<std::int64_t>(second.size()) + 100);
  test::WriteAt(input, 0, first);
  test::WriteAt(input, secondStart, second);

  test::RecordingProgress progress;
  ASSERT_EQ(RunScan(input, folder.Path(), progress), soDone);
  // Each expected entry holds the stream's number, start, size and output path, in the order
  // found.
  EXPECT_EQ(progress.Streams,
            (std::vector<std::string>{"1 0 " + std::to_string(first.size()) + " " + (folder / "1.ogg"),
                                      "2 " + std::to_string(secondStart) + " " + std::to_string(second.size()) +
                                          " " + (folder / "2.ogg")}));
  // The report gives only place and size; comparing bytes proves the copy was read from the far
  // offset.
  EXPECT_EQ(test::ReadFile(folder / "2.ogg"), second);
}

}  // namespace
}  // namespace quillfen
