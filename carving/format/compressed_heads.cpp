#include "carving/format/compressed_heads.h"

#include <algorithm>
#include <cstring>

namespace quillfen::compressed {
namespace {

// Reads deflate's bits, least significant first; past the end, Ended.
class TBitReader {
 public:
  TBitReader(const std::uint8_t* At, const std::uint8_t* End) : At(At), End(End) {}

  unsigned Bits(int Count) {
    unsigned value = 0;
    for (int i = 0; i < Count; ++i, ++Bit) {
      if (At + Bit / 8 >= End) {
        Ended = true;
        return value;
      }
      value |= ((At[Bit / 8] >> (Bit % 8)) & 1u) << i;
    }
    return value;
  }
  // The byte after the bits read so far.
  const std::uint8_t* NextByte() const { return At + (Bit + 7) / 8; }

  bool Ended = false;

 private:
  const std::uint8_t* const At;
  const std::uint8_t* const End;
  std::size_t Bit = 0;
};

constexpr int StoredBlock = 0;
constexpr int FixedBlock = 1;
constexpr int DynamicBlock = 2;
// The most literal/length and distance codes a dynamic block may have: 286
// and 30 (257 + 29, 1 + 29).
constexpr unsigned MostLengthCodes = 29;
constexpr unsigned MostDistanceCodes = 29;
constexpr int CodeLengthCodeBits = 3;

// Whether the code lengths Lengths make a complete prefix code, as a
// decoder requires of the code that codes a dynamic block's tables.
bool IsCompleteCode(const unsigned* Lengths, int Count) {
  int count[8] = {};
  for (int i = 0; i < Count; ++i) ++count[Lengths[i]];
  if (count[0] == Count) return false;
  int left = 1;
  for (int length = 1; length < 8; ++length) {
    left = 2 * left - count[length];
    if (left < 0) return false;
  }
  return left == 0;
}

bool StartsWith(const std::uint8_t* At, const std::uint8_t* End, const std::uint8_t* Magic, std::size_t Size) {
  const auto held = static_cast<std::size_t>(End - At);
  return std::memcmp(At, Magic, std::min(held, Size)) == 0;
}

std::uint16_t Read16(const std::uint8_t* At) { return static_cast<std::uint16_t>(At[0] | At[1] << 8); }

// The bytes after a zero-terminated field from At on, or End where it runs on.
const std::uint8_t* AfterText(const std::uint8_t* At, const std::uint8_t* End) {
  const auto* zero = static_cast<const std::uint8_t*>(std::memchr(At, 0, static_cast<std::size_t>(End - At)));
  return zero != nullptr ? zero + 1 : End;
}

// A zip entry's data as its method's own first bytes show them.
bool MayStartZipData(std::uint16_t Method, const std::uint8_t* Data, const std::uint8_t* End) {
  if (Data >= End) return true;
  switch (Method) {
    case ZipDeflate:
      return MayStartDeflate(Data, End, true);
    case ZipBzip2:
      return StartsWith(Data, End, Bzip2Signature, sizeof Bzip2Signature);
    case ZipZstd:
      return StartsWith(Data, End, ZstdSignature, sizeof ZstdSignature);
    case ZipXz:
      return StartsWith(Data, End, XzSignature, sizeof XzSignature);
    case ZipLzma:
      return End - Data < ZipLzmaPropertiesSizeOffset + 2 ||
             Read16(Data + ZipLzmaPropertiesSizeOffset) == ZipLzmaPropertiesSize;
    default:
      return false;
  }
}

bool MayStartZip(const std::uint8_t* At, const std::uint8_t* End) {
  if (End - At < ZipHeaderSize) return true;
  const std::uint16_t flags = Read16(At + ZipFlagsOffset);
  if ((flags & (ZipEncryptedFlag | ZipStrongEncryptionFlag)) != 0) return false;
  const std::uint16_t method = Read16(At + ZipMethodOffset);
  if (method == ZipStored) return false;
  const std::uint8_t* data = At + ZipHeaderSize + Read16(At + ZipNameLengthOffset) + Read16(At + ZipExtraLengthOffset);
  return MayStartZipData(method, data, End);
}

bool MayStartGzip(const std::uint8_t* At, const std::uint8_t* End) {
  if (End - At < GzipHeaderSize) return true;
  const std::uint8_t flags = At[GzipFlagsOffset];
  if ((flags & GzipReservedFlags) != 0) return false;
  const std::uint8_t* data = At + GzipHeaderSize;
  if ((flags & GzipExtraFlag) != 0) {
    if (End - data < 2) return true;
    data += 2 + Read16(data);
  }
  if ((flags & GzipNameFlag) != 0 && data < End) data = AfterText(data, End);
  if ((flags & GzipCommentFlag) != 0 && data < End) data = AfterText(data, End);
  if ((flags & GzipHeaderChecksumFlag) != 0) data += 2;
  return data >= End || MayStartDeflate(data, End, true);
}

bool MayStartXz(const std::uint8_t* At, const std::uint8_t* End) {
  constexpr int flagsOffset = sizeof XzSignature;
  if (End - At < flagsOffset + 2) return true;
  // The first flags byte is reserved; the second holds the check's kind.
  return At[flagsOffset] == 0 && (At[flagsOffset + 1] & 0xF0) == 0;
}

bool MayStartBzip2(const std::uint8_t* At, const std::uint8_t* End) {
  if (End - At < Bzip2HeaderSize) return true;
  if (At[3] < '1' || At[3] > '9') return false;
  const std::uint8_t* magic = At + Bzip2HeaderSize;
  if (magic >= End) return true;
  return StartsWith(magic, End, Bzip2BlockMagic, sizeof Bzip2BlockMagic) ||
         StartsWith(magic, End, Bzip2EndMagic, sizeof Bzip2EndMagic);
}

bool MayStartZstd(const std::uint8_t* At, const std::uint8_t* End) {
  constexpr int descriptorOffset = sizeof ZstdSignature;
  if (End - At <= descriptorOffset) return true;
  return (At[descriptorOffset] & ZstdReservedBit) == 0;
}

}  // namespace

bool MayStartDeflate(const std::uint8_t* At, const std::uint8_t* End, bool AllowFixed) {
  TBitReader bits(At, End);
  bits.Bits(1);  // the last block or not
  const unsigned type = bits.Bits(2);
  if (bits.Ended) return true;
  if (type == FixedBlock) return AllowFixed;
  if (type == StoredBlock) {
    const std::uint8_t* length = bits.NextByte();
    if (End - length < 4) return true;
    return Read16(length) == static_cast<std::uint16_t>(~Read16(length + 2));
  }
  if (type != DynamicBlock) return false;
  const unsigned lengthCodes = bits.Bits(5);
  const unsigned distanceCodes = bits.Bits(5);
  const int codeLengthCodes = static_cast<int>(bits.Bits(4)) + 4;
  if (bits.Ended) return true;
  if (lengthCodes > MostLengthCodes || distanceCodes > MostDistanceCodes) return false;
  unsigned lengths[19] = {};
  for (int i = 0; i < codeLengthCodes; ++i) lengths[i] = bits.Bits(CodeLengthCodeBits);
  return bits.Ended || IsCompleteCode(lengths, codeLengthCodes);
}

bool MayStartContainer(const std::uint8_t* At, const std::uint8_t* End) {
  // The kernel looks at four bytes at least; a longer magic that the bytes
  // cut off fits as far as it goes.
  if (StartsWith(At, End, ZipSignature, sizeof ZipSignature)) return MayStartZip(At, End);
  if (StartsWith(At, End, GzipSignature, sizeof GzipSignature)) return MayStartGzip(At, End);
  if (StartsWith(At, End, XzSignature, sizeof XzSignature)) return MayStartXz(At, End);
  if (StartsWith(At, End, Bzip2Signature, sizeof Bzip2Signature)) return MayStartBzip2(At, End);
  if (StartsWith(At, End, ZstdSignature, sizeof ZstdSignature)) return MayStartZstd(At, End);
  return IsZlibHeader(At[0], At[1]) && MayStartDeflate(At + ZlibHeaderSize, End, false);
}

}  // namespace quillfen::compressed
