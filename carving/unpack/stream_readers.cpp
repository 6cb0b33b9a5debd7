// The formats whose stream is the container, with no name for what it
// holds: xz, bzip2 and Zstandard. Each takes the streams (frames) that
// follow it too, as the format's own tool does.
#include <cstring>

#include "carving/format/compressed_heads.h"
#include "carving/unpack/container_reader.h"

namespace quillfen {
namespace {

// Recognises a container by its signature and least head size, and makes its decoder; the formats
// differ only in what the constructor is given. ReadHead judges the first bytes by GoesOn, the
// test the unpacking also puts to the bytes after a member that ended.
class TStreamReader final : public TContainerReader {
 public:
  using TMaker = std::unique_ptr<TDecoder> (*)(std::uint64_t MostMemory);

  TStreamReader(TContainerFormat Format, TUnpackMethod Method, const std::uint8_t* Magic, std::size_t MagicSize,
                std::size_t HeadSize, TMaker Maker)
      : Format(Format), Method(Method), Magic(Magic), MagicSize(MagicSize), HeadSize(HeadSize), Maker(Maker) {}

  std::optional<TContainerHead> ReadHead(std::span<const std::uint8_t> Bytes) const override {
    if (!GoesOn(Bytes) || !HasDecoder(Method)) return std::nullopt;
    TContainerHead head;
    head.Format = Format;
    head.Method = Method;
    return head;
  }

  // The head is not needed: the stream describes itself, so the memory limit is all that a maker
  // gets.
  std::unique_ptr<TDecoder> MakeDecoder(const TContainerHead&, std::uint64_t MostMemory) const override {
    return Maker(MostMemory);
  }

  bool GoesOn(std::span<const std::uint8_t> Bytes) const override {
    // The size is tested first: memcmp reads MagicSize bytes whatever the span holds, so HeadSize
    // must be no smaller than MagicSize. Too few bytes, or none, give false, which after a last
    // member ends the unpacking as whole.
    return Bytes.size() >= HeadSize && std::memcmp(Bytes.data(), Magic, MagicSize) == 0 &&
           compressed::MayStartContainer(Bytes.data(), Bytes.data() + Bytes.size());
  }

 private:
  const TContainerFormat Format;
  const TUnpackMethod Method;
  const std::uint8_t* const Magic;
  const std::size_t MagicSize;
  const std::size_t HeadSize;
  const TMaker Maker;
};

}  // namespace

const TContainerReader& XzReader() {
  // Made at the first call and kept until the program ends, since an unpacking holds its reader by
  // reference.
  static const TStreamReader reader(cfXz, umXz, compressed::XzSignature, sizeof compressed::XzSignature,
                                    compressed::XzHeaderSize, MakeXzDecoder);
  return reader;
}

const TContainerReader& Bzip2Reader() {
  static const TStreamReader reader(cfBzip2, umBzip2, compressed::Bzip2Signature, sizeof compressed::Bzip2Signature,
                                    compressed::Bzip2HeaderSize + sizeof compressed::Bzip2BlockMagic,
                                    MakeBzip2Decoder);
  return reader;
}

const TContainerReader& ZstdReader() {
  static const TStreamReader reader(cfZstd, umZstd, compressed::ZstdSignature, sizeof compressed::ZstdSignature,
                                    sizeof compressed::ZstdSignature + 2, MakeZstdDecoder);
  return reader;
}

}  // namespace quillfen
