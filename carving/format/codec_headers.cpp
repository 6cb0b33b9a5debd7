/*
 * Recognises a codec by the magic bytes at the start of a stream's first packet, then picks the
 * timing fields out at fixed offsets. ReadCodecHeader tries each magic in turn and hands the
 * packet to that codec's parser, which fills a fresh TCodecHeader. A packet cut short after its
 * magic still names its codec; the fields it no longer reaches keep their defaults. Nothing here
 * keeps state or throws.
 */
#include "carving/format/codec_headers.h"

#include <cstring>

namespace quillfen {
namespace {

// The size is compared first, so memcmp never reads past a short packet. MagicSize is passed
// because a magic may contain a zero byte.
bool StartsWith(const std::uint8_t* Packet, std::size_t Size, const char* Magic, std::size_t MagicSize) {
  return Size >= MagicSize && std::memcmp(Packet, Magic, MagicSize) == 0;
}

// Count may be at most 4, or the first bytes shifted in are lost. Bytes 80 BB 00 00 give 0xBB80,
// 48000.
std::uint32_t LittleEndian(const std::uint8_t* Bytes, int Count) {
  std::uint32_t value = 0;
  for (int i = Count - 1; i >= 0; --i) value = value << 8 | Bytes[i];
  return value;
}

std::uint32_t BigEndian(const std::uint8_t* Bytes, int Count) {
  std::uint32_t value = 0;
  for (int i = 0; i < Count; ++i) value = value << 8 | Bytes[i];
  return value;
}

TCodecHeader Vorbis(const std::uint8_t* Packet, std::size_t Size) {
  TCodecHeader header;
  header.Codec = cdVorbis;
  if (Size >= 16) header.SampleRate = LittleEndian(Packet + 12, 4);
  return header;
}

TCodecHeader Opus(const std::uint8_t* Packet, std::size_t Size) {
  TCodecHeader header;
  header.Codec = cdOpus;
  header.SampleRate = 48000;  // whatever the input's rate was
  if (Size >= 12) header.PreSkip = LittleEndian(Packet + 10, 2);
  return header;
}

TCodecHeader Flac(const std::uint8_t* Packet, std::size_t Size) {
  TCodecHeader header;
  header.Codec = cdFlac;
  // The 20 bits fill two bytes and the upper half of a third, so the shift drops four bits of the
  // next field: 0A C4 42 gives 0x0AC44, 44100.
  if (Size >= 30) header.SampleRate = BigEndian(Packet + 27, 3) >> 4;
  return header;
}

TCodecHeader Speex(const std::uint8_t* Packet, std::size_t Size) {
  TCodecHeader header;
  header.Codec = cdSpeex;
  if (Size >= 40) header.SampleRate = LittleEndian(Packet + 36, 4);
  return header;
}

TCodecHeader Theora(const std::uint8_t* Packet, std::size_t Size) {
  TCodecHeader header;
  header.Codec = cdTheora;
  if (Size < 42) return header;
  header.FrameRateNumerator = BigEndian(Packet + 22, 4);
  header.FrameRateDenominator = BigEndian(Packet + 26, 4);
  // The low two bits of byte 40 go above the top three of byte 41: 01 and C0 give 8 + 6 = 14.
  header.GranuleShift = (Packet[40] & 0x03) << 3 | Packet[41] >> 5;
  const std::uint32_t version = BigEndian(Packet + 7, 3);
  header.FramesCountFromZero = version < 0x030201;
  return header;
}

TCodecHeader Vp8(const std::uint8_t* Packet, std::size_t Size) {
  TCodecHeader header;
  header.Codec = cdVp8;
  if (Size < 24) return header;
  header.FrameRateNumerator = BigEndian(Packet + 16, 4);
  header.FrameRateDenominator = BigEndian(Packet + 20, 4);
  return header;
}

}  // namespace

TCodecHeader ReadCodecHeader(const std::uint8_t* Packet, std::size_t Size) {
  if (StartsWith(Packet, Size, "\x01vorbis", 7)) return Vorbis(Packet, Size);
  if (StartsWith(Packet, Size, "OpusHead", 8)) return Opus(Packet, Size);
  // The literal is split because F is a hex digit and would otherwise join the \x7F escape.
  if (StartsWith(Packet, Size, "\x7F" "FLAC", 5)) return Flac(Packet, Size);
  if (StartsWith(Packet, Size, "Speex   ", 8)) return Speex(Packet, Size);
  if (StartsWith(Packet, Size, "\x80theora", 7)) return Theora(Packet, Size);
  if (StartsWith(Packet, Size, "OVP80\x01", 6)) return Vp8(Packet, Size);
  TCodecHeader other;
  if (StartsWith(Packet, Size, "fishead\0", 8)) other.Codec = cdSkeleton;
  return other;
}

const char* CodecName(TCodec Codec) {
  switch (Codec) {
    case cdVorbis:
      return "vorbis";
    case cdOpus:
      return "opus";
    case cdFlac:
      return "flac";
    case cdSpeex:
      return "speex";
    case cdTheora:
      return "theora";
    case cdVp8:
      return "vp8";
    case cdSkeleton:
      return "skeleton";
    // Leaves the switch for the final return, which also serves values outside the enumeration.
    case cdUnknown:
      break;
  }
  return "unknown";
}

bool IsAudioCodec(TCodec Codec) {
  return Codec == cdVorbis || Codec == cdOpus || Codec == cdFlac || Codec == cdSpeex;
}

// Skeleton and unknown streams are neither audio nor video.
bool IsVideoCodec(TCodec Codec) { return Codec == cdTheora || Codec == cdVp8; }

}  // namespace quillfen
