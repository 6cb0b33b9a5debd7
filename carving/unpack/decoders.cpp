// Which decoders the build has: each library's decoder where the build found
// the library (QUILLFEN_HAVE_...), none where it did not.
#include <string>
#include <vector>

#include "carving/unpack/decoder.h"

namespace quillfen {

#ifdef QUILLFEN_HAVE_ZLIB
std::string InflateLibrary();
#else
// Has the same signature as the definition in inflate_decoder.cpp, so linking both would define it
// twice: the macro and the sources built have to agree.
std::unique_ptr<TDecoder> MakeInflateDecoder(TInflateWrapper) { return nullptr; }
#endif

#ifdef QUILLFEN_HAVE_LZMA
std::string LzmaLibrary();
#else
std::unique_ptr<TDecoder> MakeXzDecoder(std::uint64_t) { return nullptr; }
std::unique_ptr<TDecoder> MakeZipLzmaDecoder(std::int64_t, std::uint64_t) { return nullptr; }
#endif

#ifdef QUILLFEN_HAVE_BZIP2
std::string Bzip2Library();
#else
std::unique_ptr<TDecoder> MakeBzip2Decoder(std::uint64_t) { return nullptr; }
#endif

#ifdef QUILLFEN_HAVE_ZSTD
std::string ZstdLibrary();
#else
std::unique_ptr<TDecoder> MakeZstdDecoder(std::uint64_t) { return nullptr; }
#endif

bool HasDecoder(TUnpackMethod Method) {
  switch (Method) {
    case umDeflate:
#ifdef QUILLFEN_HAVE_ZLIB
      return true;
#else
      return false;
#endif
    // One library decodes both, so one macro answers for the two.
    case umLzma:
    case umXz:
#ifdef QUILLFEN_HAVE_LZMA
      return true;
#else
      return false;
#endif
    case umBzip2:
#ifdef QUILLFEN_HAVE_BZIP2
      return true;
#else
      return false;
#endif
    // Leaves the switch for the return below it, which also answers for a value without a case: a
    // method added to the enumeration alone would get zstd's answer.
    case umZstd:
      break;
  }
#ifdef QUILLFEN_HAVE_ZSTD
  return true;
#else
  return false;
#endif
}

std::string DecoderLibraries() {
  std::vector<std::string> libraries;
#ifdef QUILLFEN_HAVE_ZLIB
  libraries.push_back(InflateLibrary());
#endif
#ifdef QUILLFEN_HAVE_LZMA
  libraries.push_back(LzmaLibrary());
#endif
#ifdef QUILLFEN_HAVE_BZIP2
  libraries.push_back(Bzip2Library());
#endif
#ifdef QUILLFEN_HAVE_ZSTD
  libraries.push_back(ZstdLibrary());
#endif
  std::string text;
  // The separator goes before each name but the first, so no library at all gives an empty text.
  for (const std::string& library : libraries) text += (text.empty() ? "" : ", ") + library;
  return text;
}

}  // namespace quillfen

namespace quillfen {

// Builds the text from HasDecoder's answers: with zlib alone it reads "unpacks zip (deflate),
// gzip, zlib with " and zlib's name and version.
std::string UnpackingText() {
  std::string methods;
  for (const TUnpackMethod method : {umDeflate, umBzip2, umLzma, umXz, umZstd}) {
    if (HasDecoder(method)) methods += (methods.empty() ? "" : ", ") + std::string(UnpackMethodName(method));
  }
  // Without this return the text would list zip with empty brackets and name no library.
  if (methods.empty()) return "unpacks nothing";
  std::string formats = "zip (" + methods + ")";
  // Both formats hold deflate data, so one decoder serves them; LZMA is named only among zip's
  // methods.
  if (HasDecoder(umDeflate)) formats += ", gzip, zlib";
  if (HasDecoder(umXz)) formats += ", xz";
  if (HasDecoder(umBzip2)) formats += ", bzip2";
  if (HasDecoder(umZstd)) formats += ", zstd";
  return "unpacks " + formats + " with " + DecoderLibraries();
}

}  // namespace quillfen
