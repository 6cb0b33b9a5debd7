// The search and the page walk against the model of what a stream is: every
// stream's start and size, and their count; then the rejoining of the same
// input, which must keep the streams in order and each byte in one stream.
#include <cstdio>
#include <cstdlib>

#include "tests/fuzz/fuzz_input.h"
#include "tests/support/engine_search.h"
#include "tests/support/memory_file.h"
#include "tests/support/reference_model.h"

namespace {

void Print(const char* Who, const quillfen::test::ModelResult& Result) {
  std::fprintf(stderr, "%s: %zu streams\n", Who, Result.Streams.size());
  for (const auto& [start, size] : Result.Streams) std::fprintf(stderr, "  %lld +%lld\n", (long long)start, (long long)size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace quillfen::test;
  const FuzzInput input = SplitFuzzInput(Data, Size, /*TinyWindows=*/true);
  const ModelResult expected = ModelSearch(input.Data);
  static MemoryFile file;  // one for every run: making a file costs more than filling one
  file.Hold(input.Data);
  const ModelResult actual = EngineSearchFile(file.Path(), input.WindowSize, input.Access);
  if (actual.Streams != expected.Streams) {
    std::fprintf(stderr, "engine and model differ, window %zu%s, input %zu bytes\n", input.WindowSize,
                 input.Access == quillfen::iaRead ? " read" : " mapped", input.Data.size());
    Print("model", expected);
    Print("engine", actual);
    std::abort();
  }
  const std::string problem =
      RejoinedStreamsProblem(CarveFile(file.Path(), input.Data, input.WindowSize, input.Access), expected,
                             input.Data.size());
  if (!problem.empty()) {
    std::fprintf(stderr, "rejoining: %s\n", problem.c_str());
    std::abort();
  }
  return 0;
}
