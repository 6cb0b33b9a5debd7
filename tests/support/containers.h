// Compressed containers for the tests, made in code with the libraries the
// build unpacks with: each maker exists where the build has its library
// (QUILLFEN_HAVE_ZLIB ...), and throws std::runtime_error where the library
// fails.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "carving/core/container_path.h"
#include "tests/support/ogg_builder.h"

namespace quillfen::test {

// Deflate data of Data: raw, in a zlib stream or in a gzip member that names
// File (none where empty); with FlushEvery, flushed after each so many bytes
// of Data, which ends each block there and begins an empty one of fixed
// codes.
enum class TDeflateWrap { Raw, Zlib, Gzip };
Bytes Deflated(const Bytes& Data, TDeflateWrap Wrap, const std::string& File = "", std::size_t FlushEvery = 0);
// Preset is xz's -0 to -9: -7 asks for a window of 16 MiB.
Bytes XzStream(const Bytes& Data, std::uint32_t Preset = 6);
Bytes Bzip2Stream(const Bytes& Data);
Bytes ZstdFrame(const Bytes& Data);

// A zip archive's entry, its local file header and its data, Name holding
// Data compressed by Method (stored for none); sizes and checksum in the
// header. Method's library must be there.
Bytes ZipEntry(const std::string& Name, const Bytes& Data, std::optional<TUnpackMethod> Method);

// Whether the build unpacks Method.
bool Unpacks(TUnpackMethod Method);

}  // namespace quillfen::test
