/*
 * Stores the outcome of each stream's walk in flat arrays, where a record keeps only the indexes
 * of its first serial and first entry. Add appends to them, and the other methods cut a record's
 * run out again or rebuild the walk's state from it. A run ends where the next record's begins, so
 * records can only be added at the end.
 */
#include "carving/reassembly/piece_records.h"

#include <algorithm>

namespace quillfen {

void TPieceRecords::Add(std::int64_t Start, std::int64_t End, const TWalkState& State,
                        const std::vector<TEntryPoint>& Entries) {
  const bool stoppedEarly = !State.AllEnded();
  // A stream that ended, is not headless and has no entries leaves no record.
  // TPieceTable::DescribeAgain compares the count before and after to notice this.
  if (!stoppedEarly && !State.Headless() && Entries.empty()) return;
  TPieceRecord record;
  record.Start = Start;
  record.End = End;
  record.Headless = State.Headless();
  record.Leading = State.Leading();
  record.StoppedEarly = stoppedEarly;
  record.FirstSerial = static_cast<std::uint32_t>(Serials.size());
  record.FirstEntry = static_cast<std::uint32_t>(this->Entries.size());
  // A stream that ended holds each serial it took up, ended: its entries
  // tell them.
  if (stoppedEarly) {
    for (const TSerialState& serial : State.Serials()) Serials.push_back(serial);
  }
  this->Entries.insert(this->Entries.end(), Entries.begin(), Entries.end());
  Records.push_back(record);
  if (stoppedEarly) ++StoppedEarlyCount;
}

std::uint32_t TPieceRecords::EndOfSerials(std::size_t Index) const {
  // With first serials 0, 3 and 3, record 0 holds [0, 3), record 1 none, and the last runs to the
  // array's end.
  return Index + 1 < Records.size() ? Records[Index + 1].FirstSerial : static_cast<std::uint32_t>(Serials.size());
}

std::uint32_t TPieceRecords::EndOfEntries(std::size_t Index) const {
  return Index + 1 < Records.size() ? Records[Index + 1].FirstEntry : static_cast<std::uint32_t>(Entries.size());
}

std::vector<TSerialState> TPieceRecords::SerialsAtEnd(std::size_t Index) const {
  const TPieceRecord& record = Records[Index];
  if (record.StoppedEarly) {
    return std::vector<TSerialState>(Serials.begin() + record.FirstSerial, Serials.begin() + EndOfSerials(Index));
  }
  std::vector<TSerialState> serials;
  for (std::uint32_t e = record.FirstEntry; e < EndOfEntries(Index); ++e) {
    const TEntryPoint& entry = Entries[e];
    const auto held = std::find_if(serials.begin(), serials.end(),
                                   [&](const TSerialState& S) { return S.Serial == entry.Serial; });
    // The first entry of a serial decides its sequence and granule; later entries of that serial
    // are passed over.
    if (held == serials.end()) serials.push_back({entry.Serial, true, entry.Sequence, entry.Granule});
  }
  return serials;
}

TWalkState TPieceRecords::StateAtEnd(std::size_t Index) const {
  const TPieceRecord& record = Records[Index];
  return TWalkState(SerialsAtEnd(Index), record.Headless, record.Leading);
}

std::vector<TEntryPoint> TPieceRecords::EntriesOf(std::size_t Index) const {
  const TPieceRecord& record = Records[Index];
  return std::vector<TEntryPoint>(Entries.begin() + record.FirstEntry, Entries.begin() + EndOfEntries(Index));
}

}  // namespace quillfen

