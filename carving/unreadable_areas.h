// Unreadable areas of the input: the spans that the system fails to read
// with an I/O error, as a failing disk has them, and reading around them.
//
// A read that fails is narrowed down the way disk rescue tools do it: the
// span is read again in large steps, a step that fails in smaller ones, down
// to single sectors of the device; each sector that still fails is recorded
// and its bytes read as zeros. Zeros hold no capture pattern, so the search
// passes over an area without a word; a page with bytes in one is no page.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "carving/platform/input_file.h"

namespace quillfen {

struct TUnreadableArea {
  std::int64_t Start = 0;
  std::int64_t Length = 0;
  int SystemCode = 0;  // what the system failed its reads with
};

// The areas found in one input, in order of their starts, never
// overlapping; areas that adjoin and failed alike are one.
class TUnreadableAreas {
 public:
  void Add(std::int64_t Start, std::int64_t Length, int SystemCode);

  // True when a byte of the Length bytes from Start on lies in an area.
  bool Overlaps(std::int64_t Start, std::int64_t Length) const {
    return !Areas.empty() && OverlapsAny(Start, Length);
  }
  // The first area that ends after Offset (it may hold Offset), or null.
  const TUnreadableArea* EndingAfter(std::int64_t Offset) const;

  const std::vector<TUnreadableArea>& List() const { return Areas; }
  std::int64_t Bytes() const;

 private:
  bool OverlapsAny(std::int64_t Start, std::int64_t Length) const;

  std::vector<TUnreadableArea> Areas;
};

// Reads Count bytes at Offset of File into Buffer as TInputFile::ReadAt
// does, but reads again from where a read failed with an I/O error, up to
// TInputFile::ReadAttempts times at one place. Returns the bytes that
// arrived: Count, or fewer at the end of the file or where a read failed
// every time (or in another way).
std::size_t ReadTrying(platform::TInputFile& File, std::int64_t Offset, void* Buffer, std::size_t Count);

// Reads Count bytes at Offset of File into Buffer around its unreadable
// areas: bytes of an area in Areas are not read again but set to zero; a
// read that fails with an I/O error (TInputFile::IsUnreadableCode) is
// narrowed down to the device's sectors, each area found is added to Areas
// and its bytes set to zero. Calls WhileNarrowing, when set, after each read
// of a narrowing, which on a failing disk may take long; it may throw to
// stop. Returns the bytes filled from Offset on: Count, or fewer where the
// file ends early or a read fails in another way (a file that is gone).
std::size_t ReadAround(platform::TInputFile& File, std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count,
                       TUnreadableAreas& Areas, const std::function<void()>& WhileNarrowing);

}  // namespace quillfen
