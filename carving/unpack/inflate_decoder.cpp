// Deflate data, decoded by zlib.
#include <zlib.h>

#include <algorithm>
#include <array>
#include <limits>
#include <optional>

#include "carving/core/errors.h"
#include "carving/unpack/decoder.h"

namespace quillfen {
namespace {

// zlib's window bits for each wrapper: 15 for the largest window, negative
// for raw data, 16 more for a gzip member.
int WindowBits(TInflateWrapper Wrapper) {
  switch (Wrapper) {
    case iwRaw:
      return -MAX_WBITS;
    case iwZlib:
      return MAX_WBITS;
    case iwGzip:
      break;
  }
  return MAX_WBITS + 16;
}

// zlib counts in unsigned int: a call is given no more than it can count.
constexpr std::size_t MostPerCall = std::numeric_limits<unsigned>::max();

// What zlib's data_type tells after a call with Z_TREES (zlib.h): the bits
// of the last byte taken that are not used yet, that the call stopped
// right before a block's header, or right after one.
constexpr int UnusedBits = 7;
constexpr int BeforeHeader = 128;
constexpr int AfterHeader = 256;

constexpr unsigned StoredBlock = 0;
// A stored block's header after its three bits: its length and the
// length's complement, two bytes each.
constexpr int StoredLengthsSize = 4;

// The bytes of the data taken last, enough for a stored block's header.
class TTail {
 public:
  void Take(std::span<const std::uint8_t> Bytes) {
    for (const std::uint8_t byte : Bytes.last(std::min(Bytes.size(), Held.size()))) {
      Held[Next] = byte;
      Next = (Next + 1) % Held.size();
    }
  }
  // The byte taken Back bytes before the last one (0: the last).
  std::uint8_t Before(std::size_t Back) const { return Held[(Next + Held.size() - 1 - Back) % Held.size()]; }
  static constexpr std::size_t Size = 8;

 private:
  std::array<std::uint8_t, Size> Held{};
  std::size_t Next = 0;
};

class TInflateDecoder final : public TDecoder {
 public:
  explicit TInflateDecoder(TInflateWrapper Wrapper) : HeaderBit(Wrapper == iwRaw ? 0 : -1) {
    if (inflateInit2(&Stream, WindowBits(Wrapper)) != Z_OK) throw EOutOfMemory();
  }
  ~TInflateDecoder() override { inflateEnd(&Stream); }
  TInflateDecoder(const TInflateDecoder&) = delete;
  TInflateDecoder& operator=(const TInflateDecoder&) = delete;

  TDecodeStep Decode(std::span<const std::uint8_t> In, std::span<std::uint8_t> Out) override {
    const auto inCount = static_cast<uInt>(std::min(In.size(), MostPerCall));
    const auto outCount = static_cast<uInt>(std::min(Out.size(), MostPerCall));
    Stream.next_in = const_cast<Bytef*>(In.data());
    Stream.avail_in = inCount;
    Stream.next_out = Out.data();
    Stream.avail_out = outCount;
    // Stopping at each block's header tells which blocks are stored.
    const int status = inflate(&Stream, Z_TREES);
    TDecodeStep step;
    step.Taken = inCount - Stream.avail_in;
    step.Given = outCount - Stream.avail_out;
    Taken += static_cast<std::int64_t>(step.Taken);
    Tail.Take(In.first(step.Taken));
    NoteBlocks();
    switch (status) {
      case Z_OK:
      case Z_BUF_ERROR:  // no progress possible: more bytes, or room, are wanted
        step.State = dsGoing;
        break;
      case Z_STREAM_END:
        step.State = dsEnded;
        break;
      case Z_MEM_ERROR:
        throw EOutOfMemory();
      default:  // Z_DATA_ERROR, and Z_NEED_DICT: a dictionary no one has
        step.State = dsDamaged;
    }
    return step;
  }

  void Restart() override {
    inflateReset(&Stream);
    HeaderBit = -1;
    Pending.reset();
  }

  TAfterDamage AfterDamage() const override { return {true, AsIs}; }

 private:
  // Keeps the stored blocks that ended, from where the call stopped.
  void NoteBlocks() {
    // A stored block gives each byte as it takes it: it is whole once all
    // are taken.
    if (Pending && Taken >= Pending->second) {
      AsIs.push_back(*Pending);
      Pending.reset();
    }
    if ((Stream.data_type & BeforeHeader) != 0) {
      HeaderBit = Taken * 8 - (Stream.data_type & UnusedBits);
    }
    if ((Stream.data_type & AfterHeader) == 0 || HeaderBit < 0) return;
    const std::int64_t headerByte = HeaderBit / 8;
    // A stored block's header ends in its lengths, right before its bytes:
    // a header that began further back is another block's.
    const std::int64_t back = Taken - 1 - headerByte;
    if (back < StoredLengthsSize || back >= static_cast<std::int64_t>(TTail::Size)) return;
    const unsigned bits = Tail.Before(static_cast<std::size_t>(back)) |
                          static_cast<unsigned>(Tail.Before(static_cast<std::size_t>(back - 1))) << 8;
    if (((bits >> (HeaderBit % 8 + 1)) & 3) != StoredBlock) return;
    const std::int64_t length = Tail.Before(3) | Tail.Before(2) << 8;
    Pending = {Taken, Taken + length};
  }

  z_stream Stream{};
  std::int64_t Taken = 0;  // of the data, since the first member
  TTail Tail;
  // Where the header of the block being decoded begins, in bits from the
  // data's start; -1 before the first.
  std::int64_t HeaderBit;
  std::optional<std::pair<std::int64_t, std::int64_t>> Pending;  // a stored block's bytes not all given yet
  std::vector<std::pair<std::int64_t, std::int64_t>> AsIs;       // stored blocks that ended
};

}  // namespace

std::unique_ptr<TDecoder> MakeInflateDecoder(TInflateWrapper Wrapper) {
  return std::make_unique<TInflateDecoder>(Wrapper);
}

std::string InflateLibrary() { return std::string("zlib ") + zlibVersion(); }

}  // namespace quillfen
