#include "support/engine_search.h"

#include <stdexcept>

#include "found_streams.h"
#include "piece_records.h"
#include "reassembly.h"
#include "search.h"
#include "support/memory_file.h"

namespace quillfen::test {

ModelResult EngineSearch(const Bytes& Input, std::size_t WindowSize, TInputAccess Access) {
  const MemoryFile file(Input);
  return EngineSearchFile(file.Path(), WindowSize, Access);
}

ModelResult EngineSearchFile(const std::string& Path, std::size_t WindowSize, TInputAccess Access) {
  TFileStream stream(Path, WindowSize, Access);
  TFoundStreamList found;
  TSilentProgress progress;
  // What the search keeps for the rejoining must leave what it finds alone.
  TPieceRecords records;
  SearchStreams(stream, found, progress, &records);
  ModelResult result;
  for (const TFoundStream* record = found.FoundHead; record != nullptr; record = record->Next) {
    result.Streams.emplace_back(record->Start, record->Size);
  }
  // A count that disagrees with the list must not pass for a match.
  if (static_cast<std::size_t>(found.FoundCount) != result.Streams.size()) result.Streams.emplace_back(-1, -1);
  return result;
}

std::vector<CarvedStream> Carve(const Bytes& Input, bool Rejoin) {
  const MemoryFile file(Input);
  TFileStream stream(file.Path());
  TFoundStreamList found;
  TPieceRecords records;
  TSilentProgress progress;
  SearchStreams(stream, found, progress, Rejoin ? &records : nullptr);
  if (Rejoin) {
    TYieldPacer pacer(progress, stream.Size(), true);
    RejoinStreams(stream, found, records, pacer);
  }
  std::vector<CarvedStream> carved;
  for (const TFoundStream* record = found.FoundHead; record != nullptr; record = record->Next) {
    CarvedStream c{found.PiecesOf(*record), {}};
    for (const TStreamPiece& piece : c.Pieces) {
      if (piece.IsZeroRun()) {
        c.Data.insert(c.Data.end(), static_cast<std::size_t>(piece.Size), 0);
      } else {
        c.Data.insert(c.Data.end(), Input.begin() + piece.Start, Input.begin() + piece.Start + piece.Size);
      }
    }
    carved.push_back(std::move(c));
  }
  if (static_cast<std::size_t>(found.FoundCount) != carved.size()) throw std::logic_error("count and list differ");
  return carved;
}

}  // namespace quillfen::test
