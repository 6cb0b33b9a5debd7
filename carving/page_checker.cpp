/*
 * Decides whether a whole Ogg page lies at an offset and whether its checksum holds. Check reads
 * in widening steps, fixed header, segment table, then body, and compares each with the room left
 * before Bytes asks for it.
 */
#include "page_checker.h"

#include "errors.h"
#include "page_checksum.h"

namespace quillfen {

const std::uint8_t* TPageChecker::Bytes(std::int64_t Offset, std::int64_t Count) {
  const std::span<const std::uint8_t> held = Input.View(Offset, static_cast<std::size_t>(Count));
  if (static_cast<std::int64_t>(held.size()) < Count) throw EReadError();
  return held.data();
}

TPageCheck TPageChecker::Check(std::int64_t Offset) {
  TPageCheck check;
  const std::int64_t room = Input.Size() - Offset;
  // The kind is still pkNoPage here, so a page cut off by the input's end is an answer, not an
  // error.
  if (Offset < 0 || room < ogg::HeaderSize) return check;
  const std::uint8_t* header = Bytes(Offset, ogg::HeaderSize);
  if (!ogg::StartsWithCapturePattern(header) || header[ogg::VersionOffset] != ogg::StreamStructureVersion) {
    return check;
  }
  const int tableEnd = ogg::HeaderSize + header[ogg::SegmentCountOffset];
  if (room < tableEnd) return check;
  check.Header = ogg::ReadPageHeader(Bytes(Offset, tableEnd));
  const int pageSize = check.Header.PageSize();
  if (room < pageSize) return check;

  // The running sums want the bytes from the stride before the page on.
  const std::int64_t from = Offset - Offset % TRunningChecksums::Stride;
  const std::uint8_t* window = Bytes(from, Offset + pageSize - from);
  const std::uint8_t* page = window + (Offset - from);
  // The stored checksum counts as zeros: take out what its bytes added.
  const std::uint32_t storedBytes = UpdateChecksumTable(0, page + ogg::ChecksumOffset, ogg::ChecksumSize);
  // This CRC is linear under XOR, so the stored field's share can be cancelled once shifted past
  // the bytes that follow it: 74 of them in a page of 100, as the field ends at byte 26.
  const std::uint32_t checksum = Sums.RangeChecksum(Offset, Offset + pageSize, window, from) ^
                                 ShiftChecksum(storedBytes, pageSize - ogg::ChecksumOffset - ogg::ChecksumSize);
  check.Kind = checksum == check.Header.Checksum ? pkRealPage : pkDamagedPage;
  return check;
}

}  // namespace quillfen
