// The page walk: where does the Ogg stream that starts here end?
//
// A stream is a run of real pages (see page_checker.h) that belong together:
// - A stream that starts with a first page (BOS) holds the logical streams
//   whose first pages lead it, several when they are multiplexed. A stream
//   that starts with any other page, a piece whose head is lost, holds every
//   logical stream it meets until a first page.
// - The walk takes the next page while it is real, belongs to a logical
//   stream the stream holds that has not ended yet, and is not a first page
//   after the leading ones. A last page (EOS) ends its logical stream.
// - One damaged page is taken when the page right after it is real and of
//   the same logical stream: a flipped bit must not split a song in two.
// - The stream ends once every logical stream it holds has ended, or right
//   before the first page it cannot take: junk, zero slack, a page cut off
//   by the input's end, a page of another stream, the next link's first page.
#pragma once

#include <cstdint>

#include "carving/file_stream.h"
#include "carving/search/page_checker.h"
#include "carving/yield_pacer.h"

namespace quillfen {

// Input must be positioned on a capture pattern. Returns the offset right
// after the stream that starts there and leaves Input there; returns the
// position itself when no real page starts there. Throws EReadError when the
// system fails a read or the input shrinks.
std::int64_t FindStreamEnd(TFileStream& Input, TPageChecker& Pages, TYieldPacer& Pacer);

}  // namespace quillfen
