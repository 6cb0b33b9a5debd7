// What the engine does on Windows alone: file names in any script, the input
// held without sharing, paths written with "\".
#include <windows.h>
#undef Yield  // the system's empty macro would erase TScanProgress::Yield

#include <gtest/gtest.h>

#include <filesystem>

#include "carving/core/errors.h"
#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"
#include "carving/platform/wide_text.h"
#include "carving/run.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::OggStream;

// GoogleTest builds a new fixture for each test, so neither files nor recorded progress carry over
// from one test to the next.
class WindowsPlatform : public ::testing::Test {
 protected:
  test::TempFolder Folder;
  test::RecordingProgress Progress;
};

TEST_F(WindowsPlatform, InputAndOutputFolderNamedInAnyScript) {
  const Bytes first = OggStream(2);
  const Bytes second = OggStream(1, 0x44);
  const std::string input = Folder / "входной файл ☃.bin";
  const std::string output = Folder / "Ogg-данные-音声";
  test::WriteFile(input, Join({Junk(10), first, Junk(5), second}));
  std::filesystem::create_directory(test::FsPath(output));

  // The folder is given once without and once with its closing backslash, and both must lead to
  // the same output paths. The second pass also finds the first pass's files already in place.
  for (const std::string& outputText : {output, output + "\\"}) {
    SCOPED_TRACE(outputText);
    // Without a new recorder the streams of the first pass would still be listed in the second.
    Progress = test::RecordingProgress();
    EXPECT_EQ(test::ScanError(input, outputText, Progress), "");
    // Each entry holds number, offset, size and path. Ten junk bytes put the first stream at 10;
    // five more after it put the second at 10 + first.size() + 5, hence the 15.
    EXPECT_EQ(Progress.Streams, (std::vector<std::string>{
                                    "1 10 " + std::to_string(first.size()) + " " + output + "\\1.ogg",
                                    "2 " + std::to_string(15 + first.size()) + " " + std::to_string(second.size()) +
                                        " " + output + "\\2.ogg",
                                }));
    EXPECT_EQ(test::ReadFile(output + "\\1.ogg"), first);
    EXPECT_EQ(test::ReadFile(output + "\\2.ogg"), second);
  }
}

TEST_F(WindowsPlatform, TheInputIsHeldWithoutSharingForTheWholeRun) {
  const std::string input = Folder / "input.bin";
  test::WriteFile(input, Join({OggStream(1), Junk(100), OggStream(1, 1)}));
  int refused = 0;
  Progress.OnYield = [&] {
    // The probe only reads and itself shares reading and writing, so a refusal comes from how the
    // run holds the file.
    const HANDLE other = CreateFileW(platform::Widen(input).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                     nullptr, OPEN_EXISTING, 0, nullptr);
    // Only a sharing violation counts; a missing file or denied access would leave refused short
    // of Yields.
    if (other == INVALID_HANDLE_VALUE && GetLastError() == ERROR_SHARING_VIOLATION) ++refused;
    if (other != INVALID_HANDLE_VALUE) CloseHandle(other);
  };
  EXPECT_EQ(test::ScanError(input, Folder.Path(), Progress), "");
  // Rules out a run that never yielded, where the comparison below would hold as 0 == 0.
  EXPECT_GT(refused, 0);
  EXPECT_EQ(refused, Progress.Yields) << "nobody else may read the input while the run holds it";
}

TEST_F(WindowsPlatform, AnOutputNameLeadingToTheInputFailsWithTheSharingViolation) {
  EXPECT_EQ(platform::InputInUseCode(), ERROR_SHARING_VIOLATION);
  // The system's own text, as FormatMessage has it, without its full stop.
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the system allocates the text and stores its address in text, hence the
  // cast and the LocalFree below.
  const DWORD length = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
      ERROR_SHARING_VIOLATION, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  ASSERT_GT(length, 0u);
  std::string expected = platform::Narrow(std::wstring_view(text, length));
  LocalFree(text);
  while (!expected.empty() && std::string_view(" \r\n.").find(expected.back()) != std::string_view::npos)
    expected.pop_back();

  const Bytes data = Join({OggStream(1), OggStream(1, 1)});
  // The input bears the name that the first stream's output would get in the same folder.
  const std::string input = Folder / "1.ogg";
  test::WriteFile(input, data);
  EXPECT_EQ(test::ScanError(input, Folder.Path(), Progress), "Cannot create file \"" + input + "\". " + expected);
  EXPECT_EQ(test::ReadFile(input), data);
  EXPECT_EQ(Folder.Names(), std::vector<std::string>{"1.ogg"}) << "no temporary file is left";
}

TEST_F(WindowsPlatform, PathsAreWrittenWithBackslashes) {
  const std::string programFolder = platform::ProgramFolder();
  ASSERT_FALSE(programFolder.empty());
  EXPECT_EQ(programFolder.back(), '\\');
  EXPECT_TRUE(platform::IsExistingFolder(programFolder));

  // The current folder belongs to the whole process, so it is put back for later tests.
  const std::filesystem::path previous = std::filesystem::current_path();
  std::filesystem::current_path(test::FsPath(Folder.Path()));
  EXPECT_EQ(platform::FullPath("a/b\\c.bin"), Folder / "a/b/c.bin");
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace quillfen
