// The Ogg page header (RFC 3533), as far as carving needs it.
// Offsets are counted from the first byte of a page.
#pragma once

#include <cstdint>

namespace quillfen::ogg {

// "OggS" read as one little-endian 32-bit value.
inline constexpr std::uint32_t CapturePattern = 0x5367674F;
inline constexpr char CapturePatternText[] = "OggS";
inline constexpr int CapturePatternSize = 4;

// Bytes from a page's first byte to its header type flags.
inline constexpr int FlagsOffset = 5;
// Bytes from the flags to the number of page segments: granule position (8),
// bitstream serial number (4), page sequence number (4), CRC checksum (4).
inline constexpr int FlagsToSegmentCount = 20;
// Bytes of header before the segment table.
inline constexpr int HeaderSize = 27;
// Header type flag of the last page of a logical stream.
inline constexpr std::uint8_t EndOfStreamFlag = 0x04;

}  // namespace quillfen::ogg
