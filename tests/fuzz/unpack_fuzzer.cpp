// A whole run that unpacks compressed data, over the fuzzer's bytes: every
// container reader and decoder is met with whatever bytes the fuzzer makes
// of zip entries, gzip members and zlib, xz, bzip2 and Zstandard streams.
// Whatever the bytes, the run must end in soDone, write each stream it
// tells of (one of the input's own bytes as exactly its pieces), leave no
// other file, and leave the input as it was.
#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "carving/format/stream_content.h"
#include "carving/run.h"
#include "tests/fuzz/fuzz_input.h"
#include "tests/support/memory_file.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace quillfen;

struct Told {
  std::int64_t Size;
  std::string FileName;
  TStreamPieces Pieces;  // of the input's own bytes; none for a stream inside compressed data
};

class WatchingProgress : public TSilentProgress {
 public:
  void SetBusy(bool NewBusy) override { Busy = NewBusy; }
  void ShowStream(std::int32_t, std::int64_t Start, std::int64_t Size, const std::string& FileName,
                  const TStreamContent* Content) override {
    (void)Start;
    const bool inside = Content == nullptr || !Content->Inside.empty();
    Streams.push_back({Size, FileName, inside ? TStreamPieces{} : Content->Pieces});
  }
  bool Busy = false;
  std::vector<Told> Streams;
};

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "unpack_fuzzer: %s\n", What.c_str());
  std::abort();
}

const std::string& OutputFolder() {
  static test::TempFolder folder(std::filesystem::is_directory("/dev/shm") ? "/dev/shm" : "");
  return folder.Path();
}

// The bytes of Pieces of Input, in order; none where a piece lies outside.
test::Bytes PiecesOf(const test::Bytes& Input, const TStreamPieces& Pieces) {
  test::Bytes bytes;
  for (const TStreamPiece& piece : Pieces) {
    if (piece.IsZeroRun()) {
      bytes.insert(bytes.end(), static_cast<std::size_t>(piece.Size), 0);
    } else if (piece.Start + piece.Size <= static_cast<std::int64_t>(Input.size())) {
      bytes.insert(bytes.end(), Input.begin() + piece.Start, Input.begin() + piece.Start + piece.Size);
    } else {
      return {};
    }
  }
  return bytes;
}

// The file's bytes, or none where it cannot be read.
test::Bytes Held(const std::string& Path) {
  test::Bytes bytes;
  const int file = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
  if (file < 0) return bytes;
  std::uint8_t buffer[65536];
  for (ssize_t got; (got = read(file, buffer, sizeof buffer)) > 0;) bytes.insert(bytes.end(), buffer, buffer + got);
  close(file);
  return bytes;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const test::FuzzInput fuzz = test::SplitFuzzInput(Data, Size, /*TinyWindows=*/false);
  const test::Bytes& bytes = fuzz.Data;
  static test::MemoryFile input;
  input.Hold(bytes);
  WatchingProgress progress;
  TScanOptions options;
  options.Access = fuzz.Access;
  options.Rejoin = fuzz.Rejoin;
  options.DescribeStreams = true;
  // A bomb the fuzzer makes stops soon.
  options.MaxUnpacked = std::int64_t{1} << 20;
  try {
    if (RunScan(input.Path(), OutputFolder(), progress, options) != soDone) Fail("the path checks failed");
  } catch (const std::exception& error) {
    Fail(std::string("unexpected error: ") + error.what());
  }
  if (progress.Busy) Fail("the host was left busy");
  if (Held(input.Path()) != bytes) Fail("the input was changed");
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(OutputFolder())) {
    (void)entry;
    ++files;
  }
  if (files != progress.Streams.size()) Fail("the folder holds " + std::to_string(files) + " files");
  for (const Told& stream : progress.Streams) {
    const test::Bytes written = Held(stream.FileName);
    if (static_cast<std::int64_t>(written.size()) != stream.Size || written.empty()) {
      Fail(stream.FileName + " is not the stream told of");
    }
    if (!stream.Pieces.empty() && written != PiecesOf(bytes, stream.Pieces)) {
      Fail(stream.FileName + " does not hold exactly its pieces of the input");
    }
    if (std::memcmp(written.data(), "OggS", written.size() < 4 ? written.size() : 4) != 0) {
      Fail(stream.FileName + " does not begin with a page");
    }
    unlink(stream.FileName.c_str());
  }
  return 0;
}
