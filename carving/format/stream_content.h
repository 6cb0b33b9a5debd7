// What a found stream holds: its logical streams with their codecs, how long
// each plays, whether each is there from its first page to its last, and
// which of its pages are damaged. Told from the stream's pages as the run
// meets them anyway, on the search's walk and the rejoining's (never by
// reading the input again): a builder takes them one by one, in stream
// order, each with its header, whether its checksum matched, and of a first
// page (BOS) the first bytes of its first packet.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "carving/core/container_path.h"
#include "carving/core/stream_pieces.h"
#include "carving/format/codec_headers.h"
#include "carving/format/ogg_page.h"
#include "carving/platform/digests.h"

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
  // Where its first page begins and its last page ends, in the stream's bytes.
  std::int64_t FirstPageAt = 0;
  std::int64_t LastPageEnd = 0;

  // Seconds of sound, for audio codecs whose header and granule position
  // say; for video, Frames over the frame rate.
  std::optional<double> Duration() const;
  // Video: the frames up to the last granule position.
  std::optional<std::int64_t> Frames() const;
  // Video: frames per second.
  std::optional<double> FrameRate() const;
  bool operator==(const TLogicalStream&) const = default;
};

// What makes a span of a stream damaged.
enum TDamageKind {
  dkChecksum,      // pages whose checksum does not match their bytes
  dkMissingPages,  // a logical stream's page sequence numbers jump: pages are missing between
  dkNotPages,      // bytes between pages that are no page
};

// One damaged span of a stream.
struct TDamagedSpan {
  TDamageKind Kind = dkChecksum;
  // The logical stream and its pages concerned, by sequence number: of
  // dkChecksum, the damaged pages; of dkMissingPages, the page before the
  // gap and the page after it (the pages missing lie between them); of
  // dkNotPages, the page before the bytes, or the page after them where
  // none comes before.
  std::uint32_t Serial = 0;
  std::uint32_t FirstSequence = 0;
  std::uint32_t LastSequence = 0;
  // Its bytes in the stream, from Start up to End: the damaged pages; for a
  // gap, from the end of the logical stream's page before it to the start
  // of its page after it (no bytes unless other logical streams' pages lie
  // between); the bytes that are no page.
  std::int64_t Start = 0;
  std::int64_t End = 0;
  bool operator==(const TDamagedSpan&) const = default;
};

// The pages of one logical stream lost between an earlier part of its file
// and this one: sequence numbers From up to To; none where To < From (a
// page cut at the earlier part's end is lost in part only).
struct TPagesLost {
  std::uint32_t Serial = 0;
  std::int64_t From = 0;
  std::int64_t To = -1;
  bool operator==(const TPagesLost&) const = default;
};

// The earlier output of which a stream without its head is the next part:
// one file whose run between them is lost.
struct TEarlierPart {
  // Its record's place in the found list, from 1; the extraction gives its
  // Number (as the run numbers it) and FileName (as the run names it).
  std::int32_t Index = 0;
  std::int32_t Number = 0;
  std::string FileName;
  // Of each logical stream that this part continues, in the order of
  // Streams.
  std::vector<TPagesLost> Lost;
  bool operator==(const TEarlierPart&) const = default;
};

struct TStreamContent {
  // In the order of their first pages in the stream.
  std::vector<TLogicalStream> Streams;
  // In the order of their bytes in the stream.
  std::vector<TDamagedSpan> Damaged;
  // Where the stream's bytes lie in the input, in stream order: one piece
  // unless the stream was rejoined from fragments. For a stream found inside
  // compressed data, its one piece lies in the bytes the innermost container
  // of Inside unpacks to.
  TStreamPieces Pieces;
  // The digests of the file written, as its bytes went to it, when the run
  // hashes its outputs (TScanOptions::Digests); empty otherwise, and for a
  // stream not written.
  platform::TDigests Digests;
  // The containers the stream lies in, outermost first: none for a stream
  // of the input's own bytes.
  TContainerPath Inside;
  // The input offset where the stream ends because the search for the
  // missing clusters of its cut page there ended on its cap or budget,
  // finding none; -1 where no search ended so.
  std::int64_t SearchCappedAt = -1;
  // The output this one continues where it is the later part of a file
  // with a lost run (reassembly/part_links.h); none otherwise.
  std::optional<TEarlierPart> Continues;

