// The search and the page walk against the byte-by-byte model: every stream's
// start and size, their count, and whether a read error ends the search.
// Where it ends follows from the rest: the failing walk starts at the first
// capture pattern after the last stream both agree on.
#include <cstdio>
#include <cstdlib>

#include "fuzz_input.h"
#include "support/engine_search.h"
#include "support/reference_model.h"

namespace {

void Print(const char* Who, const quillfen::test::ModelResult& Result) {
  std::fprintf(stderr, "%s: %zu streams%s\n", Who, Result.Streams.size(), Result.ReadError ? ", read error" : "");
  for (const auto& [start, size] : Result.Streams) std::fprintf(stderr, "  %lld +%lld\n", (long long)start, (long long)size);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* Data, std::size_t Size) {
  using namespace quillfen::test;
  const FuzzInput input = SplitFuzzInput(Data, Size);
  const ModelResult expected = ModelSearch(input.Data);
  const ModelResult actual = EngineSearch(input.Data, input.BlockSize);
  if (actual.Streams != expected.Streams || actual.ReadError != expected.ReadError) {
    std::fprintf(stderr, "engine and model differ, block size %zu, input %zu bytes\n", input.BlockSize,
                 input.Data.size());
    Print("model", expected);
    Print("engine", actual);
    std::abort();
  }
  return 0;
}
