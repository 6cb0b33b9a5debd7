// The unpacking: what the search does with a container of compressed data
// it meets (search/unpacking.h). Each container is read by the reader of
// its format (container_reader.h), its bytes unpacked as an input read once
// (unpacked_input.h) and searched by the same search as the input's own
// bytes, through a window of their own, containers inside it too, as deep
// as the limits let it go; the limits are checked here alone. Its streams
// are written while they are walked, as those of an input read once are,
// and found at the outermost container's offset, each with the path of
// containers it lies in.
#pragma once

#include <cstdint>
#include <memory>

#include "carving/core/container_path.h"
#include "carving/core/scan_progress.h"
#include "carving/search/found_streams.h"
#include "carving/search/unpacking.h"
#include "carving/unpack/container_reader.h"
#include "carving/unpack/unpacked_input.h"
#include "carving/unpack/unpacked_streams.h"

namespace quillfen {

struct TUnpackLimits {
  // How deep containers inside containers are unpacked: 1 for those in the
  // input's own bytes alone.
  int Depth = 4;
  // The most bytes one container in the input's own bytes unpacks to,
  // those of the containers inside it counted in.
  std::int64_t MostUnpacked = std::int64_t{4} << 30;
};

class TUnpacker final : public TUnpacking {
 public:
  // The span of unpacked bytes the search of a container holds at a time.
  static constexpr std::size_t WindowSize = std::size_t{1} << 20;

  // Writes the streams found inside containers to Drain as they are
  // walked, and keeps them (Streams). Tells Progress, on the caller's
  // thread, the count of found streams (Found's and those inside), how far
  // the search has come in the input (the compressed bytes read of the
  // container searched), each limit a container meets, and asks it whether
  // to stop. All three must outlive the unpacker. With Describe, each
  // stream is kept with its description (stream_content.h).
  TUnpacker(TScanProgress& Progress, TUnpackedDrain& Drain, const TFoundStreamList& Found,
            const TUnpackLimits& Limits = {}, bool Describe = false);
  ~TUnpacker() override;

  TOutcome Unpack(TFileStream& Input, std::int64_t Offset) override;
  std::int32_t FoundCount() const override { return static_cast<std::int32_t>(Found.Count()); }

  // The streams found inside containers so far.
  TUnpackedStreams& Streams() { return Found; }

 private:
  class TNestedProgress;
  class TFoundInside;

  // Unpacks and searches the container that Recognised read at Offset.
  TOutcome Search(TFileStream& Input, std::int64_t Offset, const TRecognised& Recognised);
  // Searches Unpacked, the bytes of the container at the end of Path.
  void SearchUnpacked(TUnpackedInput& Unpacked, const std::shared_ptr<const TContainerPath>& Path);
  // Tells the host of the limits the container met, once for the outermost.
  void TellLimits(const TUnpackedInput& Unpacked, const TContainerPath& Path);
  // Whether the container that Recognised read at Offset unpacks to bytes,
  // of which a little is tried: one whose depth is too much for unpacking
  // is told of only where it is one.
  bool Unpacks(TFileStream& Input, std::int64_t Offset, const TRecognised& Recognised);
  // What the decoder of a container met now may take: half as much inside
  // each container around it.
  std::uint64_t DecoderMemory() const;
  // The path of containers to the one Recognised read at Offset.
  TContainerPath PathTo(std::int64_t Offset, const TRecognised& Recognised) const;
  // The streams found, and written, after the first Streams and Ended are
  // no streams after all.
  void Drop(std::size_t Streams, std::size_t Ended);
  // Tells the host the count of streams found.
  void TellCount();

  TScanProgress& Host;
  TUnpackedDrain& Drain;
  const TFoundStreamList& InputStreams;
  const TUnpackLimits Limits;
  const bool Describe;
  std::unique_ptr<TNestedProgress> Nested;
  TUnpackedStreams Found;
  TContainerPath Path;  // of the container being searched
  TUnpackBudget Budget;  // of the outermost one
  bool LimitTold = false;  // for the outermost one
  const TUnpackedInput* Outermost = nullptr;
  std::int64_t InputSize = -1;
};

}  // namespace quillfen
