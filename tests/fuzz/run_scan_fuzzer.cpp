// A whole run over the fuzzer's bytes into a temporary folder. Whatever the
// bytes, the run must end in soDone or "Stream read error", leave exactly
// the streams the model finds before any cut-off, each an exact slice of the
// input under its padded number, no temporary file, and the input as it was.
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
  void ShowStream(std::int32_t Number, std::int64_t Start, std::int64_t Size, const std::string& FileName) override {
    Streams.push_back({Number, Start, Size, FileName});
  }
  bool Busy = false;
  std::vector<Written> Streams;
};

[[noreturn]] void Fail(const std::string& What) {
  std::fprintf(stderr, "run_scan_fuzzer: %s\n", What.c_str());
  std::abort();
}

const std::string& OutputFolder() {
  static test::TempFolder folder;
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

  // What the run must leave: the model's streams up to the first one whose
  // extent reaches past the input's end, and a read error when the search
  // was cut off or such a stream exists.
  const test::ModelResult model = test::ModelSearch(bytes);
  const int width = static_cast<int>(std::to_string(model.Streams.size()).size());
  std::vector<Written> expected;
  for (const auto& [start, size] : model.Streams) {
    if (start + size > static_cast<std::int64_t>(bytes.size())) break;
    const auto number = static_cast<std::int32_t>(expected.size() + 1);
    expected.push_back({number, start, size, OutputFileName(outputDir, number, width)});
  }
  const bool readErrorExpected = model.ReadError || expected.size() < model.Streams.size();

  test::MemoryFile input(bytes);
  WatchingProgress progress;
  TScanOptions options;
  options.BlockSize = fuzz.BlockSize;
  bool readError = false;
  try {
    if (RunScan(input.Path(), OutputFolder(), progress, options) != soDone) Fail("the path checks failed");
  } catch (const EReadError&) {
    readError = true;
  } catch (const std::exception& error) {
    Fail(std::string("unexpected error: ") + error.what());
  }

  if (readError != readErrorExpected) Fail(readError ? "unexpected read error" : "missing read error");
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
