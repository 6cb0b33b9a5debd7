// The stream search: the first phase of a run.
#pragma once

#include <cstddef>
#include <optional>

#include "carving/core/scan_options.h"
#include "carving/core/scan_progress.h"
#include "carving/input/file_stream.h"
#include "carving/search/found_streams.h"
#include "carving/search/piece_records.h"
#include "carving/search/unpacking.h"

namespace quillfen {

// Hears of the streams as the search finds them, on the run's thread: a
// stream being walked, its pages from Start to End taken so far (about once
// per MiB of a long stream); a stream found; or a stream whose walk came to
// nothing after all, since the host stopped the search or a read failed.
class TSearchWatcher {
 public:
  virtual ~TSearchWatcher() = default;
  virtual void Walking(std::int64_t Start, std::int64_t End) = 0;
  virtual void Found(std::int64_t Start, std::int64_t End) = 0;
  virtual void Dropped(std::int64_t Start) = 0;
};

// Found must hold no stream that ends after Range.From (a search again of
// a stretch appends to the streams found before it). Looks for the capture
// pattern at every offset of Range that leaves room for a page header; where
// a real page starts, lets FindStreamEnd find the stream's end (also past
// the range's end), appends the stream, counts it, shows the count and
// carries on from the stream's end, so that found streams never overlap. A
// pattern that starts no stream is passed over, and the search goes on at
// the next byte. Positions shown are offsets in the input, out of its
// size; the last one of a search that ends is the range's end. Keeps in
// Records, unless it is null, what the rejoining needs of each stream's walk.
//
// Ends early, with the streams found so far, when the host asks it to stop
// (StopSearch); its last ShowPosition then tells where a search of the rest
// has to start to find what this one left: every stream that starts before
// it is in Found, none that starts after. Throws EReadError when the system
// fails a read or the input shrinks; the streams found before stay in Found.
// Where Input reads around unreadable areas, a page with bytes in one is no
// page, so that a stream ends before the area. Tells Watcher, unless it is
// null, of each stream. Scouts is how many threads look for pages ahead
// in what the system has cached (page_scouts.h), by default one a core.
// With Describe, each stream goes into Found with its description, built
// from the pages its walk took (stream_content.h).
//
// With Unpack, bytes that may start compressed data are handed to it where
// the search meets them (unpacking.h), and the search goes on where it
// says; the count shown includes the streams found inside. Without, only
// capture patterns are looked for.
void SearchStreams(TFileStream& Input, TFoundStreamList& Found, TScanProgress& Progress,
                   TPieceRecords* Records = nullptr, const TSearchRange& Range = {},
                   TSearchWatcher* Watcher = nullptr, std::optional<std::size_t> Scouts = std::nullopt,
                   bool Describe = false, TUnpacking* Unpack = nullptr);

}  // namespace quillfen
