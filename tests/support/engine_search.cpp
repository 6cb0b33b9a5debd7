#include "tests/support/engine_search.h"

#include "carving/search/found_streams.h"
#include "carving/search/search.h"
#include "tests/support/memory_file.h"

namespace quillfen::test {

ModelResult EngineSearch(const Bytes& Input, std::size_t WindowSize, TInputAccess Access) {
  const MemoryFile file(Input);
  return EngineSearchFile(file.Path(), WindowSize, Access);
}

ModelResult EngineSearchFile(const std::string& Path, std::size_t WindowSize, TInputAccess Access) {
  TFileStream stream(Path, WindowSize, Access);
  TFoundStreamList found;
  TSilentProgress progress;
  SearchStreams(stream, found, progress);
  ModelResult result;
  for (const TFoundStream* record = found.FoundHead; record != nullptr; record = record->Next) {
    result.Streams.emplace_back(record->Start, record->Size);
  }
  // A count that disagrees with the list must not pass for a match.
  if (static_cast<std::size_t>(found.FoundCount) != result.Streams.size()) result.Streams.emplace_back(-1, -1);
  return result;
}

}  // namespace quillfen::test
