#include "carving/format/stream_content.h"

#include <algorithm>
#include <limits>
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

// The bytes of one stream, offsets counted from its first byte.
class TStreamBytes {
 public:
  virtual ~TStreamBytes() = default;
  // Reads up to Count bytes at Offset into Buffer; returns how many
  // arrived, fewer at the stream's end or where a read fails.
  virtual std::size_t ReadAt(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count) = 0;
};

// A stream made of pieces as one run of bytes.
class TPieceReader final : public TStreamBytes {
 public:
  TPieceReader(TFileStream& Input, const TStreamPieces& Pieces) : Input(Input), Pieces(Pieces) {}

  std::size_t ReadAt(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count) override {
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

// Bytes held in memory.
class TSpanReader final : public TStreamBytes {
 public:
  explicit TSpanReader(std::span<const std::uint8_t> Bytes) : Bytes(Bytes) {}

  std::size_t ReadAt(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count) override {
    const auto at = static_cast<std::size_t>(std::min<std::int64_t>(Offset, static_cast<std::int64_t>(Bytes.size())));
    const std::size_t got = std::min(Count, Bytes.size() - at);
    std::copy_n(Bytes.data() + at, got, Buffer);
    return got;
  }

 private:
  const std::span<const std::uint8_t> Bytes;
};

// Streams up to this size are read whole to be described, longer ones a
// page header at a time.
constexpr std::int64_t ReadWholeUpTo = std::int64_t{1} << 20;

std::int64_t SizeOf(const TStreamPieces& Pieces) {
  std::int64_t size = 0;
  for (const TStreamPiece& piece : Pieces) size += piece.Size;
  return size;
}

class TContentReader {
 public:
  TContentReader(TStreamBytes& Bytes, std::int64_t Size) : Bytes(Bytes), End(Size) {}

  TStreamContent Read() {
    while (ReadPage()) {
    }
    return Take();
  }

  // Takes in the page at Offset and moves past it; false at the stream's
  // end or where no page can be read.
  bool ReadPage() {
    std::uint8_t page[ogg::HeaderSize + ogg::MaxSegmentCount];
    const std::int64_t room = End - Offset;
    if (room < ogg::HeaderSize) return false;
    const auto wanted = static_cast<std::size_t>(std::min<std::int64_t>(room, sizeof page));
    const std::size_t got = Bytes.ReadAt(Offset, page, wanted);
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

  TStreamContent Take() { return std::move(Content); }

 private:
  void ReadIdentification(TLogicalStream& Logical, const std::uint8_t* Page, const ogg::TPageHeader& Header) {
    Logical.Begun = true;
    std::uint8_t packet[CodecHeaderBytes];
    const std::size_t size = std::min(FirstPacketSize(Page, Header.SegmentCount), sizeof packet);
    const std::size_t got = Bytes.ReadAt(Offset + Header.HeaderAndTableSize(), packet, size);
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

  TStreamBytes& Bytes;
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

namespace {

// The content of the Size bytes of Pieces, read from Input.
TStreamContent ReadContent(TFileStream& Input, const TStreamPieces& Pieces, std::int64_t Size) {
  if (Pieces.size() != 1 || Pieces[0].IsZeroRun() || Size > ReadWholeUpTo) {
    TPieceReader bytes(Input, Pieces);
    return TContentReader(bytes, Size).Read();
  }
  // One read of a short stream costs less than a read of each page's header
  // (a GiB of 200 KB streams: 194,000 reads of a few hundred bytes). Kept
  // per thread, so that a buffer of up to a MiB is not mapped anew for each
  // stream.
  thread_local std::vector<std::uint8_t> whole;
  whole.resize(static_cast<std::size_t>(Size));
  const std::size_t got = Input.ReadAt(Pieces[0].Start, whole.data(), whole.size());
  TSpanReader bytes({whole.data(), got});
  return TContentReader(bytes, Size).Read();
}

}  // namespace

TStreamContent DescribeStream(TFileStream& Input, std::int64_t Start, std::int64_t Size) {
  return DescribeStream(Input, {{Start, Size, jrNone}});
}

TStreamContent DescribeStream(TFileStream& Input, const TStreamPieces& Pieces) {
  const std::int64_t size = SizeOf(Pieces);
  TStreamContent content;
  // A plain stream just copied is read where the copy left it.
  const bool read = Pieces.size() == 1 && !Pieces[0].IsZeroRun() &&
                    Input.ReadCopiedBytes(Pieces[0].Start, size, [&](std::span<const std::uint8_t> Bytes) {
                      TSpanReader bytes(Bytes);
                      content = TContentReader(bytes, size).Read();
                    });
  if (!read) content = ReadContent(Input, Pieces, size);
  content.Pieces = Pieces;
  return content;
}

// What of a page the description reads: its header and segment table, and
// of a first page the start of its first packet; the rest is passed over.
class TContentCollector::TPages final : public TStreamBytes {
 public:
  TPages() : Reader(*this, std::numeric_limits<std::int64_t>::max()) {}

  void Take(std::span<const std::uint8_t> Bytes) {
    while (!Stopped) {
      if (Skipped > 0) {
        if (Bytes.empty()) return;
        const auto passed = static_cast<std::size_t>(std::min<std::int64_t>(Skipped, Bytes.size()));
        Bytes = Bytes.subspan(passed);
        Skipped -= static_cast<std::int64_t>(passed);
        if (Skipped == 0) NextPage();
        continue;
      }
      const std::size_t needed = Needed();
      if (needed == 0) {
        Stopped = true;  // no page: the description ends, as DescribeStream's would
      } else if (Page.size() < needed) {
        if (Bytes.empty()) return;
        const std::size_t taken = std::min(needed - Page.size(), Bytes.size());
        Page.insert(Page.end(), Bytes.begin(), Bytes.begin() + static_cast<std::ptrdiff_t>(taken));
        Bytes = Bytes.subspan(taken);
      } else {
        ReadPage();
      }
    }
  }

  TStreamContent Finish() { return Reader.Take(); }

  std::size_t ReadAt(std::int64_t Offset, std::uint8_t* Buffer, std::size_t Count) override {
    if (Offset < PageStart || Offset - PageStart >= static_cast<std::int64_t>(Page.size())) return 0;
    const auto skipped = static_cast<std::size_t>(Offset - PageStart);
    const std::size_t copied = std::min(Count, Page.size() - skipped);
    std::copy_n(Page.begin() + static_cast<std::ptrdiff_t>(skipped), copied, Buffer);
    return copied;
  }

 private:
  // How many of the page's first bytes the reader reads, as far as the
  // bytes so far tell; 0 once they show no page.
  std::size_t Needed() const {
    if (Page.size() < static_cast<std::size_t>(ogg::HeaderSize)) return ogg::HeaderSize;
    if (!ogg::StartsWithCapturePattern(Page.data())) return 0;
    const std::size_t table = ogg::HeaderSize + Page[ogg::SegmentCountOffset];
    if (Page.size() < table) return table;
    const ogg::TPageHeader header = ogg::ReadPageHeader(Page.data());
    std::size_t wanted = table;
    if (header.BeginsStream()) wanted += std::min(FirstPacketSize(Page.data(), header.SegmentCount), CodecHeaderBytes);
    return std::min<std::size_t>(wanted, static_cast<std::size_t>(header.PageSize()));
  }

  void ReadPage() {
    const int pageSize = ogg::ReadPageHeader(Page.data()).PageSize();
    Stopped = !Reader.ReadPage();
    Skipped = pageSize - static_cast<std::int64_t>(Page.size());
    if (Skipped == 0) NextPage();
  }

  void NextPage() {
    PageStart += static_cast<std::int64_t>(ogg::ReadPageHeader(Page.data()).PageSize());
    Page.clear();
  }

  TContentReader Reader;
  std::vector<std::uint8_t> Page;  // the first bytes of the page being taken
  std::int64_t PageStart = 0;
  std::int64_t Skipped = 0;  // bytes of the page still to pass over
  bool Stopped = false;
};

TContentCollector::TContentCollector() : Pages(std::make_unique<TPages>()) {}

TContentCollector::~TContentCollector() = default;

TContentCollector::TContentCollector(TContentCollector&&) noexcept = default;

TContentCollector& TContentCollector::operator=(TContentCollector&&) noexcept = default;

void TContentCollector::Take(std::span<const std::uint8_t> Bytes) { Pages->Take(Bytes); }

TStreamContent TContentCollector::Finish() { return Pages->Finish(); }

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
