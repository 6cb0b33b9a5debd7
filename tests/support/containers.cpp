/*
 * Compresses bytes in memory with whichever libraries the build has, and wraps the result as a zip
 * entry on request. Each stream maker sizes its output for the worst case, compresses, then cuts
 * the buffer to the length made; a library failure ends in Fail, which throws. ZipEntry picks a
 * maker by method and puts a local file header before what it returns.
 */
#include "tests/support/containers.h"

#include <stdexcept>

#ifdef QUILLFEN_HAVE_ZLIB
#include <zlib.h>
#endif
#ifdef QUILLFEN_HAVE_LZMA
#include <lzma.h>
#endif
#ifdef QUILLFEN_HAVE_BZIP2
#include <bzlib.h>
#endif
#ifdef QUILLFEN_HAVE_ZSTD
#include <zstd.h>
#endif

#include "carving/unpack/decoder.h"

namespace quillfen::test {
namespace {

// Being noreturn, it can end the branches without a library, which have no value to return.
[[noreturn]] void Fail(const char* What) { throw std::runtime_error(std::string("cannot make ") + What); }

void Put16(Bytes& Into, std::uint32_t Value) {
  Into.push_back(static_cast<std::uint8_t>(Value));
  Into.push_back(static_cast<std::uint8_t>(Value >> 8));
}

void Put32(Bytes& Into, std::uint32_t Value) {
  Put16(Into, Value & 0xFFFF);
  Put16(Into, Value >> 16);
}

// Without zlib the checksum is 0, whatever the data.
std::uint32_t Crc32(const Bytes& Data) {
#ifdef QUILLFEN_HAVE_ZLIB
  return static_cast<std::uint32_t>(crc32(0, Data.data(), static_cast<uInt>(Data.size())));
#else
  (void)Data;
  return 0;
#endif
}

#ifdef QUILLFEN_HAVE_LZMA
// LZMA as zip stores it: the SDK's version, the properties' size and the
// properties, then the coded data with its end marker.
Bytes ZipLzma(const Bytes& Data) {
  lzma_options_lzma options;
  if (lzma_lzma_preset(&options, 6)) Fail("LZMA options");
  lzma_filter filters[] = {{LZMA_FILTER_LZMA1, &options}, {LZMA_VLI_UNKNOWN, nullptr}};
  std::uint32_t size = 0;
  // The header below has room for exactly five property bytes, so another size must not get
  // through.
  if (lzma_properties_size(&size, filters) != LZMA_OK || size != 5) Fail("LZMA properties");
  // Version 9.20, then the size 5 as two little-endian bytes, then five places that the next call
  // fills from offset 4.
  Bytes out = {9, 20, 5, 0, 0, 0, 0, 0, 0};
  if (lzma_properties_encode(filters, out.data() + 4) != LZMA_OK) Fail("LZMA properties");
  lzma_stream stream = LZMA_STREAM_INIT;
  if (lzma_raw_encoder(&stream, filters) != LZMA_OK) Fail("an LZMA encoder");
  // Half as much again plus 4096 leaves room for data that does not compress. If it still ran out,
  // lzma_code would not return LZMA_STREAM_END, and the check below would throw.
  Bytes coded(Data.size() + Data.size() / 2 + 4096);
  stream.next_in = Data.data();
  stream.avail_in = Data.size();
  stream.next_out = coded.data();
  stream.avail_out = coded.size();
  const lzma_ret status = lzma_code(&stream, LZMA_FINISH);
  const std::size_t made = coded.size() - stream.avail_out;
  // The encoder is freed before the status is judged, since Fail throws.
  lzma_end(&stream);
  if (status != LZMA_STREAM_END) Fail("LZMA data");
  out.insert(out.end(), coded.begin(), coded.begin() + static_cast<std::ptrdiff_t>(made));
  return out;
}
#endif

}  // namespace

bool Unpacks(TUnpackMethod Method) { return HasDecoder(Method); }

Bytes Deflated(const Bytes& Data, TDeflateWrap Wrap, const std::string& File, std::size_t FlushEvery) {
#ifdef QUILLFEN_HAVE_ZLIB
  z_stream stream{};
  // zlib reads the wrapping from the window bits: negative is raw, plain is a zlib stream, and 16
  // more is a gzip member.
  const int bits = Wrap == TDeflateWrap::Raw ? -MAX_WBITS : Wrap == TDeflateWrap::Zlib ? MAX_WBITS : MAX_WBITS + 16;
  if (deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, bits, 8, Z_DEFAULT_STRATEGY) != Z_OK) Fail("deflate");
  gz_header header{};
  // zlib keeps pointers to the header and the name and reads them while compressing, so both must
  // live until the last deflate call; the copy also gives the non-const pointer it wants.
  std::string name = File;
  if (Wrap == TDeflateWrap::Gzip && !File.empty()) {
    header.name = reinterpret_cast<Bytef*>(name.data());
    deflateSetHeader(&stream, &header);
  }
  // deflateBound reckons with a single finishing call, so each flush gets 16 bytes more.
  const std::size_t pieces = FlushEvery > 0 ? Data.size() / FlushEvery + 1 : 1;
  Bytes out(deflateBound(&stream, static_cast<uLong>(Data.size())) + File.size() + 64 + 16 * pieces);
  stream.next_in = const_cast<Bytef*>(Data.data());
  stream.next_out = out.data();
  stream.avail_out = static_cast<uInt>(out.size());
  // For 100 bytes and FlushEvery 30 this flushes after 30, 60 and 90 and leaves 10 to the
  // finishing call. For 90 bytes it flushes twice, as the strict comparison keeps the last 30 for
  // the finish.
  for (std::size_t at = 0; FlushEvery > 0 && at + FlushEvery < Data.size(); at += FlushEvery) {
    stream.avail_in = static_cast<uInt>(FlushEvery);
    if (deflate(&stream, Z_PARTIAL_FLUSH) != Z_OK) Fail("deflate data");
  }
  stream.avail_in = static_cast<uInt>(Data.data() + Data.size() - stream.next_in);
  const int status = deflate(&stream, Z_FINISH);
  out.resize(stream.total_out);
  deflateEnd(&stream);
  if (status != Z_STREAM_END) Fail("deflate data");
  return out;
#else
  (void)Data, (void)Wrap, (void)File, (void)FlushEvery;
  Fail("deflate data without zlib");
#endif
}

