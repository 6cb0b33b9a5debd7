// A whole run over the fuzzer's bytes, held in memory, into a folder in
// memory where the system has one. Whatever the bytes, the run must end in
// soDone and leave exactly the streams the model finds, each an exact slice
// of the input under its padded number, no temporary file, and the input as
// it was. Where the run rejoins fragments and does join some, each file
// must hold exactly its pieces, the streams in order and no byte of the
// input in two of them. Each stream's description, built from the pages
// the run's walks took, must be that of its bytes taken page by page.
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "carving/core/errors.h"
#include "carving/extraction/extraction.h"
#include "carving/run.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/engine_search.h"
#include "tests/support/memory_file.h"
#include "tests/support/page_description.h"
#include "tests/support/reference_model.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace quillfen;

struct Written {
  std::int32_t Number;
  std::int64_t Start;
  std::int64_t Size;
  std::string FileName;
  bool operator==(const Written&) const = default;
};

class WatchingProgress : public TSilentProgress {
 public:
  void SetBusy(bool NewBusy) override { Busy = NewBusy; }
  void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                  const TStreamContent* Content) override {
    Streams.push_back({Number, Start, Size, FileName});
    Pieces.push_back(Content != nullptr ? Content->Pieces : TStreamPieces{});
    Contents.push_back(Content != nullptr ? *Content : TStreamContent{});
  }
  bool Busy = false;
  std::vector<Written> Streams;
  std::vector<TStreamPieces> Pieces;
  std::vector<TStreamContent> Contents;
};

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "run_scan_fuzzer: %s\n", What.c_str());
  std::abort();
}

