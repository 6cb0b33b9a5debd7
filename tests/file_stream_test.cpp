/*
 * Checks the input stream in its two ways of access, mapped and read through a buffer, which must
 * behave alike. The tests fill a file with a known pattern, then read it by position, by view or
 * by copying a range to an output file, and compare the bytes. Windows are mostly made much
 * smaller than the reads, so that crossing from one to the next is exercised. Errors are part of
 * the contract: reads past the end throw, while moves there do not.
 */
#include "carving/input/file_stream.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "carving/core/errors.h"
#include "carving/platform/system_errors.h"
#include "tests/support/memory_file.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/system_codes.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;

Bytes Counting(std::size_t Count) {
  Bytes bytes(Count);
  // Adding i / 256 shifts the pattern by one in each block of 256: byte 0 is 0 and byte 256 is 1.
  // Without it the blocks would be equal, and a read from the wrong block could pass unnoticed.
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 + i / 256);
  return bytes;
}

struct AccessCase {
  const char* Name;
  TInputAccess Access;
  std::size_t WindowSize;
};

// Windows far smaller than the reads, so that every read spans several.
const AccessCase AccessCases[] = {{"mapped", iaMapped, 4096}, {"read", iaRead, 3}};

TEST(FileStream, ReadsExactlyAcrossWindowsAndFailsPastTheEnd) {
  const Bytes data = Counting(20000);
  test::MemoryFile file(data);
  for (const AccessCase& c : AccessCases) {
    SCOPED_TRACE(c.Name);
    TFileStream input(file.Path(), c.WindowSize, c.Access);
    EXPECT_EQ(input.Size(), 20000);

    Bytes got(9000);
    input.Seek(100, TSeekOrigin::soFromBeginning);
    input.ReadBuffer(got.data(), got.size());
    EXPECT_EQ(got, Bytes(data.begin() + 100, data.begin() + 9100));
    EXPECT_EQ(input.Position(), 9100);

    // From 9100 back by 9099 is offset 1; reading one byte then leaves the position at 2.
    input.Seek(-9099, TSeekOrigin::soFromCurrent);
    std::uint8_t one = 0;
    input.ReadBuffer(&one, 1);
    EXPECT_EQ(one, data[1]);
    // A read of no bytes accepts a null buffer and does not move.
    input.ReadBuffer(nullptr, 0);
    EXPECT_EQ(input.Position(), 2);

    // Only 10 of the 100 bytes asked for exist, so the view is cut short where ReadBuffer would
    // throw.
    const std::span<const std::uint8_t> view = input.View(19990, 100);
    EXPECT_EQ(Bytes(view.begin(), view.end()), Bytes(data.begin() + 19990, data.end())) << "a view ends with the input";

    EXPECT_EQ(input.Seek(50000, TSeekOrigin::soFromBeginning), 50000) << "moves never fail";
    EXPECT_THROW(input.ReadBuffer(&one, 1), EReadError);
    input.Seek(19998, TSeekOrigin::soFromBeginning);
    // 19998 + 3 is one byte past the end; a read that fits only in part fails as well.
    EXPECT_THROW(input.ReadBuffer(got.data(), 3), EReadError);
  }
}

