/*
 * Stores the outcome of walks in pools shared by all records and rebuilds it on demand. A record
 * holds just the indexes where its serials, entries and damaged pages begin; the next record's
 * indexes, or the pool sizes for the last record, tell where they end. This works only while
 * records and their items are appended together, in order, and none is removed. StateAtEnd turns a
 * record back into a TWalkState.
 */
#include "carving/search/piece_records.h"

#include <algorithm>

#include "carving/input/cluster_layout.h"

namespace quillfen {

void TPieceRecords::Add(std::int64_t Start, std::int64_t End, const TWalkState& State, const TWalkNotes& Notes) {
  const bool stoppedEarly = !State.AllEnded();
  if (!stoppedEarly && !State.Headless() && Notes.Entries.empty() && Notes.DamagedPages.empty()) return;
  TPieceRecord record;
  record.Start = Start;
  record.End = End;
  record.Headless = State.Headless();
  record.Leading = State.Leading();
  record.StoppedEarly = stoppedEarly;
  // A headless stream's own first page is noted as an entry at Start, so it is left out here.
  record.EntryAtClusterStart = std::any_of(Notes.Entries.begin(), Notes.Entries.end(), [&](const TEntryPoint& E) {
    return E.Offset > Start && IsClusterStart(E.Offset);
  });
  // Read before anything is appended: with 5 serials pooled, a record that adds 2 gets FirstSerial
  // 5, and the next record gets 7.
  record.FirstSerial = static_cast<std::uint32_t>(Serials.size());
  record.FirstEntry = static_cast<std::uint32_t>(Entries.size());
  record.FirstDamaged = static_cast<std::uint32_t>(DamagedPages.size());
  // A stream that ended holds each serial it took up, ended: its entries
  // tell them.
  if (stoppedEarly) {
    for (const TSerialState& serial : State.Serials()) Serials.push_back(serial);
  }
  Entries.insert(Entries.end(), Notes.Entries.begin(), Notes.Entries.end());
  DamagedPages.insert(DamagedPages.end(), Notes.DamagedPages.begin(), Notes.DamagedPages.end());
  Records.push_back(record);
  if (stoppedEarly) ++StoppedEarlyCount;
  if (record.EntryAtClusterStart) ++EntryAtClusterStartCount;
}

void TPieceRecords::AddFrom(const TPieceRecords& Other, std::size_t Index) {
  TPieceRecord record = Other.Records[Index];
  record.FirstSerial = static_cast<std::uint32_t>(Serials.size());
  record.FirstEntry = static_cast<std::uint32_t>(Entries.size());
  record.FirstDamaged = static_cast<std::uint32_t>(DamagedPages.size());
  // The indexes in record already point into this object's pools, so the ranges to copy are read
  // from the unchanged record in Other.
  const TPieceRecord& source = Other.Records[Index];
  Serials.insert(Serials.end(), Other.Serials.begin() + source.FirstSerial,
                 Other.Serials.begin() + Other.EndOfSerials(Index));
  Entries.insert(Entries.end(), Other.Entries.begin() + source.FirstEntry,
                 Other.Entries.begin() + Other.EndOfEntries(Index));
  DamagedPages.insert(DamagedPages.end(), Other.DamagedPages.begin() + source.FirstDamaged,
                      Other.DamagedPages.begin() + Other.EndOfDamaged(Index));
  Records.push_back(record);
  if (record.StoppedEarly) ++StoppedEarlyCount;
  if (record.EntryAtClusterStart) ++EntryAtClusterStartCount;
}

// With FirstSerial values 0, 2, 2 and 3 serials pooled, record 0 owns serials 0 and 1, record 1
// owns none and record 2 owns the last.
std::uint32_t TPieceRecords::EndOfSerials(std::size_t Index) const {
  return Index + 1 < Records.size() ? Records[Index + 1].FirstSerial : static_cast<std::uint32_t>(Serials.size());
}

std::uint32_t TPieceRecords::EndOfEntries(std::size_t Index) const {
  return Index + 1 < Records.size() ? Records[Index + 1].FirstEntry : static_cast<std::uint32_t>(Entries.size());
}

std::uint32_t TPieceRecords::EndOfDamaged(std::size_t Index) const {
  return Index + 1 < Records.size() ? Records[Index + 1].FirstDamaged : static_cast<std::uint32_t>(DamagedPages.size());
}

std::vector<TSerialState> TPieceRecords::SerialsAtEnd(std::size_t Index) const {
  const TPieceRecord& record = Records[Index];
  if (record.StoppedEarly) {
    return std::vector<TSerialState>(Serials.begin() + record.FirstSerial, Serials.begin() + EndOfSerials(Index));
  }
  std::vector<TSerialState> serials;
  // The states of an ended stream are rebuilt from its entry points: the first one of each serial
  // gives the sequence number and granule, not the last page taken, and a serial without an entry
  // point is not listed.
  for (std::uint32_t e = record.FirstEntry; e < EndOfEntries(Index); ++e) {
    const TEntryPoint& entry = Entries[e];
    const auto held = std::find_if(serials.begin(), serials.end(),
                                   [&](const TSerialState& S) { return S.Serial == entry.Serial; });
    if (held == serials.end()) serials.push_back({entry.Serial, true, entry.Sequence, entry.Granule});
  }
  return serials;
}

TWalkState TPieceRecords::StateAtEnd(std::size_t Index) const {
  const TPieceRecord& record = Records[Index];
  // For an ended stream each listed serial is ended, so AllEnded holds from the start and WalkOn
  // would take no page.
  return TWalkState(SerialsAtEnd(Index), record.Headless, record.Leading);
}

std::vector<TEntryPoint> TPieceRecords::EntriesOf(std::size_t Index) const {
  const TPieceRecord& record = Records[Index];
  return std::vector<TEntryPoint>(Entries.begin() + record.FirstEntry, Entries.begin() + EndOfEntries(Index));
}

std::vector<std::int64_t> TPieceRecords::DamagedPagesOf(std::size_t Index) const {
  const TPieceRecord& record = Records[Index];
  return std::vector<std::int64_t>(DamagedPages.begin() + record.FirstDamaged, DamagedPages.begin() + EndOfDamaged(Index));
}

}  // namespace quillfen
