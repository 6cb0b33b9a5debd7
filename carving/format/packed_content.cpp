/*
 * Turns stream descriptions into a compact run of bytes and back. The format is positional, with
 * no tags or overall length, so the unpacking side must read the fields in exactly the order and
 * encoding the packing side wrote them; a change to one needs the same change to the other. The
 * stream's size is not stored: both directions take it as an argument and must be given the same
 * value, since end positions are kept relative to it. A flags byte per logical stream tells which
 * optional fields follow.
 */
#include "carving/format/packed_content.h"

#include <algorithm>

namespace quillfen {
namespace {

// Kept in one byte per logical stream. A clear lfGranule stands for a LastGranule of -1, for which
// no bytes are written.
enum TLogicalFlags : std::uint8_t {
  lfBegun = 1,
  lfEnded = 2,
  lfPlaced = 4,  // its pages do not span the whole stream: where they begin and end follows
  lfGranule = 8,
  lfFromZero = 16,
};

class TPacker {
 public:
  explicit TPacker(std::deque<std::uint8_t>& Bytes) : Bytes(Bytes) {}

  void Byte(std::uint8_t Value) { Bytes.push_back(Value); }
  void Word(std::uint32_t Value) {
    for (int i = 0; i < 4; ++i) Byte(static_cast<std::uint8_t>(Value >> (8 * i)));
  }
  // Seven bits a byte, the lowest first; the top bit says more follow.
  void Number(std::uint64_t Value) {
    // 300 (0x12C) becomes 0xAC, its low seven bits with the top bit set, then 0x02; values below
    // 128 take one byte.
    for (; Value >= 0x80; Value >>= 7) Byte(static_cast<std::uint8_t>(Value | 0x80));
    Byte(static_cast<std::uint8_t>(Value));
  }
  // Small values of either sign in few bytes.
  void Signed(std::int64_t Value) {
    // The sign moves to the lowest bit: 0, -1, 1, -2 become 0, 1, 2, 3. Without this a negative
    // value would fill ten bytes.
    Number((static_cast<std::uint64_t>(Value) << 1) ^ static_cast<std::uint64_t>(Value >> 63));
  }

 private:
  std::deque<std::uint8_t>& Bytes;
};

// Reads what TPacker wrote, each call moving At past the bytes it used. It refers to the deque
// rather than copying it, so the deque must outlive it.
class TUnpacker {
 public:
  TUnpacker(const std::deque<std::uint8_t>& Bytes, std::size_t At) : Bytes(Bytes), At(At) {}

  std::uint8_t Byte() { return Bytes[At++]; }
  std::uint32_t Word() {
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) value |= static_cast<std::uint32_t>(Byte()) << (8 * i);
    return value;
  }
  std::uint64_t Number() {
    std::uint64_t value = 0;
    for (int shift = 0;; shift += 7) {
      const std::uint8_t byte = Byte();
      // Undoes the seven-bit groups: 0xAC, 0x02 gives 44 + (2 << 7) = 300.
      value |= static_cast<std::uint64_t>(byte & 0x7F) << shift;
      if (byte < 0x80) return value;
    }
  }
  std::int64_t Signed() {
    const std::uint64_t value = Number();
    // An odd value was negative: 3 gives 1 ^ -1 = -2.
    return static_cast<std::int64_t>(value >> 1) ^ -static_cast<std::int64_t>(value & 1);
  }
  std::size_t Position() const { return At; }