// A window read into the buffer is read in pieces with a pause between
// them, so that a stop between two reads of a slow device is heeded there;
// a window stopped half-way holds nothing, and is read again whole.
TEST(FileStream, PausesBetweenTheReadsOfAWindowAndStopsThere) {
  const Bytes data = Counting(1 << 20);
  test::MemoryFile file(data);
  TFileStream input(file.Path(), 1 << 20, iaRead);
  int pauses = 0;
  int stopAt = 3;
  // The function returns whether to go on; the third call returns false, and the view is given up
  // with TReadAbandoned.
  input.BetweenReads([&] { return ++pauses != stopAt; });
  EXPECT_THROW(input.View(0, 1), TReadAbandoned);
  EXPECT_EQ(pauses, 3);
  EXPECT_FALSE(input.Holds(0, 1)) << "nothing is held of a window stopped half-way";

  pauses = 0;
  // The count never equals -1, so nothing stops this round.
  stopAt = -1;
  const std::span<const std::uint8_t> view = input.View(0, 1);
  // Eight pieces have seven gaps between them; there is no pause before the first or after the
  // last.
  EXPECT_EQ(pauses, 7) << "1 MiB in pieces of 128 KiB";
  // One byte was asked for, but the view reaches to the end of the window, here the whole file.
  EXPECT_EQ(Bytes(view.begin(), view.end()), data);
  input.BetweenReads({});
  Bytes got(300000);
  EXPECT_EQ(input.ReadAt(100, got.data(), got.size()), got.size());
  EXPECT_EQ(pauses, 7) << "no pause once none is asked for";
}

// Mapped, the system copies: a short range written from a mapped window, a
// long one by the kernel; read, the bytes pass through a buffer.
TEST(FileStream, CopiesARangeEitherWay) {
  const Bytes data = Counting(10 << 20);
  test::MemoryFile file(data);
  test::TempFolder folder;
  const struct {
    const char* Name;
    std::int64_t Start;
    std::int64_t Size;
  } ranges[] = {{"short", 1234, 500000}, {"long", 4321, (9 << 20) + 5}};
  for (const AccessCase& c : AccessCases) {
    TFileStream input(file.Path(), c.WindowSize, c.Access);
    std::vector<std::uint8_t> buffer;
    for (const auto& range : ranges) {
      SCOPED_TRACE(std::string(c.Name) + ", " + range.Name);
      const std::string name = folder / (std::string(c.Name) + "-" + range.Name + ".ogg");
      std::vector<std::int64_t> chunks;
      {
        // The inner block ends the output's life before the file is read back.
        platform::TOutputFile output(name);
        input.CopyRange(range.Start, range.Size, output, buffer,
                        [&](std::int64_t Copied) { chunks.push_back(Copied); });
        output.Commit();
      }
      EXPECT_EQ(test::ReadFile(name), Bytes(data.begin() + range.Start, data.begin() + range.Start + range.Size));
      std::vector<std::int64_t> mebibytes;
      // Progress is told at each full MiB and at the end: the short range gives only 500000, the
      // long one 1 to 9 MiB and then its size.
      for (std::int64_t at = 1 << 20; at < range.Size; at += 1 << 20) mebibytes.push_back(at);
      mebibytes.push_back(range.Size);
      EXPECT_EQ(chunks, mebibytes);
    }

    // Only 10 bytes are left from this start. The two sizes try the short and the long way of
    // copying; both must throw, and the output, never committed, must leave no short.ogg.
    for (const std::int64_t size : {std::int64_t{20}, std::int64_t{9} << 20}) {
      platform::TOutputFile output(folder / "short.ogg");
      EXPECT_THROW(input.CopyRange((10 << 20) - 10, size, output, buffer, [](std::int64_t) {}), EReadError);
    }
    EXPECT_FALSE(std::filesystem::exists(test::FsPath(folder / "short.ogg")));
  }
  EXPECT_EQ(folder.Names(), (std::vector<std::string>{"mapped-long.ogg", "mapped-short.ogg", "read-long.ogg",
                                                      "read-short.ogg"}))
      << "no temporary file is left";
}

// A folder must fail on opening, not at the first read, with the path and the system's text in the
// message.
TEST(FileStream, AFolderOrAMissingFileCannotBeOpened) {
  test::TempFolder folder;
  try {
    TFileStream input(folder.Path());
    ADD_FAILURE() << "a folder was opened";
  } catch (const EFOpenError& error) {
    EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + folder.Path() + "\". " +
                                             platform::SystemErrorText(test::FolderOpenedCode));
  }
  EXPECT_THROW(TFileStream(folder / "missing"), EFOpenError);
}

}  // namespace
}  // namespace quillfen