// A folder on a memory file system, so that the fuzzer's speed is not the disk's.
const std::string& OutputFolder() {
  static test::TempFolder folder(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
  return folder.Path();
}

// The checks below use the system's calls, not streams and directory
// iterators: these allocate buffers that the sanitizer makes costly, and the
// checks would otherwise take more of each run than the run itself.

// The number of entries in the output folder besides "." and "..", read
// straight from the system: opendir() would allocate a buffer at every run.
std::size_t CountOutputFiles() {
  const int folder = open(OutputFolder().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) Fail("cannot list the output folder");
  alignas(dirent64) static char records[16384];
  std::size_t count = 0;
  for (ssize_t n; (n = getdents64(folder, records, sizeof records)) > 0;) {
    for (ssize_t at = 0; at < n;) {
      const auto* entry = reinterpret_cast<const dirent64*>(records + at);
      if (std::strcmp(entry->d_name, ".") != 0 && std::strcmp(entry->d_name, "..") != 0) ++count;
      at += entry->d_reclen;
    }
  }
  close(folder);
  return count;
}

// Whether the file at Path holds exactly the Size bytes at Expected. One
// read asks for a byte more than expected: a regular file that gives fewer
// bytes than asked has ended, so a longer file shows in that byte.
bool HoldsExactly(const std::string& Path, const std::uint8_t* Expected, std::size_t Size) {
  const int file = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return false;
  static std::vector<std::uint8_t> buffer;
  buffer.resize(Size + 1);
  const ssize_t held = pread(file, buffer.data(), buffer.size(), 0);
  close(file);
  return held == static_cast<ssize_t>(Size) && (Size == 0 || std::memcmp(buffer.data(), Expected, Size) == 0);
}

// The file Path holds exactly Pieces of Input, in order.
bool HoldsPieces(const std::string& Path, const test::Bytes& Input, const TStreamPieces& Pieces) {
  test::Bytes expected;
  for (const TStreamPiece& piece : Pieces) {
    if (piece.IsZeroRun()) {
      expected.insert(expected.end(), static_cast<std::size_t>(piece.Size), 0);
    } else {
      expected.insert(expected.end(), Input.begin() + piece.Start, Input.begin() + piece.Start + piece.Size);
    }
  }
  return HoldsExactly(Path, expected.data(), expected.size());
}

// The bytes Pieces of Input hold, in order.
test::Bytes BytesOf(const test::Bytes& Input, const TStreamPieces& Pieces) {
  test::Bytes bytes;
  for (const TStreamPiece& piece : Pieces) {
    if (piece.IsZeroRun()) {
      bytes.insert(bytes.end(), static_cast<std::size_t>(piece.Size), 0);
    } else {
      bytes.insert(bytes.end(), Input.begin() + piece.Start, Input.begin() + piece.Start + piece.Size);
    }
  }
  return bytes;
}

void CheckDescriptions(const WatchingProgress& Progress, const test::Bytes& Input) {
  for (std::size_t i = 0; i < Progress.Streams.size(); ++i) {
    TStreamContent content = Progress.Contents[i];
    if (content.Pieces.empty()) Fail("a stream was not described");
    const test::Bytes bytes = BytesOf(Input, content.Pieces);
    content.Pieces.clear();
    // The part a stream continues is no fact of its bytes: it must name a
    // stream written before it, by that stream's number and file name.
    if (content.Continues) {
      const TEarlierPart& earlier = *content.Continues;
      if (earlier.Number < 1 || static_cast<std::size_t>(earlier.Number) > i) Fail("a part continues no earlier stream");
      const std::string& name = Progress.Streams[static_cast<std::size_t>(earlier.Number) - 1].FileName;
      const std::size_t own = earlier.FileName.size();
      if (own == 0 || name.size() < own || name.compare(name.size() - own, own, earlier.FileName) != 0) {
        Fail("a part names its earlier part's file wrongly");
      }
      content.Continues.reset();
    }
    if (content != test::DescribePages(bytes)) Fail(Progress.Streams[i].FileName + " is described wrongly");
  }
}

void CheckRejoined(const WatchingProgress& Progress, const test::Bytes& Input, const test::ModelResult& Model,
                   const std::string& OutputDir) {
  std::vector<test::CarvedStream> streams;
  const int width = static_cast<int>(std::to_string(Progress.Streams.size()).size());
  for (std::size_t i = 0; i < Progress.Streams.size(); ++i) {
    const Written& written = Progress.Streams[i];
    const TStreamPieces& pieces = Progress.Pieces[i];
    if (written.Number != static_cast<std::int32_t>(i + 1) ||
        written.FileName != OutputFileName(OutputDir, written.Number, width)) {
      Fail("a rejoined run's files are misnumbered");
    }
    if (pieces.empty() || written.Start != pieces.front().Start) Fail("a stream's start is not its first piece's");
    std::int64_t size = 0;
    for (const TStreamPiece& piece : pieces) size += piece.Size;
    if (written.Size != size) Fail("a stream's size is not its pieces'");
    if (!HoldsPieces(written.FileName, Input, pieces)) Fail(written.FileName + " does not hold its pieces");
    streams.push_back({pieces, {}, {}});
  }
  const std::string problem = test::RejoinedStreamsProblem(streams, Model, Input.size());
  if (!problem.empty()) Fail("rejoined streams: " + problem);
  if (CountOutputFiles() != streams.size()) Fail("the folder holds other files");
  for (const Written& stream : Progress.Streams) unlink(stream.FileName.c_str());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const test::FuzzInput fuzz = test::SplitFuzzInput(Data, Size, /*TinyWindows=*/false);
  const test::Bytes& bytes = fuzz.Data;
  const std::string outputDir = OutputFolder() + "/";

  // What the run must leave: the model's streams, all of them.
  const test::ModelResult model = test::ModelSearch(bytes);
  const int width = static_cast<int>(std::to_string(model.Streams.size()).size());
  std::vector<Written> expected;
  for (const auto& [start, size] : model.Streams) {
    const auto number = static_cast<std::int32_t>(expected.size() + 1);
    expected.push_back({number, start, size, OutputFileName(outputDir, number, width)});
  }

  static test::MemoryFile input;  // one for every run: making a file costs more than filling one
  input.Hold(bytes);
  WatchingProgress progress;
  TScanOptions options;
  options.WindowSize = fuzz.WindowSize;
  options.Access = fuzz.Access;
  options.Rejoin = fuzz.Rejoin;
  options.DescribeStreams = true;
  // The model knows the input's own bytes: what compressed data holds is
  // unpack_fuzzer's.
  options.Unpack = false;
  try {
    if (RunScan(input.Path(), OutputFolder(), progress, options) != soDone) Fail("the path checks failed");
  } catch (const std::exception& error) {
    Fail(std::string("unexpected error: ") + error.what());
  }

  if (progress.Busy) Fail("the host was left busy");
  if (!HoldsExactly(input.Path(), bytes.data(), bytes.size())) Fail("the input was changed");
  CheckDescriptions(progress, bytes);
  const bool joined = std::any_of(progress.Pieces.begin(), progress.Pieces.end(),
                                  [](const TStreamPieces& Pieces) { return Pieces.size() > 1; });
  if (joined) {
    CheckRejoined(progress, bytes, model, outputDir);
    return 0;
  }
  if (progress.Streams != expected) {
    Fail("written streams differ from the model: " + std::to_string(progress.Streams.size()) + " written, " +
         std::to_string(expected.size()) + " expected");
  }
  const std::size_t files = CountOutputFiles();
  if (files != expected.size()) Fail("the folder holds " + std::to_string(files) + " files");
  for (const Written& stream : expected) {
    const auto size = static_cast<std::size_t>(stream.Size);
    if (!HoldsExactly(stream.FileName, bytes.data() + stream.Start, size)) {
      Fail(stream.FileName + " is missing or no exact slice of the input");
    }
  }
  if (!HoldsExactly(input.Path(), bytes.data(), bytes.size())) Fail("the input was changed");

  for (const Written& stream : expected) unlink(stream.FileName.c_str());
  return 0;
}
