// A whole run over the fuzzer's bytes, held in memory, into a folder in
// memory where the system has one. Whatever the bytes, the run must end in
// soDone and leave exactly the streams the model finds, each an exact slice
// of the input under its padded number, no temporary file, and the input as
// it was.
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "errors.h"
#include "extraction.h"
#include "fuzz_input.h"
#include "run.h"
#include "support/memory_file.h"
#include "support/reference_model.h"
#include "support/temp_folder.h"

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
                  const TStreamContent*) override {
    Streams.push_back({Number, Start, Size, FileName});
  }
  bool Busy = false;
  std::vector<Written> Streams;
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

void EmptyOutputFolder() {
  for (const auto& entry : std::filesystem::directory_iterator(OutputFolder())) std::filesystem::remove(entry.path());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  const test::FuzzInput fuzz = test::SplitFuzzInput(Data, Size);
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
  try {
    if (RunScan(input.Path(), OutputFolder(), progress, options) != soDone) Fail("the path checks failed");
  } catch (const std::exception& error) {
    Fail(std::string("unexpected error: ") + error.what());
  }

  if (progress.Busy) Fail("the host was left busy");
  if (progress.Streams != expected) {
    Fail("written streams differ from the model: " + std::to_string(progress.Streams.size()) + " written, " +
         std::to_string(expected.size()) + " expected");
  }
  std::set<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(OutputFolder())) names.insert(entry.path().string());
  if (names.size() != expected.size()) Fail("the folder holds " + std::to_string(names.size()) + " files");
  for (const Written& stream : expected) {
    if (!names.count(stream.FileName)) Fail("missing " + stream.FileName);
    const test::Bytes slice(bytes.begin() + stream.Start, bytes.begin() + stream.Start + stream.Size);
    if (test::ReadFile(stream.FileName) != slice) Fail(stream.FileName + " is no exact slice of the input");
  }
  if (test::ReadFile(input.Path()) != bytes) Fail("the input was changed");

  EmptyOutputFolder();
  return 0;
}
