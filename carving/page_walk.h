// The page walk: where does the Ogg stream that starts here end?
#pragma once

#include <cstdint>

#include "file_stream.h"
#include "yield_pacer.h"

namespace quillfen {

// Input must be positioned on the "O" of a page's capture pattern. Steps over
// pages blindly, reading only each page's flags and segment table: no check
// of capture patterns, serial or sequence numbers, or checksums. Stops after
// the first page whose flags carry the end-of-stream bit, or once the
// position is no longer below the input's size. Returns that position, which
// may lie beyond the input's end when a body runs past it, and leaves Input
// there. Throws EReadError when the input ends inside a header or a segment
// table.
std::int64_t FindStreamEnd(TFileStream& Input, TYieldPacer& Pacer);

}  // namespace quillfen
