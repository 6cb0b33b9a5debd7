// The first bytes of the compressed formats the search unpacks, as named
// constants, and the cheap look at them that decides whether bytes may start
// one: the last word on a candidate the search's kernel found, before any
// decoder is asked. Multi-byte fields are little-endian unless said.
//
//   zip local file header (APPNOTE 4.3.7)   "PK\3\4", 30 bytes, name, extra, data
//   gzip member (RFC 1952)                  1f 8b 08 FLG, 10 bytes, optional fields, deflate data
//   zlib stream (RFC 1950)                  CMF FLG (big-endian, a multiple of 31), deflate data
//   xz stream                               fd "7zXZ" 00, stream flags, CRC32 of them
//   bzip2 stream                            "BZh" '1'-'9', then a block's or the end's magic
//   Zstandard frame (RFC 8878)              28 b5 2f fd, frame header descriptor
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillfen::compressed {

// zip: the local file header.
inline constexpr std::uint8_t ZipSignature[] = {'P', 'K', 3, 4};
inline constexpr int ZipHeaderSize = 30;
inline constexpr int ZipFlagsOffset = 6;
inline constexpr int ZipMethodOffset = 8;
inline constexpr int ZipUnpackedSizeOffset = 22;
inline constexpr int ZipNameLengthOffset = 26;
inline constexpr int ZipExtraLengthOffset = 28;
inline constexpr std::uint16_t ZipEncryptedFlag = 0x0001;
inline constexpr std::uint16_t ZipLzmaEndMarkerFlag = 0x0002;  // with method 14: the data ends with a marker
inline constexpr std::uint16_t ZipSizesAfterFlag = 0x0008;     // the sizes follow the data (a data descriptor)
inline constexpr std::uint16_t ZipStrongEncryptionFlag = 0x0040;
// The methods there are decoders for; 0 is a stored entry, whose bytes the
// search finds where they lie.
inline constexpr std::uint16_t ZipStored = 0;
inline constexpr std::uint16_t ZipDeflate = 8;
inline constexpr std::uint16_t ZipBzip2 = 12;
inline constexpr std::uint16_t ZipLzma = 14;
inline constexpr std::uint16_t ZipZstd = 93;
inline constexpr std::uint16_t ZipXz = 95;
// Method 14's data starts with the LZMA SDK's version (2 bytes), the size
// of the properties (2 bytes, 5) and the properties.
inline constexpr int ZipLzmaPropertiesSizeOffset = 2;
inline constexpr int ZipLzmaPropertiesSize = 5;
inline constexpr int ZipLzmaHeadSize = 4 + ZipLzmaPropertiesSize;

// gzip: the member header.
inline constexpr std::uint8_t GzipSignature[] = {0x1F, 0x8B, 8};  // 8: deflate, the only method
inline constexpr int GzipHeaderSize = 10;
inline constexpr int GzipFlagsOffset = 3;
inline constexpr std::uint8_t GzipHeaderChecksumFlag = 0x02;
inline constexpr std::uint8_t GzipExtraFlag = 0x04;
inline constexpr std::uint8_t GzipNameFlag = 0x08;
inline constexpr std::uint8_t GzipCommentFlag = 0x10;
inline constexpr std::uint8_t GzipReservedFlags = 0xE0;

// zlib: CMF is the method (low nibble, 8: deflate) and the window's size
// (high nibble, at most 7: 32 KiB); FLG holds a preset dictionary's flag.
inline constexpr int ZlibHeaderSize = 2;
inline constexpr std::uint8_t ZlibDeflate = 8;
inline constexpr std::uint8_t ZlibLargestWindow = 7;
inline constexpr std::uint8_t ZlibDictionaryFlag = 0x20;
inline constexpr int ZlibCheckDivisor = 31;

// xz: the stream header.
inline constexpr std::uint8_t XzSignature[] = {0xFD, '7', 'z', 'X', 'Z', 0};
inline constexpr int XzHeaderSize = 12;

// bzip2: the stream header and the magic of its first block, or of its end
// where it holds none.
inline constexpr std::uint8_t Bzip2Signature[] = {'B', 'Z', 'h'};
inline constexpr int Bzip2HeaderSize = 4;
inline constexpr std::uint8_t Bzip2BlockMagic[] = {0x31, 0x41, 0x59, 0x26, 0x53, 0x59};
inline constexpr std::uint8_t Bzip2EndMagic[] = {0x17, 0x72, 0x45, 0x38, 0x50, 0x90};

// Zstandard: the frame's magic number and its header descriptor.
inline constexpr std::uint8_t ZstdSignature[] = {0x28, 0xB5, 0x2F, 0xFD};
inline constexpr std::uint8_t ZstdReservedBit = 0x08;

// The first block of deflate data (RFC 1951 3.2.3), from its first bit on,
// as far as its header tells: a stored block's length against its
// complement, and a dynamic one's table counts and code-length code, which
// must make a complete prefix code, as decoders require. A block of fixed
// codes has no header to look at, and fits only where AllowFixed is set.
// Bytes that end before the header does fit as far as they go.
bool MayStartDeflate(const std::uint8_t* At, const std::uint8_t* End, bool AllowFixed);

// Whether the bytes from At on may start a zip entry that holds compressed
// data, a gzip member, a zlib stream, an xz stream, a bzip2 stream or a
// Zstandard frame: the magic, the header's fixed fields, and the first
// deflate block where there is one. Bytes that end (at End) before the
// look is over fit as far as they go; At must leave at least two bytes
// before End. A bare zlib header, two bytes that random data holds every
// few thousand, fits only where its first block is stored or brings its
// own codes: a block of fixed codes, which only the smallest streams begin
// with, is no proof at all.
bool MayStartContainer(const std::uint8_t* At, const std::uint8_t* End);

// The same for the two bytes of a zlib header alone.
inline bool IsZlibHeader(std::uint8_t Method, std::uint8_t Flags) {
  return (Method & 0x0F) == ZlibDeflate && (Method >> 4) <= ZlibLargestWindow && (Flags & ZlibDictionaryFlag) == 0 &&
         ((Method << 8) | Flags) % ZlibCheckDivisor == 0;
}

}  // namespace quillfen::compressed
