#include "carving/search/running_checksums.h"

#include "carving/format/page_checksum.h"

namespace quillfen {

std::uint32_t TRunningChecksums::RangeChecksum(std::int64_t Begin, std::int64_t End,
                                               std::span<const std::uint8_t> Window, std::int64_t WindowStart) {
  const std::int64_t beginMark = Begin / Stride;
  if (beginMark < FirstMark || beginMark >= EndMark) {
    // A new origin: the running values start from zero at beginMark.
    FirstMark = beginMark;
    EndMark = beginMark + 1;
    Kept(beginMark) = 0;
  }
  ExtendTo(End, Window, WindowStart);
  const std::uint32_t atBegin = RunningValueAt(Begin, Window, WindowStart);
  const std::uint32_t atEnd = RunningValueAt(End, Window, WindowStart);
  return atEnd ^ ShiftChecksum(atBegin, static_cast<std::uint64_t>(End - Begin));
}

std::uint32_t TRunningChecksums::RunningValueAt(std::int64_t Offset, std::span<const std::uint8_t> Window,
                                                std::int64_t WindowStart) const {
  const std::int64_t mark = Offset / Stride;
  const auto at = static_cast<std::size_t>(mark * Stride - WindowStart);
  const auto count = static_cast<std::size_t>(Offset % Stride);
  // Junk full of capture patterns asks for values at offsets of every
  // remainder in turn: a loop over the bytes past the mark would be
  // mispredicted about every time (a fifth of the search of such junk).
  if (at + Stride <= Window.size()) return UpdateChecksumBelow8(Kept(mark), Window.data() + at, count);
  return UpdateChecksumTable(Kept(mark), Window.data() + at, count);
}

void TRunningChecksums::ExtendTo(std::int64_t Offset, std::span<const std::uint8_t> Window,
                                 std::int64_t WindowStart) {
  const std::int64_t lastMark = Offset / Stride;
  for (; EndMark <= lastMark; ++EndMark) {
    const std::int64_t from = (EndMark - 1) * Stride;
    // One step of the table version: cheaper for eight bytes than choosing.
    Kept(EndMark) = UpdateChecksumTable(Kept(EndMark - 1), Window.data() + (from - WindowStart), Stride);
    if (EndMark - FirstMark >= static_cast<std::int64_t>(Values.size())) ++FirstMark;
  }
}

}  // namespace quillfen
