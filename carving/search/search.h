// The stream search: the first phase of a run.
#pragma once

#include "carving/file_stream.h"
#include "carving/reassembly/piece_records.h"
#include "carving/run.h"
#include "carving/search/found_streams.h"

namespace quillfen {

// Input must be freshly opened and Found empty. Looks for the capture
// pattern at every offset that leaves room for a page header; where a real
// page starts, lets FindStreamEnd find the stream's end, appends the stream,
// counts it, shows the count and carries on from the stream's end, so that
// found streams never overlap. A pattern that starts no stream is passed
// over, and the search goes on at the next byte. Ends early, with the
// streams found so far, when the host asks it to stop (StopSearch). Throws
// EReadError when the system fails a read or the input shrinks; the streams
// found before stay in Found. Keeps in Records, unless it is null, what the
// rejoining needs of each stream's walk.
void SearchStreams(TFileStream& Input, TFoundStreamList& Found, TScanProgress& Progress,
                   TPieceRecords* Records = nullptr);

}  // namespace quillfen
