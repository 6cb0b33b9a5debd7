/*
 * Folds pages into a running description of a stream and derives playing time, completeness and a
 * file extension from it. Take adds one page and Append a whole later description; both first put
 * down the unclaimed bytes before it, then update or create the logical stream by serial number,
 * noting jumps in sequence. Damage collects the spans as they are met, joining neighbours, and
 * Content sorts them when asked. Extent and the last page taken carry over from call to call, so
 * pages and parts must come in stream order.
 */
#include "carving/format/stream_content.h"

#include <algorithm>
#include <tuple>

namespace quillfen {
namespace {

// The size of the first packet that begins on a page, as far as this page
// holds it: the lacing values up to and including the first below 255.
std::size_t FirstPacketSize(std::span<const std::uint8_t> Page, int SegmentCount) {
  // Lacing values 255, 255, 10 give 520 and stop there. If all are 255 the packet runs on to
  // another page, and the sum covers this page's share only.
  std::size_t size = 0;
  for (int i = 0; i < SegmentCount; ++i) {
    const std::uint8_t lacing = Page[static_cast<std::size_t>(ogg::HeaderSize + i)];
    size += lacing;
    if (lacing < ogg::MaxLacingValue) break;
  }
  return size;
}

bool InStreamOrder(const TDamagedSpan& A, const TDamagedSpan& B) {
  return std::tie(A.Start, A.End, A.Kind, A.Serial) < std::tie(B.Start, B.End, B.Kind, B.Serial);
}

}  // namespace

// Theora's granule position holds the key frame's number above GranuleShift bits and the frames
// since it below. With a shift of 6, 645 is 10 * 64 + 5, so 15 frames, or 16 where frames count
// from zero. VP8 keeps its count in the upper 32 bits. Without a granule position there is no
// answer.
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
  // PreSkip samples are decoded but not played. At 48,000 Hz, a last granule position of 96,312
  // with a PreSkip of 312 gives 2 seconds; a position below PreSkip gives 0, not a negative time.
  const std::int64_t samples = std::max<std::int64_t>(0, LastGranule - Header.PreSkip);
  return static_cast<double>(samples) / Header.SampleRate;
}

bool TStreamContent::Complete() const {
  // all_of holds for an empty list, so a description without streams has to be turned down first.
  return !Streams.empty() && Damaged.empty() &&
         std::all_of(Streams.begin(), Streams.end(), [](const TLogicalStream& s) { return s.Begun && s.Ended; });
}

// Walks the pieces, summing their sizes. With 1,000 bytes at input offset 5,000 and then 500 at
// 9,000, stream offset 1,200 is 200 into the second piece, so 9,200. A negative offset or one at
// the stream's end matches no piece.
std::int64_t TStreamContent::InputOffset(std::int64_t Offset) const {
  std::int64_t pieceStart = 0;
  for (const TStreamPiece& piece : Pieces) {
    if (Offset >= pieceStart && Offset < pieceStart + piece.Size) {
      return piece.IsZeroRun() ? -1 : piece.Start + (Offset - pieceStart);
    }
    pieceStart += piece.Size;
  }
  return -1;
}

TFirstPacket FirstPacketOf(std::span<const std::uint8_t> Page, const ogg::TPageHeader& Header) {
  TFirstPacket packet;
  const auto tableEnd = static_cast<std::size_t>(Header.HeaderAndTableSize());
  // The lacing values are read next, so the whole segment table must be at hand; otherwise the
  // packet stays empty.
  if (Page.size() <= tableEnd) return packet;
  const std::size_t held = std::min(Page.size(), static_cast<std::size_t>(Header.PageSize())) - tableEnd;
  // The smallest of three limits: the packet's own size, the page's bytes at hand, and the room in
  // Bytes. Bytes past Size are left unset.
  packet.Size = std::min({FirstPacketSize(Page, Header.SegmentCount), held, packet.Bytes.size()});
  std::copy_n(Page.begin() + static_cast<std::ptrdiff_t>(tableEnd), packet.Size, packet.Bytes.begin());
  return packet;
}

TContentBuilder::TContentBuilder(TStreamContent Content, std::int64_t Size)
    : Described(std::move(Content)), Extent(Size), DamageSorted(false) {
  // Pieces are not the builder's to keep: pages taken from here on would make them stale.
  Described.Pieces.clear();
  // The page that ends furthest on is the last one taken, whichever logical stream it belongs to;
  // later bytes that are no page are put down to it.
  const auto last = std::max_element(Described.Streams.begin(), Described.Streams.end(),
                                     [](const TLogicalStream& A, const TLogicalStream& B) {
                                       return A.LastPageEnd < B.LastPageEnd;
                                     });
  if (last == Described.Streams.end()) return;
  AnyPage = true;
  LastSerial = last->Serial;
  LastPageSequence = last->LastSequence;
}

