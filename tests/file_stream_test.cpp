#include "file_stream.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include "errors.h"
#include "support/memory_file.h"
#include "support/ogg_builder.h"
#include "support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;

Bytes Counting(std::size_t Count) {
  Bytes bytes(Count);
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

TEST(FileStream, ReadsExactlyAcrossBlocksAndFailsPastTheEnd) {
  const Bytes data = Counting(1000);
  test::MemoryFile file(data);
  TFileStream input(file.Path(), 3);
  EXPECT_EQ(input.Size(), 1000);

  Bytes got(500);
  input.Seek(100, TSeekOrigin::soFromBeginning);
  input.ReadBuffer(got.data(), got.size());
  EXPECT_EQ(got, Bytes(data.begin() + 100, data.begin() + 600));
  EXPECT_EQ(input.Position(), 600);

  input.Seek(-599, TSeekOrigin::soFromCurrent);
  std::uint8_t one = 0;
  input.ReadBuffer(&one, 1);
  EXPECT_EQ(one, data[1]);
  input.ReadBuffer(nullptr, 0);
  EXPECT_EQ(input.Position(), 2);

  EXPECT_EQ(input.Seek(5000, TSeekOrigin::soFromBeginning), 5000) << "moves never fail";
  EXPECT_THROW(input.ReadBuffer(&one, 1), EReadError);
  input.Seek(998, TSeekOrigin::soFromBeginning);
  EXPECT_THROW(input.ReadBuffer(got.data(), 3), EReadError);
}

// Into a pipe, copy_file_range is refused, so this takes the path through
// the stream's block that block devices and older kernels take.
TEST(FileStream, CopiesThroughTheBlockWhereTheKernelCannot) {
  const Bytes data = Counting(10000);
  test::MemoryFile file(data);
  TFileStream input(file.Path(), 64);
  int pipeEnds[2];
  ASSERT_EQ(pipe(pipeEnds), 0);
  input.Seek(1234, TSeekOrigin::soFromBeginning);
  std::vector<std::int64_t> chunks;
  input.CopyTo(pipeEnds[1], 5000, [&](std::int64_t Copied) { chunks.push_back(Copied); });
  close(pipeEnds[1]);
  Bytes got(6000);
  std::size_t total = 0;
  for (ssize_t n; (n = read(pipeEnds[0], got.data() + total, got.size() - total)) > 0;) total += n;
  close(pipeEnds[0]);
  got.resize(total);
  EXPECT_EQ(got, Bytes(data.begin() + 1234, data.begin() + 6234));
  EXPECT_EQ(input.Position(), 6234);
  EXPECT_EQ(chunks.back(), 5000);
  EXPECT_GT(chunks.size(), 1u);

  ASSERT_EQ(pipe(pipeEnds), 0);
  input.Seek(9000, TSeekOrigin::soFromBeginning);
  EXPECT_THROW(input.CopyTo(pipeEnds[1], 2000, [](std::int64_t) {}), EReadError);
  close(pipeEnds[0]);
  close(pipeEnds[1]);
}

TEST(FileStream, AFolderOrAMissingFileCannotBeOpened) {
  test::TempFolder folder;
  try {
    TFileStream input(folder.Path());
    ADD_FAILURE() << "a folder was opened";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + folder.Path() + "\". Is a directory");
  }
  EXPECT_THROW(TFileStream(folder / "missing"), EFOpenError);
}

}  // namespace
}  // namespace quillfen
