// The streams found inside compressed data, in the order they were found:
// each container's at its place among the others, in their order inside.
// They stay apart from the found-stream list until the rejoining of the
// input's own bytes is over, and are then merged in by their containers'
// offsets.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "carving/core/container_path.h"
#include "carving/format/stream_content.h"
#include "carving/search/found_streams.h"
#include "carving/input/stream_window.h"

namespace quillfen {

// The streams of an unpacking are written as the search walks them (the
// drain of the window over what a container unpacks to); a search stopped
// inside a container drops what it wrote of it.
class TUnpackedDrain : public TStreamDrain {
 public:
  // How many streams have ended so far.
  virtual std::size_t EndedCount() const = 0;
  // The streams that ended after the first Kept are no streams after all,
  // nor the stream being walked.
  virtual void DropAfter(std::size_t Kept) = 0;
};

class TUnpackedStreams {
 public:
  // Adds the stream of Size bytes found at Place inside the container at
  // Start in the input (the outermost one), with its description unless
  // Content is null (packed, as the found-stream list packs them).
  void Add(std::int64_t Start, std::int64_t Size, TUnpackedPlace Place, const TStreamContent* Content);
  std::size_t Count() const { return Streams.size(); }
  // The streams after the first Kept are no streams after all.
  void DropAfter(std::size_t Kept);

  // Merges the streams into Found, whose records are in the order of their
  // first bytes, at their containers' offsets. Leaves no stream here.
  void MergeInto(TFoundStreamList& Found);

 private:
  struct TStream {
    std::int64_t Start = 0;
    std::int64_t Size = 0;
    TUnpackedPlace Place;
    std::size_t PackedAt = 0;  // of its description in Packed
    bool Described = false;
  };

  // Appends Record of Found, as it is, to Merged.
  static void Keep(const TFoundStreamList& Found, const TFoundStream& Record, TFoundStreamList& Merged);
  // Appends Stream to Merged.
  void Keep(TStream& Stream, TFoundStreamList& Merged) const;

  std::vector<TStream> Streams;
  std::deque<std::uint8_t> Packed;
};

}  // namespace quillfen
