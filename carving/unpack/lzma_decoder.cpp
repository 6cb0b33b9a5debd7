// xz streams and zip's LZMA data, decoded by liblzma.
#include <lzma.h>

#include <array>
#include <cstring>

#include "carving/core/errors.h"
#include "carving/format/compressed_heads.h"
#include "carving/unpack/decoder.h"

namespace quillfen {
namespace {

TDecodeState StateOf(lzma_ret Status) {
  switch (Status) {
    case LZMA_OK:
    case LZMA_BUF_ERROR:  // no progress possible: more bytes, or room, are wanted
      return dsGoing;
    case LZMA_STREAM_END:
      return dsEnded;
    case LZMA_MEMLIMIT_ERROR:
      return dsTooLarge;
    case LZMA_MEM_ERROR:
      throw EOutOfMemory();
    default:
      return dsDamaged;
  }
}

// What the two decoders share: one lzma_stream, begun anew for each member.
class TLzmaDecoder : public TDecoder {
 public:
  ~TLzmaDecoder() override { lzma_end(&Stream); }

  TDecodeStep Decode(std::span<const std::uint8_t> In, std::span<std::uint8_t> Out) override {
    Stream.next_in = In.data();
    Stream.avail_in = In.size();
    Stream.next_out = Out.data();
    Stream.avail_out = Out.size();
    const lzma_ret status = lzma_code(&Stream, LZMA_RUN);
    return {In.size() - Stream.avail_in, Out.size() - Stream.avail_out, StateOf(status)};
  }

  void Restart() override { Begin(); }

 protected:
  // Begins the decoder of one member on Stream.
  virtual void Begin() = 0;
  lzma_stream Stream = LZMA_STREAM_INIT;
};

class TXzDecoder final : public TLzmaDecoder {
 public:
  explicit TXzDecoder(std::uint64_t MostMemory) : MostMemory(MostMemory) { Begin(); }

  // LZMA2's uncompressed chunks hold bytes as they are, and the library
  // tells not where; damage is found within a chunk or two of where it is.
  TAfterDamage AfterDamage() const override { return {false, {}}; }

 private:
  void Begin() override {
    if (lzma_stream_decoder(&Stream, MostMemory, 0) != LZMA_OK) throw EOutOfMemory();
  }

  const std::uint64_t MostMemory;
};

// zip's head of LZMA data becomes the head of an .lzma file: the same
// properties, and the size unpacked where it is declared.
class TZipLzmaDecoder final : public TLzmaDecoder {
 public:
  TZipLzmaDecoder(std::int64_t DeclaredSize, std::uint64_t MostMemory)
      : DeclaredSize(DeclaredSize), MostMemory(MostMemory) {}

  TDecodeStep Decode(std::span<const std::uint8_t> In, std::span<std::uint8_t> Out) override {
    if (Begun) return TLzmaDecoder::Decode(In, Out);
    if (In.size() < static_cast<std::size_t>(compressed::ZipLzmaHeadSize)) return {0, 0, dsGoing};
    Begin();
    std::array<std::uint8_t, 13> head{};
    std::memcpy(head.data(), In.data() + 4, compressed::ZipLzmaPropertiesSize);
    const auto size = static_cast<std::uint64_t>(DeclaredSize);
    for (int i = 0; i < 8; ++i) head[5 + i] = static_cast<std::uint8_t>(size >> (8 * i));
    // The head gives no bytes, but the decoder takes nothing without room.
    const TDecodeStep opened = TLzmaDecoder::Decode(head, Out);
    if (opened.State != dsGoing) return {0, 0, opened.State};
    if (opened.Taken != head.size()) return {0, 0, dsDamaged};
    TDecodeStep step = TLzmaDecoder::Decode(In.subspan(compressed::ZipLzmaHeadSize), Out);
    step.Taken += compressed::ZipLzmaHeadSize;
    return step;
  }

  // LZMA's data has no units that hold bytes as they are.
  TAfterDamage AfterDamage() const override { return {}; }

 private:
  void Begin() override {
    if (lzma_alone_decoder(&Stream, MostMemory) != LZMA_OK) throw EOutOfMemory();
    Begun = true;
  }

  const std::int64_t DeclaredSize;
  const std::uint64_t MostMemory;
  bool Begun = false;
};

}  // namespace

std::unique_ptr<TDecoder> MakeXzDecoder(std::uint64_t MostMemory) { return std::make_unique<TXzDecoder>(MostMemory); }

std::unique_ptr<TDecoder> MakeZipLzmaDecoder(std::int64_t DeclaredSize, std::uint64_t MostMemory) {
  return std::make_unique<TZipLzmaDecoder>(DeclaredSize, MostMemory);
}

std::string LzmaLibrary() { return std::string("liblzma ") + lzma_version_string(); }

}  // namespace quillfen
