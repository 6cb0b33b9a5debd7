// Zstandard frames, decoded by libzstd.
#include <zstd.h>
#include <zstd_errors.h>

#include <algorithm>
#include <bit>

#include "carving/core/errors.h"
#include "carving/unpack/decoder.h"

namespace quillfen {
namespace {

// The smallest window a frame may have, 1 KiB (RFC 8878 3.1.1.1.2).
constexpr int SmallestWindowLog = 10;

class TZstdDecoder final : public TDecoder {
 public:
  explicit TZstdDecoder(std::uint64_t MostMemory) : Context(ZSTD_createDCtx()) {
    if (Context == nullptr) throw EOutOfMemory();
    // The largest window that fits, no smaller than the format's least.
    const int windowLog = std::max(SmallestWindowLog, static_cast<int>(std::bit_width(MostMemory)) - 1);
    ZSTD_DCtx_setParameter(Context, ZSTD_d_windowLogMax, windowLog);
  }
  ~TZstdDecoder() override { ZSTD_freeDCtx(Context); }
  TZstdDecoder(const TZstdDecoder&) = delete;
  TZstdDecoder& operator=(const TZstdDecoder&) = delete;

  TDecodeStep Decode(std::span<const std::uint8_t> In, std::span<std::uint8_t> Out) override {
    ZSTD_inBuffer in{In.data(), In.size(), 0};
    ZSTD_outBuffer out{Out.data(), Out.size(), 0};
    const std::size_t result = ZSTD_decompressStream(Context, &out, &in);
    TDecodeStep step{in.pos, out.pos, dsGoing};
    if (ZSTD_isError(result)) {
      const ZSTD_ErrorCode code = ZSTD_getErrorCode(result);
      if (code == ZSTD_error_memory_allocation) throw EOutOfMemory();
      step.State = code == ZSTD_error_frameParameter_windowTooLarge ? dsTooLarge : dsDamaged;
    } else if (result == 0) {
      step.State = dsEnded;
    }
    return step;
  }

  void Restart() override { ZSTD_DCtx_reset(Context, ZSTD_reset_session_only); }

  // Raw blocks hold bytes as they are, and the library tells not where;
  // it takes a damaged block whole before it fails.
  TAfterDamage AfterDamage() const override { return {false, {}}; }

 private:
  ZSTD_DCtx* const Context;
};

}  // namespace

std::unique_ptr<TDecoder> MakeZstdDecoder(std::uint64_t MostMemory) {
  return std::make_unique<TZstdDecoder>(MostMemory);
}

std::string ZstdLibrary() { return std::string("libzstd ") + ZSTD_versionString(); }

}  // namespace quillfen
