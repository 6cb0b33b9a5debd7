// Where a stream found inside compressed data lies: the containers around
// it, outermost first, each at its offset in the bytes it lies in.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace quillfen {

// The kinds of compressed data the search unpacks.
enum TContainerFormat {
  cfZip,    // a zip archive's entry: a local file header and its data
  cfGzip,   // a gzip member (RFC 1952), and the members that follow it
  cfZlib,   // a zlib stream (RFC 1950)
  cfXz,     // an xz stream, and the streams that follow it
  cfBzip2,  // a bzip2 stream, and the streams that follow it
  cfZstd,   // a Zstandard frame, and the frames that follow it
};

// How a container's bytes are compressed.
enum TUnpackMethod {
  umDeflate,  // RFC 1951
  umBzip2,
  umLzma,  // LZMA as zip stores it (method 14)
  umXz,
  umZstd,
};

// "zip", "gzip", "zlib", "xz", "bzip2", "zstd".
const char* ContainerFormatName(TContainerFormat Format);
// "deflate", "bzip2", "lzma", "xz", "zstd".
const char* UnpackMethodName(TUnpackMethod Method);

// One container around a stream.
struct TContainerStep {
  // Where the container starts in the bytes it lies in: the input's for the
  // outermost, those unpacked from the step before for the others.
  std::int64_t Offset = 0;
  TContainerFormat Format = cfZip;
  TUnpackMethod Method = umDeflate;
  // The name the container gives what it holds (a zip entry's path, a gzip
  // member's file name), as its bytes are; "" where it gives none.
  std::string Entry;

  bool operator==(const TContainerStep&) const = default;
};

// Outermost first; empty for a stream found in the input's own bytes.
using TContainerPath = std::vector<TContainerStep>;

// Where a stream found inside compressed data lies: in the bytes the
// innermost container of Inside unpacks to, from Start on. The path is
// shared by the streams of one container.
struct TUnpackedPlace {
  std::shared_ptr<const TContainerPath> Inside;
  std::int64_t Start = 0;
};

// The limits a container may meet, so that it is unpacked only in part.
enum TUnpackLimit {
  ulDepth,   // it lies deeper inside other containers than they are unpacked
  ulSize,    // it and the containers inside it unpacked as many bytes as they may
  ulMemory,  // its data asks for more memory than a decoder is let have
};

// "depth", "size", "memory".
const char* UnpackLimitName(TUnpackLimit Limit);

}  // namespace quillfen