void TContentBuilder::Clear() {
  Described.Streams.clear();
  Described.Damaged.clear();
  Described.Pieces.clear();
  Described.SearchCappedAt = -1;
  Extent = 0;
  AnyPage = false;
  DamageSorted = true;
}

TLogicalStream* TContentBuilder::Find(std::uint32_t Serial) {
  // Most streams hold one logical stream, a few a handful.
  for (TLogicalStream& logical : Described.Streams) {
    if (logical.Serial == Serial) return &logical;
  }
  return nullptr;
}

void TContentBuilder::Damage(const TDamagedSpan& Span) {
  std::vector<TDamagedSpan>& spans = Described.Damaged;
  // Only the span put down last can end where this one starts and go on
  // with it: a damaged page's, or bytes that are no page, in stream order or
  // as Append hands them over.
  if (!spans.empty()) {
    TDamagedSpan& before = spans.back();
    // Damaged pages 7 and 8 of one serial, at 1,000 to 5,000 and 5,000 to 9,000, become one span
    // with sequence numbers 7 to 8. Gaps are never joined. Sequence numbers are unsigned 32-bit,
    // so 0 follows the largest.
    const bool follows = before.End == Span.Start && before.Kind == Span.Kind &&
                         (Span.Kind == dkNotPages || (Span.Kind == dkChecksum && before.Serial == Span.Serial &&
                                                      Span.FirstSequence == before.LastSequence + 1));
    if (follows) {
      before.End = Span.End;
      if (Span.Kind == dkChecksum) before.LastSequence = Span.LastSequence;
      return;
    }
  }
  spans.push_back(Span);
  // A gap starts at its logical stream's previous page end, which may lie before spans already put
  // down, so two or more spans are left for Content to sort.
  DamageSorted = spans.size() < 2;
}

void TContentBuilder::NotPagesUpTo(std::int64_t At, std::uint32_t SerialAfter, std::uint32_t SequenceAfter) {
  if (At <= Extent) return;
  TDamagedSpan span{dkNotPages, SerialAfter, SequenceAfter, SequenceAfter, Extent, At};
  if (AnyPage) {
    span.Serial = LastSerial;
    span.FirstSequence = span.LastSequence = LastPageSequence;
  }
  Damage(span);
  Extent = At;
}

void TContentBuilder::Take(const TDescribedPage& Page) {
  const ogg::TPageHeader& header = Page.Header;
  // Has to come before the last page's fields change below, since these bytes belong to the page
  // before them.
  NotPagesUpTo(Page.At, header.SerialNumber, header.SequenceNumber);
  const std::int64_t end = Page.At + header.PageSize();
  TLogicalStream* logical = Find(header.SerialNumber);
  if (logical == nullptr) {
    logical = &Described.Streams.emplace_back();
    logical->Serial = header.SerialNumber;
    logical->FirstSequence = header.SequenceNumber;
    logical->FirstPageAt = Page.At;
  } else if (header.SequenceNumber != logical->LastSequence + 1) {
    // Any number but the next one counts, a repeated or lower one too. From 41 to 44 the span
    // names 41 and 44, with 42 and 43 missing. Only Damaged grows here, so the pointer into
    // Streams stays valid.
    Damage({dkMissingPages, header.SerialNumber, logical->LastSequence, header.SequenceNumber, logical->LastPageEnd,
            Page.At});
  }
  logical->LastSequence = header.SequenceNumber;
  logical->LastPageEnd = end;
  // Only the first such page of a serial sets the codec header; a later one leaves it as it is.
  if (header.BeginsStream() && !logical->Begun) {
    logical->Begun = true;
    if (Page.FirstPacket != nullptr) {
      logical->Header = ReadCodecHeader(Page.FirstPacket->Bytes.data(), Page.FirstPacket->Size);
      logical->HeadSize = std::min(Page.FirstPacket->Size, logical->Head.size());
      std::copy_n(Page.FirstPacket->Bytes.begin(), logical->HeadSize, logical->Head.begin());
    }
  }
  // In Ogg, -1 marks a page on which no packet ends, so the earlier position stands.
  if (header.GranulePosition != -1) logical->LastGranule = header.GranulePosition;
  if (header.EndsStream()) logical->Ended = true;
  if (!Page.ChecksumMatches) {
    Damage({dkChecksum, header.SerialNumber, header.SequenceNumber, header.SequenceNumber, Page.At, end});
  }
  Extent = end;
  AnyPage = true;
  LastSerial = header.SerialNumber;
  LastPageSequence = header.SequenceNumber;
}

