// A zlib stream: two bytes of header, then deflate data. Random bytes hold
// such a header every few thousand bytes; the look at the first block
// (compressed_heads.h) leaves a few a GiB, and a decoder drops those.
#include "carving/format/compressed_heads.h"
#include "carving/unpack/container_reader.h"

namespace quillfen {
namespace {

class TZlibReader final : public TContainerReader {
 public:
  std::optional<TContainerHead> ReadHead(std::span<const std::uint8_t> Bytes) const override {
    using namespace compressed;
    if (Bytes.size() <= static_cast<std::size_t>(ZlibHeaderSize) || !IsZlibHeader(Bytes[0], Bytes[1]) ||
        !MayStartDeflate(Bytes.data() + ZlibHeaderSize, Bytes.data() + Bytes.size(), false) ||
        !HasDecoder(umDeflate)) {
      return std::nullopt;
    }
    TContainerHead head;
    head.Format = cfZlib;
    head.Method = umDeflate;
    return head;
  }

  std::unique_ptr<TDecoder> MakeDecoder(const TContainerHead&, std::uint64_t) const override {
    return MakeInflateDecoder(iwZlib);
  }
};

}  // namespace

const TContainerReader& ZlibReader() {
  static const TZlibReader reader;
  return reader;
}

}  // namespace quillfen
