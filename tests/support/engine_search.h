// Runs the engine's search over bytes and reports it the way the reference
// model does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "carving/input/file_stream.h"
#include "carving/search/found_streams.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/reference_model.h"

namespace quillfen::test {

// Throws what the search throws.
ModelResult EngineSearch(const Bytes& Input, std::size_t WindowSize, TInputAccess Access = iaMapped);
// The same over the file Path.
ModelResult EngineSearchFile(const std::string& Path, std::size_t WindowSize, TInputAccess Access = iaMapped);

// A stream as the engine's search and rejoining made it: its pieces, the
// bytes they hold, and what its description tells.
struct CarvedStream {
  TStreamPieces Pieces;
  Bytes Data;
  TStreamContent Content;
};

// Searches Input (rejoining fragmented streams unless Rejoin is off) and
// returns every stream found, in order.
std::vector<CarvedStream> Carve(const Bytes& Input, bool Rejoin = true);
// The same over the file Path, which holds Input.
std::vector<CarvedStream> CarveFile(const std::string& Path, const Bytes& Input, std::size_t WindowSize,
                                    TInputAccess Access, bool Rejoin = true);

// What any rejoining must leave, whatever the input: the streams ordered
// by their first bytes, each piece inside the input, and no byte of a
// stream the search found (Found, as ModelSearch gives them) in two of
// them. (Bytes between found streams may be: one rest of a cut page can
// complete two copies of it.) Returns what is wrong, or "".
std::string RejoinedStreamsProblem(const std::vector<CarvedStream>& Streams, const ModelResult& Found,
                                   std::size_t InputSize);

// Where a stream's description is not that of its bytes taken page by page
// (page_description.h), or does not carry its pieces: what is wrong, or "".
std::string DescriptionProblem(const std::vector<CarvedStream>& Streams);

struct ReadOnceSearch {
  ModelResult Found;
  // What the window's drain took, stream by stream: (start, bytes), or
  // (-1, what came) for bytes that came out of order or a wrong end.
  std::vector<std::pair<std::int64_t, Bytes>> Drained;
  // How many times the drain was handed bytes, and the most at once.
  int Handed = 0;
  std::size_t LargestTake = 0;
  // The input's size as the window knew it at the search's end; -1 unknown.
  std::int64_t Size = -1;
};

// The search over Input read once, in pieces from MemorySource(Seed),
// through a window of WindowSize bytes beyond LookBack.
ReadOnceSearch EngineSearchReadOnce(const Bytes& Input, std::size_t WindowSize, std::size_t LookBack,
                                    std::uint32_t Seed);
// The same over Input.
ReadOnceSearch EngineSearchReadOnce(std::unique_ptr<platform::TSequentialInput> Input, std::size_t WindowSize,
                                    std::size_t LookBack);

}  // namespace quillfen::test