void TContentBuilder::Append(std::int64_t At, const TContentBuilder& Later) {
  // Content sorts Later's spans, which the look at its first span below relies on.
  const TStreamContent& later = Later.Content();
  const auto first = std::min_element(
      later.Streams.begin(), later.Streams.end(),
      [](const TLogicalStream& A, const TLogicalStream& B) { return A.FirstPageAt < B.FirstPageAt; });
  if (first != later.Streams.end()) {
    NotPagesUpTo(At, first->Serial, first->FirstSequence);
  } else {
    NotPagesUpTo(At, 0, 0);
  }
  const auto moved = [At](TDamagedSpan Span) {
    Span.Start += At;
    Span.End += At;
    return Span;
  };
  // Later's first span, at its first byte, may go on with the last one here
  // (the page before, or bytes that are no page); the rest cannot.
  auto span = later.Damaged.begin();
  if (span != later.Damaged.end() && span->Start == 0) {
    TDamagedSpan leading = moved(*span++);
    // Bytes that are no page before Later's first page are put down to the
    // page before them here, as if Later's pages were taken one by one.
    if (leading.Kind == dkNotPages && AnyPage) {
      leading.Serial = LastSerial;
      leading.FirstSequence = leading.LastSequence = LastPageSequence;
    }
    Damage(leading);
  }
  // A copy, so that its offsets can be shifted while Later stays unchanged.
  for (TLogicalStream next : later.Streams) {
    next.FirstPageAt += At;
    next.LastPageEnd += At;
    TLogicalStream* held = Find(next.Serial);
    if (held == nullptr) {
      Described.Streams.push_back(next);
      continue;
    }
    if (next.FirstSequence != held->LastSequence + 1) {
      Damage({dkMissingPages, next.Serial, held->LastSequence, next.FirstSequence, held->LastPageEnd,
              next.FirstPageAt});
    }
    // The part here wins if it already has its first page; otherwise the codec header and first
    // bytes come from Later.
    if (next.Begun && !held->Begun) {
      held->Begun = true;
      held->Header = next.Header;
      held->Head = next.Head;
      held->HeadSize = next.HeadSize;
    }
    held->LastSequence = next.LastSequence;
    held->LastPageEnd = next.LastPageEnd;
    if (next.LastGranule != -1) held->LastGranule = next.LastGranule;
    held->Ended = held->Ended || next.Ended;
  }
  for (; span != later.Damaged.end(); ++span) Damage(moved(*span));
  Extent = std::max(Extent, At + Later.Extent);
  // If Later held no page, the last page here stays the one that following bytes are put down to.
  if (Later.AnyPage) {
    AnyPage = true;
    LastSerial = Later.LastSerial;
    LastPageSequence = Later.LastPageSequence;
  }
}

// Sorts in place although const, so the first call after new damage writes to the builder and must
// not run on two threads at once.
const TStreamContent& TContentBuilder::Content() const {
  if (!DamageSorted) {
    std::sort(Described.Damaged.begin(), Described.Damaged.end(), InStreamOrder);
    DamageSorted = true;
  }
  return Described;
}

// The zeros are used only where no page was taken at all. A Size at or before Extent changes
// nothing.
void TContentBuilder::End(std::int64_t Size) { NotPagesUpTo(Size, 0, 0); }

const char* ContentExtension(const TStreamContent& Content) {
  bool begun = false;
  bool video = false;
  bool allAudio = true;
  int media = 0;
  TCodec only = cdUnknown;
  for (const TLogicalStream& logical : Content.Streams) {
    // Counted before Skeleton is passed over, so a Skeleton stream's first page is enough to rule
    // out ".ogg"; with no other stream the answer is ".ogx".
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
  // Opus with a Skeleton stream still counts as one and gives ".opus"; two Opus streams give
  // ".oga".
  if (media == 1 && only == cdOpus) return ".opus";
  if (media == 1 && only == cdSpeex) return ".spx";
  return ".oga";
}

}  // namespace quillfen
