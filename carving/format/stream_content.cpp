#include "carving/format/stream_content.h"

#include <algorithm>
#include <unordered_map>

#include "carving/format/ogg_page.h"

namespace quillfen {
namespace {

// The size of the first packet that begins on a page, as far as this page
// holds it: the lacing values up to and including the first below 255.
std::size_t FirstPacketSize(const std::uint8_t* Page, int SegmentCount) {
  std::size_t size = 0;
  for (int i = 0; i < SegmentCount; ++i) {
    const std::uint8_t lacing = Page[ogg::HeaderSize + i];
    size += lacing;
    if (lacing < ogg::MaxLacingValue) break;
  }
  return size;
}

// Reads a stream made of pieces as one run of bytes, offsets counted from
// its first byte.
class TPieceReader {
 public:
  TPieceReader(TFileStream& Input, const TStreamPieces& Pieces) : Input(Input), Pieces(Pieces) {}

  // Reads up to Count bytes at Offset into Buffer; returns how many
  // arrived, fewer at the stream's end or where a read fails.
  std::size_t ReadAt(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count) {
    std::size_t got = 0;
    std::int64_t pieceStart = 0;
    for (const TStreamPiece& piece : Pieces) {
      const std::int64_t pieceEnd = pieceStart + piece.Size;
      const std::int64_t at = Offset + static_cast<std::int64_t>(got);
      if (got < Count && at < pieceEnd) {
        const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(Count - got, pieceEnd - at));
        std::size_t arrived = wanted;
        if (piece.IsZeroRun()) {
          std::fill_n(Buffer + got, wanted, 0);
        } else {
          arrived = Input.ReadAt(piece.Start + (at - pieceStart), Buffer + got, wanted);
        }
        got += arrived;
        if (arrived < wanted) break;
      }
      pieceStart = pieceEnd;
    }
    return got;
  }

 private:
  TFileStream& Input;
  const TStreamPieces& Pieces;
};

std::int64_t SizeOf(const TStreamPieces& Pieces) {
  std::int64_t size = 0;
  for (const TStreamPiece& piece : Pieces) size += piece.Size;
  return size;
}

class TContentReader {
 public:
  TContentReader(TFileStream& Input, const TStreamPieces& Pieces) : Input(Input, Pieces), End(SizeOf(Pieces)) {
    Content.Pieces = Pieces;
  }

  TStreamContent Read() {
    while (ReadPage()) {
    }
    return std::move(Content);
  }

 private:
  // Takes in the page at Offset and moves past it; false at the stream's
  // end or where no page can be read.
  bool ReadPage() {
    std::uint8_t page[ogg::HeaderSize + ogg::MaxSegmentCount];
    const std::int64_t room = End - Offset;
    if (room < ogg::HeaderSize) return false;
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(room, sizeof page));
    const std::size_t got = Input.ReadAt(Offset, page, wanted);
    if (got < static_cast<std::size_t>(ogg::HeaderSize) || !ogg::StartsWithCapturePattern(page)) return false;
    if (got < static_cast<std::size_t>(ogg::HeaderSize + page[ogg::SegmentCountOffset])) return false;
    const ogg::TPageHeader header = ogg::ReadPageHeader(page);
    const std::uint32_t sequence = ogg::ReadLittleEndian32(page + ogg::SequenceNumberOffset);
    TLogicalStream& logical = StreamOf(header.SerialNumber, sequence);
    logical.LastSequence = sequence;
    if (header.BeginsStream() && !logical.Begun) ReadIdentification(logical, page, header);
    if (header.GranulePosition != -1) logical.LastGranule = header.GranulePosition;
    if (header.EndsStream()) logical.Ended = true;
    Offset += header.PageSize();
    return true;
  }

