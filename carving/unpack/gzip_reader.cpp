// A gzip member: its header, and the name of the file it holds where the
// header gives one. zlib reads the header itself; the members that follow
// one another are one container, as gzip -d takes them.
#include <cstring>

#include "carving/format/compressed_heads.h"
#include "carving/unpack/container_reader.h"

namespace quillfen {
namespace {

// The file name of the member's header, where it has one.
std::string NameOf(std::span<const std::uint8_t> Bytes) {
  using namespace compressed;
  const std::uint8_t flags = Bytes[GzipFlagsOffset];
  if ((flags & GzipNameFlag) == 0) return "";
  std::size_t at = GzipHeaderSize;
  if ((flags & GzipExtraFlag) != 0) {
    if (Bytes.size() < at + 2) return "";
    at += 2 + static_cast<std::size_t>(Bytes[at] | Bytes[at + 1] << 8);
  }
  if (at >= Bytes.size()) return "";
  const auto* name = reinterpret_cast<const char*>(Bytes.data() + at);
  const void* zero = std::memchr(name, 0, Bytes.size() - at);
  return zero != nullptr ? std::string(name, static_cast<const char*>(zero)) : "";
}

class TGzipReader final : public TContainerReader {
 public:
  std::optional<TContainerHead> ReadHead(std::span<const std::uint8_t> Bytes) const override {
    using namespace compressed;
    if (!IsMember(Bytes) || !HasDecoder(umDeflate)) return std::nullopt;
    TContainerHead head;
    head.Format = cfGzip;
    head.Method = umDeflate;
    head.Entry = NameOf(Bytes);
    return head;
  }

  std::unique_ptr<TDecoder> MakeDecoder(const TContainerHead&, std::uint64_t) const override {
    return MakeInflateDecoder(iwGzip);
  }

  bool GoesOn(std::span<const std::uint8_t> Bytes) const override { return IsMember(Bytes); }

 private:
  static bool IsMember(std::span<const std::uint8_t> Bytes) {
    using namespace compressed;
    return Bytes.size() > static_cast<std::size_t>(GzipHeaderSize) &&
           std::memcmp(Bytes.data(), GzipSignature, sizeof GzipSignature) == 0 &&
           MayStartContainer(Bytes.data(), Bytes.data() + Bytes.size());
  }
};

}  // namespace

const TContainerReader& GzipReader() {
  static const TGzipReader reader;
  return reader;
}

}  // namespace quillfen
