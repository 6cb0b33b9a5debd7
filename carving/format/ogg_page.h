// The Ogg page (RFC 3533), as far as carving needs it. Offsets are counted
// from the first byte of a page; multi-byte fields are little-endian.
//
//   0  capture pattern "OggS"       14  bitstream serial number (4)
//   4  stream structure version     18  page sequence number (4)
//   5  header type flags            22  CRC checksum (4)
//   6  granule position (8)         26  number of page segments n
//  27  segment table: n lacing values, one byte each
//  27 + n  the body: as many bytes as the lacing values add up to
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace quillfen::ogg {

// "OggS" read as one little-endian 32-bit value.
inline constexpr std::uint32_t CapturePattern = 0x5367674F;
inline constexpr char CapturePatternText[] = "OggS";
inline constexpr int CapturePatternSize = 4;

inline constexpr int VersionOffset = 4;
inline constexpr int FlagsOffset = 5;
inline constexpr int GranulePositionOffset = 6;
inline constexpr int SerialNumberOffset = 14;
inline constexpr int SequenceNumberOffset = 18;
inline constexpr int ChecksumOffset = 22;
inline constexpr int ChecksumSize = 4;
inline constexpr int SegmentCountOffset = 26;
// Bytes of header before the segment table.
inline constexpr int HeaderSize = 27;

// The only stream structure version there is.
inline constexpr std::uint8_t StreamStructureVersion = 0;

// Header type flags.
inline constexpr std::uint8_t ContinuedPacketFlag = 0x01;
inline constexpr std::uint8_t BeginningOfStreamFlag = 0x02;  // first page of a logical stream
inline constexpr std::uint8_t EndOfStreamFlag = 0x04;        // last page of a logical stream

inline constexpr int MaxSegmentCount = 255;
inline constexpr int MaxLacingValue = 255;
// The largest page there can be: a full segment table of full segments.
inline constexpr int MaxPageSize = HeaderSize + MaxSegmentCount + MaxSegmentCount * MaxLacingValue;

// The fields of one page header, with the page's extent.
struct TPageHeader {
  std::uint8_t Version = 0;
  std::uint8_t Flags = 0;
  std::int64_t GranulePosition = 0;
  std::uint32_t SerialNumber = 0;
  std::uint32_t SequenceNumber = 0;
  std::uint32_t Checksum = 0;
  int SegmentCount = 0;
  int BodySize = 0;

  int HeaderAndTableSize() const { return HeaderSize + SegmentCount; }
  int PageSize() const { return HeaderAndTableSize() + BodySize; }
  bool BeginsStream() const { return (Flags & BeginningOfStreamFlag) != 0; }
  bool EndsStream() const { return (Flags & EndOfStreamFlag) != 0; }
};

inline std::uint32_t ReadLittleEndian32(const std::uint8_t* Bytes) {
  return static_cast<std::uint32_t>(Bytes[0]) | static_cast<std::uint32_t>(Bytes[1]) << 8 |
         static_cast<std::uint32_t>(Bytes[2]) << 16 | static_cast<std::uint32_t>(Bytes[3]) << 24;
}

inline std::uint64_t ReadLittleEndian64(const std::uint8_t* Bytes) {
  return static_cast<std::uint64_t>(ReadLittleEndian32(Bytes)) |
         static_cast<std::uint64_t>(ReadLittleEndian32(Bytes + 4)) << 32;
}

// The sum of Count bytes, eight at a time (sixteen where the processor has
// SSE2): junk full of capture patterns makes the search add up many segment
// tables.
inline int SumOfBytes(const std::uint8_t* Bytes, int Count) {
#ifdef __SSE2__
  __m128i sums = _mm_setzero_si128();  // two 64-bit sums of eight bytes each
  int at = 0;
  for (; at + 16 <= Count; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Bytes + at));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  int total = _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
  for (; at < Count; ++at) total += Bytes[at];
  return total;
#else
  constexpr std::uint64_t EvenBytes = 0x00FF00FF00FF00FFull;
  std::uint64_t pairs = 0;  // four 16-bit sums; 32 words of 8 bytes stay below 2^16 in each
  int index = 0;
  for (; index + 8 <= Count; index += 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, Bytes + index, 8);
    pairs += (word & EvenBytes) + ((word >> 8) & EvenBytes);
  }
  int sum = static_cast<int>((pairs & 0xFFFF) + ((pairs >> 16) & 0xFFFF) + ((pairs >> 32) & 0xFFFF) + (pairs >> 48));
  for (; index < Count; ++index) sum += Bytes[index];
  return sum;
#endif
}

// How much may be read after a segment table: the table only, or room for
// the largest table (MaxSegmentCount + 1 bytes from the table's start on).
enum TTableRoom { trTableOnly, trLargestTable };

// SumOfBytes where the largest table's room may be read: the same sixteen
// steps whatever Count, masking the bytes past it. Junk full of capture
// patterns holds segment counts of every size, on which the end of a loop
// over the table would be mispredicted about every time.
inline int SumOfTableInRoom(const std::uint8_t* Table, int Count) {
#ifdef __SSE2__
  // Byte i of the mask is 0xFF for i < Count: a load per step, where a
  // comparison against the step's indices takes two more instructions.
  static constexpr auto masks = [] {
    std::array<std::uint8_t, 2 * (MaxSegmentCount + 1)> bytes{};
    for (int i = 0; i <= MaxSegmentCount; ++i) bytes[i] = 0xFF;
    return bytes;
  }();
  const std::uint8_t* mask = masks.data() + (MaxSegmentCount + 1) - Count;
  __m128i sums = _mm_setzero_si128();
  for (int at = 0; at <= MaxSegmentCount; at += 16) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Table + at));
    const __m128i kept = _mm_and_si128(bytes, _mm_loadu_si128(reinterpret_cast<const __m128i*>(mask + at)));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(kept, _mm_setzero_si128()));
  }
  return _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
#else
  return SumOfBytes(Table, Count);
#endif
}

// True when Bytes begins with the capture pattern.
inline bool StartsWithCapturePattern(const std::uint8_t* Bytes) {
  return std::memcmp(Bytes, CapturePatternText, CapturePatternSize) == 0;
}

// The header of the page at Page, which must hold the 27 header bytes and
// the segment table after them, and as much after as Room says.
inline TPageHeader ReadPageHeader(const std::uint8_t* Page, TTableRoom Room = trTableOnly) {
  TPageHeader header;
  header.Version = Page[VersionOffset];
  header.Flags = Page[FlagsOffset];
  header.GranulePosition = static_cast<std::int64_t>(ReadLittleEndian64(Page + GranulePositionOffset));
  header.SerialNumber = ReadLittleEndian32(Page + SerialNumberOffset);
  header.SequenceNumber = ReadLittleEndian32(Page + SequenceNumberOffset);
  header.Checksum = ReadLittleEndian32(Page + ChecksumOffset);
  header.SegmentCount = Page[SegmentCountOffset];
  header.BodySize = Room == trLargestTable ? SumOfTableInRoom(Page + HeaderSize, header.SegmentCount)
                                           : SumOfBytes(Page + HeaderSize, header.SegmentCount);
  return header;
}

}  // namespace quillfen::ogg
