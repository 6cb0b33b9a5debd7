// What the search keeps of its walks for the rejoining (reassembly.h): for
// each stream that stopped early, began without its head, took up a logical
// stream again after a gap in its page sequence, or took a damaged page,
// where it lies, what its walk held at its end, where it took up logical
// streams and which damaged pages it took. A stream that begins with its
// first pages and ends whole without either leaves nothing, so that an
// input without fragments costs nothing here.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "carving/search/page_walk.h"

namespace quillfen {

struct TPieceRecord {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  // Where its entries and its serials' states begin in TPieceRecords; the
  // next record's mark where they end.
  std::uint32_t FirstSerial = 0;
  std::uint32_t FirstEntry = 0;
  std::uint32_t FirstDamaged = 0;
  bool Headless = false;
  bool Leading = false;
  bool StoppedEarly = false;  // some logical stream it holds has not ended
  // It took up a logical stream at a cluster start after its first page:
  // its walk may have run on from one file's fragment into another file's
  // pages of the same serial.
  bool EntryAtClusterStart = false;
};

// Grows in blocks rather than by doubling, so that a million records cost
// what they hold.
class TPieceRecords {
 public:
  // Keeps what the rejoining needs of the stream [Start, End), whose walk
  // ended in State having noted Notes. Streams are added in input order.
  void Add(std::int64_t Start, std::int64_t End, const TWalkState& State, const TWalkNotes& Notes);
  // Keeps record Index of Other, with all it holds, as Add kept it there;
  // after the records kept so far in the input's order.
  void AddFrom(const TPieceRecords& Other, std::size_t Index);

  // Some stream stopped early, took up a logical stream at a cluster start
  // after its first page, or took a damaged page: only then is there
  // anything to rejoin or mend.
  bool AnyToRejoin() const { return StoppedEarlyCount > 0 || EntryAtClusterStartCount > 0 || !DamagedPages.empty(); }

  std::size_t Count() const { return Records.size(); }
  const TPieceRecord& operator[](std::size_t Index) const { return Records[Index]; }

  // The logical streams the walk of record Index held at its end: kept for
  // a stream that stopped early; of one that ended, each serial it took up,
  // ended.
  TWalkState StateAtEnd(std::size_t Index) const;
  std::vector<TSerialState> SerialsAtEnd(std::size_t Index) const;
  // Its entry points, in input order.
  std::vector<TEntryPoint> EntriesOf(std::size_t Index) const;
  // The offsets of the damaged pages it took, in input order.
  std::vector<std::int64_t> DamagedPagesOf(std::size_t Index) const;

 private:
  std::uint32_t EndOfSerials(std::size_t Index) const;
  std::uint32_t EndOfEntries(std::size_t Index) const;
  std::uint32_t EndOfDamaged(std::size_t Index) const;

  std::deque<TPieceRecord> Records;
  std::deque<TSerialState> Serials;
  std::deque<TEntryPoint> Entries;
  std::deque<std::int64_t> DamagedPages;
  std::size_t StoppedEarlyCount = 0;
  std::size_t EntryAtClusterStartCount = 0;
};

}  // namespace quillfen
