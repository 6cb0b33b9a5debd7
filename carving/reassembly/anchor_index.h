// The anchor index: every place where a found stream takes up a logical
// stream (a headless piece's first page, see page_walk.h) is a place where
// another stream may go on, found by the page (serial, sequence) it holds.
#pragma once

#include <cstdint>
#include <vector>

#include "carving/search/piece_records.h"

namespace quillfen {

class TPieceTable;

// A place where a found stream takes up a logical stream.
struct TAnchor {
  std::uint64_t Key = 0;  // PageKey of its page
  std::int64_t Offset = 0;
  std::int64_t Granule = -1;
  bool operator<(const TAnchor& Other) const {
    return Key != Other.Key ? Key < Other.Key : Offset < Other.Offset;
  }
};

class TAnchorIndex {
 public:
  // The entry points of Store's records from FromRecord on.
  void Add(const TPieceRecords& Store, std::size_t FromRecord);

  // The places of the pages Keys name, where a piece of Pieces that no
  // chain has taken holds them: those after Near nearest first, then those
  // before it; at most Limit of them, so that many copies of one file do
  // not make each stop cost them all.
  std::vector<TAnchor> Candidates(const std::vector<std::uint64_t>& Keys, std::int64_t Near, const TPieceTable& Pieces,
                                  std::size_t Limit) const;

 private:
  std::vector<TAnchor> Anchors;  // by key, then offset
};

// The next pages a cut page or header is tried against, per stop, nearest
// first.
inline constexpr std::size_t AnchorsPerStop = 64;

}  // namespace quillfen
