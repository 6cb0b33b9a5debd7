// An unreadable area of an input: a span that the system failed to read
// with an I/O error, as a failing disk has them (input/unreadable_areas.h
// finds them and reads around them).
#pragma once

#include <cstdint>

namespace quillfen {

struct TUnreadableArea {
  std::int64_t Start = 0;
  std::int64_t Length = 0;
  int SystemCode = 0;  // what the system failed its reads with
  // Passed over in a skip, not read sector by sector: its first sector
  // failed, the others were not all tried.
  bool Skipped = false;

  std::int64_t End() const { return Start + Length; }
};

}  // namespace quillfen
