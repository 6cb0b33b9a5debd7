#include "carving/search/page_checker.h"

#include <algorithm>

#include "carving/core/errors.h"
#include "carving/format/page_checksum.h"
#include "carving/format/page_recogniser.h"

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
  if (Offset < 0) return check;
  // The view starts a little before the page, where the running sums want it.
  const std::int64_t from = Offset - Offset % TRunningChecksums::Stride;
  const std::int64_t lead = Offset - from;
  std::span<const std::uint8_t> held;
  // The room is asked for as each answer needs it, header, table, page: an
  // input read once waits for no byte past the page, so that a pipe that
  // pauses still has the streams before the pause found.
  ogg::TRecognition seen = ogg::rcNeedMore;
  std::int64_t length = ogg::HeaderSize;
  while (seen == ogg::rcNeedMore) {
    if (Room(Offset, length) < length) return check;
    if (std::ssize(held) < lead + length) held = Held(from, lead + length);
    seen = ogg::RecognisePage(held.data() + lead, std::ssize(held) - lead, ogg::peWholePage, check.Header, length);
  }
  if (seen == ogg::rcNotAPage) return check;
  const int pageSize = check.Header.PageSize();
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
