#include "carving/input/window_reader.h"

#include <gtest/gtest.h>

#include <fstream>

#include "carving/input/file_stream.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

namespace quillfen {
namespace {

using test::Bytes;

constexpr std::int64_t MiB = std::int64_t{1} << 20;

Bytes Counting(std::size_t Count) {
  Bytes bytes(Count);
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 13 + i / 4099);
  return bytes;
}

std::string WriteFile(const test::TempFolder& Folder, const Bytes& Data) {
  const std::string path = Folder / "input.bin";
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  return path;
}

// Has the system drop the file's pages from its cache, so that a stream
// over it finds them cold, as after a reboot.
void DropFromCache(const std::string& Path) {
#ifndef _WIN32
  const int file = open(Path.c_str(), O_RDONLY);
  ASSERT_GE(file, 0);
  fsync(file);
  posix_fadvise(file, 0, 0, POSIX_FADV_DONTNEED);
  close(file);
#else
  (void)Path;
#endif
}

TEST(WindowReader, WaitsOnlyForWhatWasAskedAndRead) {
  const test::TempFolder folder;
  const std::string path = WriteFile(folder, Counting(9 * MiB + 123));
  platform::TInputFile file(path);
  TWindowReader reader(file);
  EXPECT_FALSE(reader.Wait(0, MiB, {})) << "nothing asked for yet";

  reader.Ask(MiB, 6 * MiB);
  EXPECT_TRUE(reader.Wait(MiB, 5 * MiB, {}));
  EXPECT_TRUE(reader.Wait(2 * MiB, 6 * MiB, {}));
  EXPECT_FALSE(reader.Wait(0, 2 * MiB, {})) << "bytes before those asked for";
  EXPECT_FALSE(reader.Wait(5 * MiB, 7 * MiB, {})) << "bytes past those asked for";

  // Asked on from further on: what lies between is passed by.
  reader.Ask(8 * MiB, file.Size());
  EXPECT_TRUE(reader.Wait(8 * MiB, file.Size(), {}));
  EXPECT_FALSE(reader.Wait(6 * MiB, 8 * MiB + 1, {}));
}

TEST(WindowReader, ARangeThatDoesNotReadIsLeftToTheCaller) {
  const test::TempFolder folder;
  const std::string path = WriteFile(folder, Counting(MiB));
  platform::TInputFile file(path);
  TWindowReader reader(file);
  // Past the end, as in a file that has shrunk since it was opened.
  reader.Ask(MiB / 2, 2 * MiB);
  EXPECT_FALSE(reader.Wait(MiB / 2, 2 * MiB, {}));
  EXPECT_TRUE(reader.Wait(MiB / 2, MiB / 2, {})) << "nothing to wait for";
}

// A file not in the system's cache is seen exactly, whether its windows
// are mapped or, on a disk that reads ahead little, read into the cache
// ahead of the search first.
TEST(WindowReader, AStreamOverAColdFileSeesItsBytes) {
  const test::TempFolder folder;
  const Bytes data = Counting(40 * MiB + 4321);
  const std::string path = WriteFile(folder, data);
  DropFromCache(path);
  TFileStream input(path);
  for (std::int64_t at = 0; at < input.Size(); at += 3 * MiB + 17) {
    const std::span<const std::uint8_t> view = input.View(at, 4096);
    ASSERT_GE(view.size(), std::min<std::size_t>(4096, data.size() - static_cast<std::size_t>(at)));
    ASSERT_TRUE(std::equal(view.begin(), view.begin() + 64, data.begin() + at)) << "at " << at;
  }
  Bytes tail(4321);
  input.Seek(40 * MiB, TSeekOrigin::soFromBeginning);
  input.ReadBuffer(tail.data(), tail.size());
  EXPECT_EQ(tail, Bytes(data.end() - 4321, data.end()));
}

}  // namespace
}  // namespace quillfen
