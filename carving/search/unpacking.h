// What the search asks of the unpacking (carving/unpack/) when it meets
// bytes that may start compressed data: the search of the raw bytes knows
// no container, and the unpacking searches what a container unpacks to
// with the same search.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

#include "carving/input/file_stream.h"

namespace quillfen {

class TUnpacking {
 public:
  virtual ~TUnpacking() = default;

  struct TOutcome {
    // Where the search of Input goes on: past the container's bytes where
    // they unpacked, right after Offset where no container starts there.
    std::int64_t Next = 0;
    // Streams were found inside, and their bytes checked to have come from
    // Input: a search that goes back in Input goes back no further than Next.
    bool Found = false;
    // Ranges of Input after Next, [first, last) in order, whose bytes were
    // searched as the container unpacked them, as they are: the search
    // passes over them.
    std::vector<std::pair<std::int64_t, std::int64_t>> PassOver;
    // The host stopped the search inside the container: none of its
    // streams stays found, and the search stops as before a walk it stops,
    // at Offset.
    bool Stopped = false;
  };

  // Input holds, at Offset, bytes that the search's kernel took for the
  // start of compressed data (signatures.h). Unpacks the container there,
  // if it is one, and searches what it unpacks to, nested containers too,
  // so that its streams are found there, in their order inside. Throws
  // EReadError as the search does, and TMappedBytesUnread where Input
  // handed out zeros for bytes it could not read (none of the container's
  // streams stays found then).
  virtual TOutcome Unpack(TFileStream& Input, std::int64_t Offset) = 0;

  // How many streams were found inside containers so far, for the count
  // the host is told.
  virtual std::int32_t FoundCount() const = 0;
};

}  // namespace quillfen
