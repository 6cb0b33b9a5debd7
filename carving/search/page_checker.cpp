#include "carving/search/page_checker.h"

#include <algorithm>

#include "carving/core/errors.h"
#include "carving/format/page_checksum.h"

namespace quillfen {
std::int64_t TPageChecker::Room(std::int64_t Offset, std::int64_t Count) {
  if (Input != nullptr) return Input->Room(Offset, Count);
  return std::clamp<std::int64_t>(MemorySize - Offset, 0, Count);
}

std::span<const std::uint8_t> TPageChecker::Held(std::int64_t From, std::int64_t Count) {
  std::span<const std::uint8_t> held;
  if (Input != nullptr) {
    held = Input->View(From, static_cast<std::size_t>(Count));
  } else if (From >= MemoryStart && From - MemoryStart <= static_cast<std::int64_t>(Memory.size())) {
    held = Memory.subspan(static_cast<std::size_t>(From - MemoryStart));
  }
  // The input's size says the bytes exist: a read failed.
  if (static_cast<std::int64_t>(held.size()) < Count) throw EReadError();
  return held;
}

TPageCheck TPageChecker::Check(std::int64_t Offset) {
  TPageCheck check;
  // The room is asked for part by part, header, table, page: an input read
  // once waits for no byte past the page, so that a pipe that pauses
  // still has the streams before the pause found.
  if (Offset < 0 || Room(Offset, ogg::HeaderSize) < ogg::HeaderSize) return check;
  // The view starts a little before the page, where the running sums want it.
  const std::int64_t from = Offset - Offset % TRunningChecksums::Stride;
  const std::int64_t lead = Offset - from;
  std::span<const std::uint8_t> held = Held(from, lead + ogg::HeaderSize);
  const std::uint8_t* page = held.data() + lead;
  if (!ogg::StartsWithCapturePattern(page) || page[ogg::VersionOffset] != ogg::StreamStructureVersion) return check;
  const int tableEnd = ogg::HeaderSize + page[ogg::SegmentCountOffset];
  if (Room(Offset, tableEnd) < tableEnd) return check;
  if (static_cast<std::int64_t>(held.size()) < lead + tableEnd) {
    held = Held(from, lead + tableEnd);
    page = held.data() + lead;
  }
  const bool roomy = static_cast<std::int64_t>(held.size()) > lead + ogg::HeaderSize + ogg::MaxSegmentCount;
  check.Header = ogg::ReadPageHeader(page, roomy ? ogg::trLargestTable : ogg::trTableOnly);
  const int pageSize = check.Header.PageSize();
  if (Room(Offset, pageSize) < pageSize) return check;
  if (static_cast<std::int64_t>(held.size()) < lead + pageSize) {
    held = Held(from, lead + pageSize);
    page = held.data() + lead;
  }
  // Its bytes there are zeros, not the page's.
  if (Input != nullptr && Input->InUnreadableArea(Offset, pageSize)) return check;
  check.Kind = Checksum(Offset, pageSize, held, from) == check.Header.Checksum ? pkRealPage : pkDamagedPage;
  // Kept while the bytes are at hand: the walk that takes the page may look
  // at the next one before it describes this one.
  if (check.Header.BeginsStream()) {
    check.FirstPacket = FirstPacketOf(held.subspan(static_cast<std::size_t>(lead)), check.Header);
  }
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
