// A zip archive's entry: its local file header names it and its method, and
// its data follows the name and the extra field. Each entry is a container
// of its own, found by its own header, so that an entry is unpacked also
// where the archive's central directory is lost or cut off. Stored entries
// are left to the search of the bytes where they lie.
#include <cstring>

#include "carving/format/compressed_heads.h"
#include "carving/unpack/container_reader.h"

namespace quillfen {
namespace {

std::uint16_t Read16(const std::uint8_t* At) { return static_cast<std::uint16_t>(At[0] | At[1] << 8); }

std::uint32_t Read32(const std::uint8_t* At) {
  return static_cast<std::uint32_t>(Read16(At)) | static_cast<std::uint32_t>(Read16(At + 2)) << 16;
}

std::optional<TUnpackMethod> MethodOf(std::uint16_t Method) {
  switch (Method) {
    case compressed::ZipDeflate:
      return umDeflate;
    case compressed::ZipBzip2:
      return umBzip2;
    case compressed::ZipLzma:
      return umLzma;
    case compressed::ZipZstd:
      return umZstd;
    case compressed::ZipXz:
      return umXz;
    default:
      return std::nullopt;
  }
}

class TZipReader final : public TContainerReader {
 public:
  std::optional<TContainerHead> ReadHead(std::span<const std::uint8_t> Bytes) const override {
    using namespace compressed;
    if (Bytes.size() < static_cast<std::size_t>(ZipHeaderSize) ||
        std::memcmp(Bytes.data(), ZipSignature, sizeof ZipSignature) != 0 ||
        !MayStartContainer(Bytes.data(), Bytes.data() + Bytes.size())) {
      return std::nullopt;
    }
    const std::uint8_t* header = Bytes.data();
    const std::optional<TUnpackMethod> method = MethodOf(Read16(header + ZipMethodOffset));
    if (!method) return std::nullopt;
    const std::size_t nameLength = Read16(header + ZipNameLengthOffset);
    const std::size_t dataOffset = ZipHeaderSize + nameLength + Read16(header + ZipExtraLengthOffset);
    if (Bytes.size() <= dataOffset) return std::nullopt;
    TContainerHead head;
    head.Format = cfZip;
    head.Method = *method;
    head.DataOffset = static_cast<std::int64_t>(dataOffset);
    head.Entry.assign(reinterpret_cast<const char*>(header + ZipHeaderSize), nameLength);
    const std::uint16_t flags = Read16(header + ZipFlagsOffset);
    // Sizes that follow the data are not known here; a size of all ones is
    // a zip64 size, in the extra field.
    const std::uint32_t size = Read32(header + ZipUnpackedSizeOffset);
    if ((flags & ZipSizesAfterFlag) == 0 && size != 0xFFFFFFFFu) head.DeclaredSize = size;
    if (head.Method == umLzma && (flags & ZipLzmaEndMarkerFlag) != 0) head.DeclaredSize = -1;
    if (!HasDecoder(head.Method)) return std::nullopt;
    return head;
  }

  std::unique_ptr<TDecoder> MakeDecoder(const TContainerHead& Head, std::uint64_t MostMemory) const override {
    switch (Head.Method) {
      case umDeflate:
        return MakeInflateDecoder(iwRaw);
      case umBzip2:
        return MakeBzip2Decoder(MostMemory);
      case umLzma:
        return MakeZipLzmaDecoder(Head.DeclaredSize, MostMemory);
      case umXz:
        return MakeXzDecoder(MostMemory);
      case umZstd:
        return MakeZstdDecoder(MostMemory);
    }
    return nullptr;
  }
};

}  // namespace

const TContainerReader& ZipReader() {
  static const TZipReader reader;
  return reader;
}

}  // namespace quillfen