 private:
  const std::deque<std::uint8_t>& Bytes;
  std::size_t At;
};

void PackLogical(TPacker& Out, const TLogicalStream& Logical, std::int64_t Size) {
  const bool placed = Logical.FirstPageAt != 0 || Logical.LastPageEnd != Size;
  std::uint8_t flags = 0;
  if (Logical.Begun) flags |= lfBegun;
  if (Logical.Ended) flags |= lfEnded;
  if (placed) flags |= lfPlaced;
  if (Logical.LastGranule != -1) flags |= lfGranule;
  if (Logical.Header.FramesCountFromZero) flags |= lfFromZero;
  Out.Word(Logical.Serial);
  Out.Byte(flags);
  Out.Number(Logical.FirstSequence);
  // Subtracted in 64 bits, so a last number below the first stays a small negative: 7 to 5 is
  // stored as -2.
  Out.Signed(static_cast<std::int64_t>(Logical.LastSequence) - Logical.FirstSequence);
  if (Logical.LastGranule != -1) Out.Signed(Logical.LastGranule);
  if (placed) {
    Out.Number(static_cast<std::uint64_t>(Logical.FirstPageAt));
    // Counted back from the end: with Size 10000 and LastPageEnd 9900, 100 is stored, in one byte
    // instead of two.
    Out.Number(static_cast<std::uint64_t>(Size - Logical.LastPageEnd));
  }
  if (!Logical.Begun) return;
  const TCodecHeader& header = Logical.Header;
  Out.Byte(static_cast<std::uint8_t>(header.Codec));
  Out.Number(header.SampleRate);
  Out.Signed(header.PreSkip);
  Out.Number(header.FrameRateNumerator);
  Out.Number(header.FrameRateDenominator);
  // This and HeadSize get one byte each, so only values from 0 to 255 come back unchanged.
  Out.Byte(static_cast<std::uint8_t>(header.GranuleShift));
  Out.Byte(static_cast<std::uint8_t>(Logical.HeadSize));
  for (std::size_t i = 0; i < Logical.HeadSize; ++i) Out.Byte(Logical.Head[i]);
}

TLogicalStream UnpackLogical(TUnpacker& In, std::int64_t Size) {
  TLogicalStream logical;
  logical.Serial = In.Word();
  const std::uint8_t flags = In.Byte();
  logical.Begun = (flags & lfBegun) != 0;
  logical.Ended = (flags & lfEnded) != 0;
  logical.FirstSequence = static_cast<std::uint32_t>(In.Number());
  logical.LastSequence = static_cast<std::uint32_t>(logical.FirstSequence + In.Signed());
  if ((flags & lfGranule) != 0) logical.LastGranule = In.Signed();
  // The default for a stream without lfPlaced; the branch below replaces it.
  logical.LastPageEnd = Size;
  if ((flags & lfPlaced) != 0) {
    logical.FirstPageAt = static_cast<std::int64_t>(In.Number());
    logical.LastPageEnd = Size - static_cast<std::int64_t>(In.Number());
  }
  logical.Header.FramesCountFromZero = (flags & lfFromZero) != 0;
  if (!logical.Begun) return logical;
  TCodecHeader& header = logical.Header;
  header.Codec = static_cast<TCodec>(In.Byte());
  header.SampleRate = static_cast<std::uint32_t>(In.Number());
  header.PreSkip = In.Signed();
  header.FrameRateNumerator = static_cast<std::uint32_t>(In.Number());
  header.FrameRateDenominator = static_cast<std::uint32_t>(In.Number());
  header.GranuleShift = In.Byte();
  // Bounded by the array, so that the loop below cannot write past Head.
  logical.HeadSize = std::min<std::size_t>(In.Byte(), logical.Head.size());
  for (std::size_t i = 0; i < logical.HeadSize; ++i) logical.Head[i] = In.Byte();
  return logical;
}

}  // namespace

void PackContent(const TStreamContent& Content, std::int64_t Size, std::deque<std::uint8_t>& Bytes) {
  TPacker out(Bytes);
  out.Number(Content.Streams.size());
  for (const TLogicalStream& logical : Content.Streams) PackLogical(out, logical, Size);
  out.Number(Content.Damaged.size());
  for (const TDamagedSpan& span : Content.Damaged) {
    out.Byte(static_cast<std::uint8_t>(span.Kind));
    out.Word(span.Serial);
    out.Number(span.FirstSequence);
    out.Signed(static_cast<std::int64_t>(span.LastSequence) - span.FirstSequence);
    out.Number(static_cast<std::uint64_t>(span.Start));
    // The length, not the end, is stored: a span from 5000 to 5100 needs one byte here, not two.
    out.Number(static_cast<std::uint64_t>(span.End - span.Start));
  }
  out.Signed(Content.SearchCappedAt);
}

TStreamContent UnpackContent(const std::deque<std::uint8_t>& Bytes, std::size_t At, std::int64_t Size,
                             std::size_t* End) {
  TUnpacker in(Bytes, At);
  TStreamContent content;
  content.Streams.resize(in.Number());
  for (TLogicalStream& logical : content.Streams) logical = UnpackLogical(in, Size);
  content.Damaged.resize(in.Number());
  for (TDamagedSpan& span : content.Damaged) {
    span.Kind = static_cast<TDamageKind>(in.Byte());
    span.Serial = in.Word();
    span.FirstSequence = static_cast<std::uint32_t>(in.Number());
    span.LastSequence = static_cast<std::uint32_t>(span.FirstSequence + in.Signed());
    span.Start = static_cast<std::int64_t>(in.Number());
    span.End = span.Start + static_cast<std::int64_t>(in.Number());
  }
  content.SearchCappedAt = in.Signed();
  // Lets a caller go on to whatever was appended after this description.
  if (End != nullptr) *End = in.Position();
  return content;
}

}  // namespace quillfen