  // Every logical stream is there from its first page to its last, every
  // page's checksum matches, no page is missing and no byte is out of a
  // page: nothing was cut off at either end, nothing damaged between.
  bool Complete() const;
  // The offset in the input of the stream's byte at Offset, as Pieces say;
  // -1 where that byte lies in a run of zeros, or Offset in none of them.
  std::int64_t InputOffset(std::int64_t Offset) const;
  bool operator==(const TStreamContent&) const = default;
};

// The first bytes of the first packet on a logical stream's first page, as
// far as the page holds them, up to what tells the codec (codec_headers.h).
struct TFirstPacket {
  std::array<std::uint8_t, CodecHeaderBytes> Bytes;
  std::size_t Size = 0;
};

// The first packet of the page whose header is Header, from Page, the
// page's first bytes (all of them, or as many as are at hand).
TFirstPacket FirstPacketOf(std::span<const std::uint8_t> Page, const ogg::TPageHeader& Header);

// One page as a description takes it.
struct TDescribedPage {
  std::int64_t At = 0;  // its offset in the stream
  ogg::TPageHeader Header;
  bool ChecksumMatches = true;
  // Of a first page: its first packet; null where it is not known.
  const TFirstPacket* FirstPacket = nullptr;
};

// Builds the description of a stream from its pages, taken in stream order.
// Keeps what TStreamContent holds, and nothing of the pages themselves.
class TContentBuilder {
 public:
  TContentBuilder() = default;
  // Goes on with Content, the description of a stream Size bytes long.
  TContentBuilder(TStreamContent Content, std::int64_t Size);

  // Takes the stream's next page. Each page lies at or after the end of the
  // one taken before; bytes between them are no page.
  void Take(const TDescribedPage& Page);
  // Goes on with Later, the description of the stream's bytes from At on
  // (at or after the end of those described so far), as if each of its
  // pages were taken here.
  void Append(std::int64_t At, const TContentBuilder& Later);
  // The stream ends at Size, at or after the end of the last page taken:
  // bytes after that page are no page.
  void End(std::int64_t Size);
  // The stream ends at input offset At where a search ended on its cap
  // (TStreamContent::SearchCappedAt).
  void SearchCapped(std::int64_t At) { Described.SearchCappedAt = At; }
  // Starts a new stream's description, keeping what was allocated.
  void Clear();

  // The end of the bytes described: of the last page taken, or as End says.
  std::int64_t Size() const { return Extent; }
  // What the pages taken tell; without pieces.
  const TStreamContent& Content() const;

 private:
  TLogicalStream* Find(std::uint32_t Serial);
  // Adds Span, joined to the span before it where both are of one kind and
  // follow on.
  void Damage(const TDamagedSpan& Span);
  // Bytes that are no page from the end of those described up to At, put
  // down to the last page taken, or where none was, to the page after them
  // (SerialAfter, SequenceAfter).
  void NotPagesUpTo(std::int64_t At, std::uint32_t SerialAfter, std::uint32_t SequenceAfter);

  // Its damaged spans are put down in the order they are met, and put in
  // stream order when asked for.
  mutable TStreamContent Described;
  std::int64_t Extent = 0;
  mutable bool DamageSorted = true;
  // The last page taken, to which bytes that are no page after it are put down.
  bool AnyPage = false;
  std::uint32_t LastSerial = 0;
  std::uint32_t LastPageSequence = 0;
};

// The file name extension that fits Content: ".opus" for Opus alone,
// ".spx" for Speex alone, ".oga" for other audio, ".ogv" for anything with
// video (Theora or VP8), ".ogx" for anything else, and ".ogg" when no logical stream
// begins in it (a piece whose head is lost). A Skeleton stream does not
// count.
const char* ContentExtension(const TStreamContent& Content);

}  // namespace quillfen
