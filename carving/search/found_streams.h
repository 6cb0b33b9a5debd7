// The found-stream list: carries the streams the search located, in input
// order, to the extraction, with the run's count of them.
#pragma once

#include <cstdint>
#include <unordered_map>
#include <vector>

namespace quillfen {

// One located stream: Size bytes of the input from Start on, Start being the
// "O" of the capture pattern of its first page. A stream rejoined from
// fragments is Size bytes made of several pieces, Start being its first
// piece's; the list keeps its pieces beside it.
struct TFoundStream {
  std::int64_t Start = 0;
  std::int64_t Size = 0;
  TFoundStream* Next = nullptr;
};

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

using TStreamPieces = std::vector<TStreamPiece>;

// Owns its records. One list belongs to one run, from its reset (construction)
// to the end of the run.
class TFoundStreamList {
 public:
  TFoundStreamList() = default;
  ~TFoundStreamList() { FreeFoundStreams(); }

  TFoundStreamList(const TFoundStreamList&) = delete;
  TFoundStreamList& operator=(const TFoundStreamList&) = delete;

  // Appends a record; throws EOutOfMemory when it cannot be allocated.
  // Leaves FoundCount alone: the search counts each stream itself.
  void AddFoundStream(std::int64_t Start, std::int64_t Size);
  // Appends a stream made of Pieces, in stream order, the first of them a
  // run of the input; a single piece makes a plain record. Leaves FoundCount
  // alone.
  void AddRejoinedStream(TStreamPieces Pieces);

  // The pieces of Record in stream order: its one run of the input unless
  // it was rejoined.
  TStreamPieces PiecesOf(const TFoundStream& Record) const;

  // Trades records, pieces and count with Other.
  void Swap(TFoundStreamList& Other);

  // Releases every record, iteratively, so that millions of them are fine.
  // Leaves FoundCount alone.
  void FreeFoundStreams();

  TFoundStream* FoundHead = nullptr;
  TFoundStream* FoundTail = nullptr;  // meaningful only while FoundHead is set
  std::int32_t FoundCount = 0;

 private:
  // Only rejoined streams have an entry, so that a plain record stays small.
  std::unordered_map<const TFoundStream*, TStreamPieces> Rejoined;
};

}  // namespace quillfen
