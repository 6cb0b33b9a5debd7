// bzip2 streams, decoded by libbz2.
#include <bzlib.h>

#include <algorithm>
#include <limits>

#include "carving/core/errors.h"
#include "carving/unpack/decoder.h"

namespace quillfen {
namespace {

// libbz2 counts in unsigned int: a call is given no more than it can count.
constexpr std::size_t MostPerCall = std::numeric_limits<unsigned>::max();

class TBzip2Decoder final : public TDecoder {
 public:
  // Below 4 MiB, in libbz2's small mode: 2.5 MiB for the largest blocks,
  // where the fast one takes 3.7.
  explicit TBzip2Decoder(std::uint64_t MostMemory) : Small(MostMemory < (std::uint64_t{4} << 20)) { Begin(); }
  ~TBzip2Decoder() override { BZ2_bzDecompressEnd(&Stream); }
  TBzip2Decoder(const TBzip2Decoder&) = delete;
  TBzip2Decoder& operator=(const TBzip2Decoder&) = delete;

  TDecodeStep Decode(std::span<const std::uint8_t> In, std::span<std::uint8_t> Out) override {
    const auto inCount = static_cast<unsigned>(std::min(In.size(), MostPerCall));
    const auto outCount = static_cast<unsigned>(std::min(Out.size(), MostPerCall));
    Stream.next_in = const_cast<char*>(reinterpret_cast<const char*>(In.data()));
    Stream.avail_in = inCount;
    Stream.next_out = reinterpret_cast<char*>(Out.data());
    Stream.avail_out = outCount;
    const int status = BZ2_bzDecompress(&Stream);
    TDecodeStep step{inCount - Stream.avail_in, outCount - Stream.avail_out, dsGoing};
    if (status == BZ_STREAM_END) step.State = dsEnded;
    if (status == BZ_MEM_ERROR) throw EOutOfMemory();
    if (status != BZ_OK && status != BZ_STREAM_END) step.State = dsDamaged;
    return step;
  }

  void Restart() override {
    BZ2_bzDecompressEnd(&Stream);
    Stream = {};
    Begin();
  }

  // A bzip2 block never holds a byte as it is.
  TAfterDamage AfterDamage() const override { return {}; }

 private:
  void Begin() {
    if (BZ2_bzDecompressInit(&Stream, 0, Small ? 1 : 0) != BZ_OK) throw EOutOfMemory();
  }

  const bool Small;
  bz_stream Stream{};
};

}  // namespace

std::unique_ptr<TDecoder> MakeBzip2Decoder(std::uint64_t MostMemory) {
  return std::make_unique<TBzip2Decoder>(MostMemory);
}

std::string Bzip2Library() {
  // "1.0.8, 13-Jul-2019": the version, then its date.
  std::string version = BZ2_bzlibVersion();
  return "libbz2 " + version.substr(0, version.find(','));
}

}  // namespace quillfen
