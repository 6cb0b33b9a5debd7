#include "carving/search/page_checker.h"

#include <algorithm>

#include "carving/errors.h"
#include "carving/format/page_checksum.h"

namespace quillfen {
namespace {

// Bytes held from From on: at least Count of them, which the input's size
// says exist, or a read failed.
std::span<const std::uint8_t> HeldBytes(TFileStream& Input, std::int64_t From, std::int64_t Count) {
  const std::span<const std::uint8_t> held = Input.View(From, static_cast<std::size_t>(Count));
  if (static_cast<std::int64_t>(held.size()) < Count) throw EReadError();
  return held;
}

}  // namespace

TPageCheck TPageChecker::Check(std::int64_t Offset) {
  TPageCheck check;
  // The room is asked for part by part, header, table, page: an input read
  // once waits for no byte past the page, so that a pipe that pauses
  // still has the streams before the pause found.
  if (Offset < 0 || Input.Room(Offset, ogg::HeaderSize) < ogg::HeaderSize) return check;
  // The view starts a little before the page, where the running sums want it.
  const std::int64_t from = Offset - Offset % TRunningChecksums::Stride;
  const std::int64_t lead = Offset - from;
  std::span<const std::uint8_t> held = HeldBytes(Input, from, lead + ogg::HeaderSize);
  const std::uint8_t* page = held.data() + lead;
  if (!ogg::StartsWithCapturePattern(page) || page[ogg::VersionOffset] != ogg::StreamStructureVersion) return check;
  const int tableEnd = ogg::HeaderSize + page[ogg::SegmentCountOffset];
  if (Input.Room(Offset, tableEnd) < tableEnd) return check;
  if (static_cast<std::int64_t>(held.size()) < lead + tableEnd) {
    held = HeldBytes(Input, from, lead + tableEnd);
    page = held.data() + lead;
  }
  const bool roomy = static_cast<std::int64_t>(held.size()) > lead + ogg::HeaderSize + ogg::MaxSegmentCount;
  check.Header = ogg::ReadPageHeader(page, roomy ? ogg::trLargestTable : ogg::trTableOnly);
  const int pageSize = check.Header.PageSize();
  if (Input.Room(Offset, pageSize) < pageSize) return check;
  if (static_cast<std::int64_t>(held.size()) < lead + pageSize) {
    held = HeldBytes(Input, from, lead + pageSize);
    page = held.data() + lead;
  }
  // Its bytes there are zeros, not the page's.
  if (Input.InUnreadableArea(Offset, pageSize)) return check;
  check.Kind = Checksum(Offset, pageSize, held, from) == check.Header.Checksum ? pkRealPage : pkDamagedPage;
  return check;
}

std::uint32_t TPageChecker::Checksum(std::int64_t Offset, int Size, std::span<const std::uint8_t> Window,
                                     std::int64_t WindowStart) {
  const std::uint8_t* page = Window.data() + (Offset - WindowStart);
  constexpr int fieldEnd = ogg::ChecksumOffset + ogg::ChecksumSize;
  const bool overlapping = Offset < CheckedUpTo;
  CheckedUpTo = std::max(CheckedUpTo, Offset + Size);
  if (!overlapping) {
    // The stored checksum counts as zeros.
    const std::uint32_t head = ShiftChecksum(UpdateChecksumTable(0, page, ogg::ChecksumOffset), ogg::ChecksumSize);
    return UpdateChecksum(head, page + fieldEnd, static_cast<std::size_t>(Size - fieldEnd));
  }
  // The whole page's sum, less what its stored checksum bytes added: by
  // eight independent lookups where the eight bytes from the field on can
  // be read (the header holds five of them).
  const std::uint8_t* field = page + ogg::ChecksumOffset;
  const bool roomy = field + 8 <= Window.data() + Window.size();
  const std::uint32_t stored = roomy ? UpdateChecksumBelow8(0, field, ogg::ChecksumSize)
                                     : UpdateChecksumTable(0, field, ogg::ChecksumSize);
  return Sums.RangeChecksum(Offset, Offset + Size, Window, WindowStart) ^ ShiftChecksum(stored, Size - fieldEnd);
}

}  // namespace quillfen
