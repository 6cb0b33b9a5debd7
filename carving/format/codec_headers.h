// The identification packets of the codecs that travel in Ogg: the first
// packet of each logical stream, which names its codec and says how its
// granule positions count time.
//
//   Vorbis   "\x01vorbis", version (4), channels (1), sample rate (4, LE)
//   Opus     "OpusHead", version (1), channels (1), pre-skip (2, LE); 48 kHz
//   FLAC     "\x7FFLAC", mapping version (2), header count (2), "fLaC",
//            a block header (4), then STREAMINFO: the sample rate is the 20
//            bits after its first 10 bytes
//   Speex    "Speex   ", version text (20), version (4), header size (4),
//            sample rate (4, LE)
//   Theora   "\x80theora", ..., frame rate numerator and denominator (4 + 4,
//            BE) at offset 22, KFGSHIFT: 5 bits across bytes 40 and 41
//   VP8      "OVP80", header type 0x01, versions (1 + 1), frame size (2 + 2),
//            aspect ratio (3 + 3), frame rate numerator and denominator
//            (4 + 4, BE) at offset 16; the granule position's upper 32 bits
//            count frames
//   Skeleton "fishead\0"
#pragma once

#include <cstddef>
#include <cstdint>

namespace quillfen {

enum TCodec { cdUnknown, cdVorbis, cdOpus, cdFlac, cdSpeex, cdTheora, cdVp8, cdSkeleton };

// What an identification packet says about the time its granule positions count.
struct TCodecHeader {
  TCodec Codec = cdUnknown;
  // Audio: samples per second the granule position counts; 0 when the
  // packet was cut before it.
  std::uint32_t SampleRate = 0;
  // Opus: samples at the start that a player drops.
  std::int64_t PreSkip = 0;
  // Video: the frame rate as a fraction; Theora: the bits of the granule
  // position that count frames since the last key frame.
  std::uint32_t FrameRateNumerator = 0;
  std::uint32_t FrameRateDenominator = 0;
  int GranuleShift = 0;
  // Theora before 3.2.1 counts frames from 0 in its granule positions.
  bool FramesCountFromZero = false;
  bool operator==(const TCodecHeader&) const = default;
};

// The bytes of an identification packet that tell everything above.
inline constexpr std::size_t CodecHeaderBytes = 64;

// Reads the first Size bytes of a logical stream's first packet (at most
// CodecHeaderBytes are looked at).
TCodecHeader ReadCodecHeader(const std::uint8_t* Packet, std::size_t Size);

// "vorbis", "opus", "flac", "speex", "theora", "vp8", "skeleton" or "unknown".
const char* CodecName(TCodec Codec);

bool IsAudioCodec(TCodec Codec);
bool IsVideoCodec(TCodec Codec);

}  // namespace quillfen
