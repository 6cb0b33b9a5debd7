/*
 * Maps container, method and limit values to fixed lowercase words, returned as string literals
 * that a caller must not free.
 */
#include "carving/core/container_path.h"

namespace quillfen {

const char* ContainerFormatName(TContainerFormat Format) {
  switch (Format) {
    case cfZip: return "zip";
    case cfGzip: return "gzip";
    case cfZlib: return "zlib";
    case cfXz: return "xz";
    case cfBzip2: return "bzip2";
    // The last enumerator leaves the switch for the return below, which also answers "zstd" for a
    // value that has no case.
    case cfZstd: break;
  }
  return "zstd";
}

const char* UnpackMethodName(TUnpackMethod Method) {
  switch (Method) {
    case umDeflate: return "deflate";
    case umBzip2: return "bzip2";
    case umLzma: return "lzma";
    case umXz: return "xz";
    case umZstd: break;
  }
  return "zstd";
}

const char* UnpackLimitName(TUnpackLimit Limit) {
  switch (Limit) {
    case ulDepth: return "depth";
    case ulSize: return "size";
    case ulMemory: break;
  }
  return "memory";
}

}  // namespace quillfen
