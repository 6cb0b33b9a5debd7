// A decoder of one compressed format's data: the library's own, behind one
// plain interface, fed the compressed bytes as they come and handing out the
// unpacked bytes as they are made.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "carving/core/container_path.h"

namespace quillfen {

// Where a decoder's data has come to.
enum TDecodeState {
  dsGoing,     // more bytes are wanted, or more room for what they unpack to
  dsEnded,     // the data ended, whole: its own end, and its own checks right
  dsDamaged,   // the data cannot go on as it is
  dsTooLarge,  // the data asks for more memory than a decoder is let have
};

// What one call of Decode did.
struct TDecodeStep {
  std::size_t Taken = 0;  // bytes of In used up
  std::size_t Given = 0;  // bytes written to Out
  TDecodeState State = dsGoing;
};

class TDecoder {
 public:
  // The most memory the decoder of a container in the input's own bytes is
  // let take for the window its data asks for; inside containers, half as
  // much at each level, so that all of them together stay within twice
  // this. Data that asks for more ends as dsTooLarge: the run stays within
  // its memory whatever it meets.
  static constexpr std::uint64_t MostMemory = std::uint64_t{24} << 20;

  virtual ~TDecoder() = default;

  // Decodes from In into Out as far as either goes (at least one byte of
  // either when the data is going on). After dsEnded, Restart begins the
  // next member of the same data; after dsDamaged or dsTooLarge nothing
  // more comes. Throws EOutOfMemory where the library gets no memory.
  virtual TDecodeStep Decode(std::span<const std::uint8_t> In, std::span<std::uint8_t> Out) = 0;
  // Takes the next member of the data (a gzip member after a gzip member)
  // from the next Decode on.
  virtual void Restart() = 0;
  // Where the search of the bytes the data lies in goes on once the data
  // turned out damaged: what follows a damage may be anything, an Ogg file
  // over a deleted archive too, and where the damage starts no decoder
  // tells. Bytes of units the decoder gave out as they are (a deflate
  // block stored) were searched as unpacked bytes, and are to be passed
  // over; all else that was taken can hold no Ogg page.
  struct TAfterDamage {
    // The search goes over every byte taken again, passing over AsIs; else
    // it goes on after all that was taken, where the format has units it
    // gives out as they are that the decoder does not tell of.
    bool AgainFromStart = true;
    // Ranges of the data, [first, last) from its start, in order.
    std::vector<std::pair<std::int64_t, std::int64_t>> AsIs;
  };
  virtual TAfterDamage AfterDamage() const = 0;
};

// What the build's decoders are made with, by the libraries' names and
// versions: "zlib 1.2.13, liblzma 5.4.1, libbz2 1.0.8, libzstd 1.5.4".
std::string DecoderLibraries();
// What the build unpacks, and with what: "unpacks zip (deflate, bzip2,
// lzma, xz, zstd), gzip, zlib, xz, bzip2, zstd with zlib 1.2.13, ...", or
// "unpacks nothing" for a build without decoders.
std::string UnpackingText();

// Whether the build has a decoder for Method.
bool HasDecoder(TUnpackMethod Method);

// The decoders there are, each null where the build has no library for it;
// MostMemory is what the decoder is let take (TDecoder::MostMemory).
//
// Deflate data: raw, behind a zlib header, or in a gzip member.
enum TInflateWrapper { iwRaw, iwZlib, iwGzip };
std::unique_ptr<TDecoder> MakeInflateDecoder(TInflateWrapper Wrapper);
// An xz stream.
std::unique_ptr<TDecoder> MakeXzDecoder(std::uint64_t MostMemory);
// LZMA as zip stores it: its SDK's version, the properties' size, the
// properties, then the coded data, of DeclaredSize bytes unpacked (-1 where
// it ends with a marker instead).
std::unique_ptr<TDecoder> MakeZipLzmaDecoder(std::int64_t DeclaredSize, std::uint64_t MostMemory);
// A bzip2 stream.
std::unique_ptr<TDecoder> MakeBzip2Decoder(std::uint64_t MostMemory);
// A Zstandard frame.
std::unique_ptr<TDecoder> MakeZstdDecoder(std::uint64_t MostMemory);

}  // namespace quillfen
