// Where a stream's bytes lie in the input: one piece for a stream found in
// one run, several for one rejoined from the fragments of a file.
#pragma once

#include <cstdint>
#include <vector>

namespace quillfen {

// How a piece of a rejoined stream was joined to the piece before it.
enum TJoinRule {
  jrNone,      // the first piece
  jrChecksum,  // a page put together from its fragments has its own checksum
  jrZeros,     // the same, with a run of zero bytes the file system did not store
  jrBoundary,  // pages that follow on across a cluster boundary, by serial, sequence and granule
};

// Size bytes of the input from Start on, or, where Start is ZeroRun, Size
// zero bytes.
struct TStreamPiece {
  static constexpr std::int64_t ZeroRun = -1;

  std::int64_t Start = 0;
  std::int64_t Size = 0;
  TJoinRule JoinedBy = jrNone;

  bool IsZeroRun() const { return Start == ZeroRun; }
  bool operator==(const TStreamPiece&) const = default;
};

// In stream order.
using TStreamPieces = std::vector<TStreamPiece>;

}  // namespace quillfen
