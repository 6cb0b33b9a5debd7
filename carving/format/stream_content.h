// What a found stream holds: its logical streams with their codecs, how long
// each plays, and whether the stream is complete. Told from the stream's
// pages, read again from the input after the search: the first packet of
// each first page (BOS), the last granule position of each logical stream,
// and which of them reached their last page (EOS).
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <vector>

#include "carving/file_stream.h"
#include "carving/format/codec_headers.h"
#include "carving/search/found_streams.h"

namespace quillfen {

struct TLogicalStream {
  std::uint32_t Serial = 0;
  TCodecHeader Header;  // from its first packet; cdUnknown without a first page
  // The first bytes of its first packet, up to 8, to tell unknown codecs apart.
  std::array<std::uint8_t, 8> Head{};
  std::size_t HeadSize = 0;
  bool Begun = false;  // its first page is in the stream
  bool Ended = false;  // its last page is in the stream
  // The granule position of its last page that had one; -1 when none had.
  std::int64_t LastGranule = -1;
  // The page sequence numbers of its first and its last page in the stream.
  std::uint32_t FirstSequence = 0;
  std::uint32_t LastSequence = 0;

  // Seconds of sound, for audio codecs whose header and granule position
  // say; for video, Frames over the frame rate.
  std::optional<double> Duration() const;
  // Video: the frames up to the last granule position.
  std::optional<std::int64_t> Frames() const;
  // Video: frames per second.
  std::optional<double> FrameRate() const;
};

struct TStreamContent {
  // In the order of their first pages in the stream.
  std::vector<TLogicalStream> Streams;
  // Where the stream's bytes lie in the input, in stream order: one piece
  // unless the stream was rejoined from fragments.
  TStreamPieces Pieces;

  // Every logical stream has its first and its last page: nothing was cut
  // off at either end.
  bool Complete() const;
};

// Reads the pages of the stream of Size bytes from Start on in Input, as
// the search found it, with positioned reads that leave Input's window
// alone, so that any thread may call this while the run goes on. A read
// that fails ends the description where it is: the copy reports the error.
TStreamContent DescribeStream(TFileStream& Input, std::int64_t Start, std::int64_t Size);
// The same for a stream made of Pieces, read as one run in their order.
TStreamContent DescribeStream(TFileStream& Input, const TStreamPieces& Pieces);

// Describes a stream from its bytes as they pass, in order, for an input
// that is read once: Finish gives what DescribeStream gives of the same
// bytes. Keeps no more than the first bytes of one page.
class TContentCollector {
 public:
  TContentCollector();
  ~TContentCollector();
  TContentCollector(TContentCollector&&) noexcept;
  TContentCollector& operator=(TContentCollector&&) noexcept;

  // The stream's next bytes.
  void Take(std::span<const std::uint8_t> Bytes);
  // What the bytes taken hold. Takes nothing more after.
  TStreamContent Finish();

 private:
  class TPages;
  std::unique_ptr<TPages> Pages;
};

// The file name extension that fits Content: ".opus" for Opus alone,
// ".spx" for Speex alone, ".oga" for other audio, ".ogv" for anything with
// video (Theora or VP8), ".ogx" for anything else, and ".ogg" when no logical stream
// begins in it (a piece whose head is lost). A Skeleton stream does not
// count.
const char* ContentExtension(const TStreamContent& Content);

}  // namespace quillfen