  void ReadIdentification(TLogicalStream& Logical, const std::uint8_t* Page, const ogg::TPageHeader& Header) {
    Logical.Begun = true;
    std::uint8_t packet[CodecHeaderBytes];
    const std::size_t size = std::min(FirstPacketSize(Page, Header.SegmentCount), sizeof packet);
    const std::size_t got = Input.ReadAt(Offset + Header.HeaderAndTableSize(), packet, size);
    Logical.Header = ReadCodecHeader(packet, got);
    Logical.HeadSize = std::min(got, Logical.Head.size());
    std::copy_n(packet, Logical.HeadSize, Logical.Head.begin());
  }

  // The logical stream of Serial, added with its first page's Sequence
  // when this page is its first in the stream.
  TLogicalStream& StreamOf(std::uint32_t Serial, std::uint32_t Sequence) {
    const auto [found, added] = Index.try_emplace(Serial, Content.Streams.size());
    if (added) {
      Content.Streams.emplace_back();
      Content.Streams.back().Serial = Serial;
      Content.Streams.back().FirstSequence = Sequence;
    }
    return Content.Streams[found->second];
  }

  TPieceReader Input;
  std::int64_t Offset = 0;
  const std::int64_t End;
  TStreamContent Content;
  std::unordered_map<std::uint32_t, std::size_t> Index;  // serial to its place in Content.Streams
};

}  // namespace

std::optional<std::int64_t> TLogicalStream::Frames() const {
  if (Header.Codec == cdVp8 && LastGranule >= 0) return LastGranule >> 32;
  if (Header.Codec != cdTheora || LastGranule < 0) return std::nullopt;
  const int shift = Header.GranuleShift;
  const std::int64_t keyFrame = LastGranule >> shift;
  const std::int64_t sinceKeyFrame = LastGranule & ((std::int64_t{1} << shift) - 1);
  return keyFrame + sinceKeyFrame + (Header.FramesCountFromZero ? 1 : 0);
}

std::optional<double> TLogicalStream::FrameRate() const {
  if (!IsVideoCodec(Header.Codec) || Header.FrameRateNumerator == 0 || Header.FrameRateDenominator == 0) {
    return std::nullopt;
  }
  return static_cast<double>(Header.FrameRateNumerator) / Header.FrameRateDenominator;
}

std::optional<double> TLogicalStream::Duration() const {
  if (IsVideoCodec(Header.Codec)) {
    const std::optional<std::int64_t> frames = Frames();
    const std::optional<double> rate = FrameRate();
    if (!frames || !rate) return std::nullopt;
    return static_cast<double>(*frames) / *rate;
  }
  if (!IsAudioCodec(Header.Codec) || Header.SampleRate == 0 || LastGranule < 0) return std::nullopt;
  const std::int64_t samples = std::max<std::int64_t>(0, LastGranule - Header.PreSkip);
  return static_cast<double>(samples) / Header.SampleRate;
}

bool TStreamContent::Complete() const {
  return !Streams.empty() &&
         std::all_of(Streams.begin(), Streams.end(), [](const TLogicalStream& s) { return s.Begun && s.Ended; });
}

TStreamContent DescribeStream(TFileStream& Input, std::int64_t Start, std::int64_t Size) {
  return DescribeStream(Input, {{Start, Size, jrNone}});
}

TStreamContent DescribeStream(TFileStream& Input, const TStreamPieces& Pieces) {
  return TContentReader(Input, Pieces).Read();
}

const char* ContentExtension(const TStreamContent& Content) {
  bool begun = false;
  bool video = false;
  bool allAudio = true;
  int media = 0;
  TCodec only = cdUnknown;
  for (const TLogicalStream& logical : Content.Streams) {
    begun |= logical.Begun;
    const TCodec codec = logical.Header.Codec;
    if (codec == cdSkeleton) continue;
    ++media;
    only = codec;
    video |= IsVideoCodec(codec);
    allAudio &= IsAudioCodec(codec);
  }
  if (!begun) return ".ogg";
  if (video) return ".ogv";
  if (media == 0 || !allAudio) return ".ogx";
  if (media == 1 && only == cdOpus) return ".opus";
  if (media == 1 && only == cdSpeex) return ".spx";
  return ".oga";
}

}  // namespace quillfen
