// Searching again around skipped spans: once a search has reached the end
// of its range, the spans it skipped over on a failing disk
// (unreadable_areas.h) that lie inside streams it found are read again,
// sector by sector, and where sectors read, the stretch of the input around
// them is searched again, so that the streams there come out as whole as the
// readable bytes allow.
//
// A skipped span is read again
// - from its end backwards, up to a sector that fails, where a piece of a
//   stream without its head starts right after it (less than a page on):
//   the head may lie in the span's last sectors;
// - every sector of it, where it lies between two pieces of one stream: a
//   piece that stopped early, and a later piece without its head that takes
//   up a logical stream the first one left open.
// A span starts with a sector that failed every time (TAreaReader), so a
// stream that ran into it from before is already as whole as it can be.
//
// The stretch searched again starts where the span's bytes read now (where
// its first sector does, at the last stream before it, which is walked
// again) and ends at the start of a stream the first search found, once the
// search has come to it without walking past it: from there on both
// searches find the same. The streams found in the stretch take the place
// of those the first search found there, so that the list stays in the
// input's order, without overlaps.
#pragma once

#include <vector>

#include "carving/core/scan_progress.h"
#include "carving/input/file_stream.h"
#include "carving/input/unreadable_areas.h"
#include "carving/search/found_streams.h"
#include "carving/search/piece_records.h"
#include "carving/search/search.h"

namespace quillfen {

// Found and Records are what SearchStreams found in Range of Input, to
// Range's end, reading around Areas. Reads the chosen spans again, searches
// again where sectors read, and puts the streams and records found there in
// place of the first search's, with FoundCount counting them all, described
// where Found's are. Returns
// the stretches searched again, in the input's order: streams that start in
// them may have changed, the others have not. The host hears nothing but
// yields; when it asks to stop meanwhile, nothing changes (Areas neither)
// and none is returned. Throws EReadError as the search does, changing
// nothing then too.
std::vector<TSearchRange> SearchAgainAroundSkippedSpans(TFileStream& Input, TFoundStreamList& Found,
                                                        TPieceRecords& Records, TUnreadableAreas& Areas,
                                                        TScanProgress& Progress, const TSearchRange& Range);

}  // namespace quillfen