Bytes XzStream(const Bytes& Data, std::uint32_t Preset) {
#ifdef QUILLFEN_HAVE_LZMA
  Bytes out(lzma_stream_buffer_bound(Data.size()));
  std::size_t made = 0;
  if (lzma_easy_buffer_encode(Preset, LZMA_CHECK_CRC64, nullptr, Data.data(), Data.size(), out.data(), &made,
                              out.size()) != LZMA_OK) {
    Fail("an xz stream");
  }
  out.resize(made);
  return out;
#else
  (void)Data, (void)Preset;
  Fail("an xz stream without liblzma");
#endif
}

Bytes Bzip2Stream(const Bytes& Data) {
#ifdef QUILLFEN_HAVE_BZIP2
  // bzip2 asks for one percent and 600 bytes beyond the input; the extra byte makes up for the
  // division rounding down. The call takes size as the room and sets it to the length made.
  auto size = static_cast<unsigned>(Data.size() + Data.size() / 100 + 601);
  Bytes out(size);
  if (BZ2_bzBuffToBuffCompress(reinterpret_cast<char*>(out.data()), &size,
                               const_cast<char*>(reinterpret_cast<const char*>(Data.data())),
                               static_cast<unsigned>(Data.size()), 9, 0, 0) != BZ_OK) {
    Fail("a bzip2 stream");
  }
  out.resize(size);
  return out;
#else
  (void)Data;
  Fail("a bzip2 stream without libbz2");
#endif
}

Bytes ZstdFrame(const Bytes& Data) {
#ifdef QUILLFEN_HAVE_ZSTD
  Bytes out(ZSTD_compressBound(Data.size()));
  const std::size_t made = ZSTD_compress(out.data(), out.size(), Data.data(), Data.size(), 3);
  // The same number is a length or an error code, so it is tested before it sizes anything.
  if (ZSTD_isError(made)) Fail("a Zstandard frame");
  out.resize(made);
  return out;
#else
  (void)Data;
  Fail("a Zstandard frame without libzstd");
#endif
}

Bytes ZipEntry(const std::string& Name, const Bytes& Data, std::optional<TUnpackMethod> Method) {
  Bytes data = Data;
  std::uint16_t method = 0;
  std::uint16_t flags = 0;
  if (Method) {
    switch (*Method) {
      case umDeflate:
        data = Deflated(Data, TDeflateWrap::Raw);
        method = 8;
        break;
      case umBzip2:
        data = Bzip2Stream(Data);
        method = 12;
        break;
      case umLzma:
#ifdef QUILLFEN_HAVE_LZMA
        data = ZipLzma(Data);
#endif
        method = 14;
        flags = 0x0002;  // the data ends with a marker
        break;
      case umZstd:
        data = ZstdFrame(Data);
        method = 93;
        break;
      case umXz:
        data = XzStream(Data);
        method = 95;
        break;
    }
  }
  Bytes entry = {'P', 'K', 3, 4};
  Put16(entry, Method ? 20 : 10);  // the version needed to extract
  Put16(entry, flags);
  Put16(entry, method);
  Put32(entry, 0);  // time and date
  // The checksum and the last size are of the caller's Data, the size between them of the stored
  // data. Without a method the two are equal.
  Put32(entry, Crc32(Data));
  Put32(entry, static_cast<std::uint32_t>(data.size()));
  Put32(entry, static_cast<std::uint32_t>(Data.size()));
  Put16(entry, static_cast<std::uint32_t>(Name.size()));
  // No extra field, so the data follows the name directly.
  Put16(entry, 0);
  entry.insert(entry.end(), Name.begin(), Name.end());
  entry.insert(entry.end(), data.begin(), data.end());
  return entry;
}

}  // namespace quillfen::test
