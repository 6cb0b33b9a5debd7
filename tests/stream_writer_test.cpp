// The streams of an input read once, written while the search walks them
// and named once it ends: the same files, names and listing as a run over a
// file of the same bytes.
#include "carving/extraction/stream_writer.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "carving/extraction/extraction.h"
#include "carving/platform/path_text.h"
#include "carving/search/search.h"
#include "tests/support/memory_file.h"
#include "tests/support/memory_source.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/pipe_feeder.h"
#include "tests/support/recording_progress.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::Junk;
using test::OggStream;

// Streams of real sound, a long one, and one the input's end cuts inside a
// page.
Bytes MixedInput() {
  const Bytes cut = OggStream(40, 0x33);
  return Join({Junk(100), test::ReadFile(QUILLFEN_SOUNDS_DIR "/bell.oga"), Junk(30), OggStream(900, 0x31), Junk(7),
               Bytes(cut.begin(), cut.end() - 150)});
}

// Every file in Folder, by name, with its bytes.
std::map<std::string, Bytes> FilesIn(const std::string& Folder) {
  std::map<std::string, Bytes> files;
  for (const auto& entry : std::filesystem::directory_iterator(PathFromText(Folder))) {
    files[TextFromPath(entry.path().filename())] = test::ReadFile(TextFromPath(entry.path()));
  }
  return files;
}

// The listing with the folder taken out of each path.
std::vector<std::string> Relative(std::vector<std::string> Streams, const std::string& Folder) {
  for (std::string& line : Streams) {
    const std::size_t at = line.find(Folder);
    if (at != std::string::npos) line.erase(at, Folder.size());
  }
  return Streams;
}

TEST(StreamWriter, APipeGivesTheFilesAndListingOfAFileOfTheSameBytes) {
  const test::TempFolder work;
  const Bytes input = MixedInput();
  const test::MemoryFile file(input);
  std::filesystem::create_directory(PathFromText(work / "file"));
  std::filesystem::create_directory(PathFromText(work / "piped"));
  TScanOptions options;
  options.DescribeStreams = true;
  options.NamesByContent = true;
  test::RecordingProgress fromFile;
  EXPECT_EQ(test::ScanError(file.Path(), work / "file", fromFile, options), "");
  options.ReadOnceInputs = true;
  test::PipeFeeder feeder(work.Path(), input);
  test::RecordingProgress fromPipe;
  EXPECT_EQ(test::ScanError(feeder.Path(), work / "piped", fromPipe, options), "");

  ASSERT_EQ(fromFile.Streams.size(), 3u);
  EXPECT_EQ(Relative(fromPipe.Streams, work / "piped"), Relative(fromFile.Streams, work / "file"));
  EXPECT_EQ(FilesIn(work / "piped"), FilesIn(work / "file"));
}

// However many streams wait in files held open, and however many in the
// scratch file, each comes out whole under its name.
TEST(StreamWriter, StreamsWaitInHeldFilesOrInTheScratchFileAlike) {
  const Bytes input = MixedInput();
  const test::TempFolder expected;
  {
    const test::MemoryFile file(input);
    TFileStream stream(file.Path());
    TFoundStreamList found;
    TSilentProgress progress;
    SearchStreams(stream, found, progress);
    ExtractStreams(stream, found, expected.Path() + test::PathSeparator, progress);
  }
  ASSERT_EQ(FilesIn(expected.Path()).size(), 3u);
  for (const std::size_t heldAtMost : {std::size_t{0}, std::size_t{1}, std::size_t{100}}) {
    SCOPED_TRACE(heldAtMost);
    const test::TempFolder out;
    {
      // (On Windows the scratch file keeps a hidden name until it is closed.)
      const std::string folder = out.Path() + test::PathSeparator;
      TStreamWriter writer(folder, {}, nullptr, heldAtMost);
      TFileStream stream(std::make_unique<TStreamWindow>(std::make_unique<test::MemorySource>(input, 5), writer,
                                                         nullptr, TStreamWindow::SmallestWindowSize));
      TFoundStreamList found;
      TSilentProgress progress;
      SearchStreams(stream, found, progress);
      writer.DropUnended();
      stream.StopReading();
      ExtractStreams(stream, found, folder, progress, {}, &writer);
    }
    EXPECT_EQ(FilesIn(out.Path()), FilesIn(expected.Path()));
  }
}

}  // namespace
}  // namespace quillfen
