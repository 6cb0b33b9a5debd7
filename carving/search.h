// The stream search: the first phase of a run.
#pragma once

#include "file_stream.h"
#include "found_streams.h"
#include "run.h"

namespace quillfen {

// Input must be freshly opened at offset 0 and Found empty. Tries every
// offset whose capture pattern would end at least one byte before the input's
// end (so "OggS" as the last four bytes is never tried); at each "OggS" it
// lets FindStreamEnd find the stream's end, appends the stream, counts it,
// shows the count and carries on from the stream's end, so that found streams
// never overlap. Throws what the walk throws (EReadError); the streams found
// before stay in Found.
void SearchStreams(TFileStream& Input, TFoundStreamList& Found, TScanProgress& Progress);

}  // namespace quillfen
