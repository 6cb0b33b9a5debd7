// The bytes a container unpacks to, as an input read once: what the search
// of the container reads through a window of its own (stream_window.h), as
// the decoder makes them. The compressed bytes come from the bytes the
// container lies in, through their own stream's window, on the caller's
// thread, as they are needed: memory stays at the two windows and the
// decoder's own, whatever the sizes.
#pragma once

#include <array>
#include <cstdint>
#include <memory>

#include "carving/input/file_stream.h"
#include "carving/platform/sequential_input.h"
#include "carving/unpack/container_reader.h"
#include "carving/unpack/decoder.h"

namespace quillfen {

// How the unpacking of a container came to an end.
enum TUnpackEnd {
  ueGoing,     // it has not
  ueWhole,     // its data ended, whole
  ueCut,       // the bytes it lies in ended first
  ueDamaged,   // its data cannot go on
  ueTooLarge,  // its data asks for more memory than a decoder is let have
  ueLimit,     // it unpacked as many bytes as it may
};

// The bytes a container may unpack to, the containers inside it counted in:
// the limit against decompression bombs, which the containers nested in
// one share.
struct TUnpackBudget {
  std::int64_t Left = 0;
};

// Thrown through the search of a container when the stream it lies in
// turned out to have handed out bytes of an unreadable area as zeros
// (TMappedBytesUnread there): the outermost container is searched again.
struct TSourceBytesUnread {};

class TUnpackedInput final : public platform::TSequentialInput {
 public:
  // Source holds the container from Start on, which Reader read as Head;
  // Budget limits what it unpacks, MostMemory what its decoder takes. Both
  // must outlive the input.
  TUnpackedInput(TFileStream& Source, std::int64_t Start, const TContainerReader& Reader, const TContainerHead& Head,
                 TUnpackBudget& Budget, std::uint64_t MostMemory);

  // Unpacks the first bytes, which Read hands out first. False where they
  // show that no search is worth it: the data ended damaged, or needing too
  // much memory, within them, and they hold no capture pattern; or it
  // unpacked to nothing. Random bytes that pass for a container's first
  // bytes end so, after a few bytes, at the cost of a decoder's start.
  bool Worth();

  // Never waits: unpacks up to Count bytes into Buffer and returns how many,
  // 0 once the unpacking has come to an end (Ending). Throws EReadError as
  // Source does, TSourceBytesUnread, and EOutOfMemory.
  std::int64_t Read(void* Buffer, std::size_t Count, int WaitMilliseconds) override;
  bool IsSameFile(const std::string& Path) const override {
    (void)Path;
    return false;
  }

  TUnpackEnd Ending() const { return End; }
  // The bytes unpacked so far.
  std::int64_t Unpacked() const { return Given; }
  // How far into Source the compressed bytes have been read.
  std::int64_t Position() const { return At; }
  // Where the search of Source goes on once the unpacking has ended: past
  // the compressed bytes taken where they unpacked whole, or up to a limit,
  // or until Source ended; where they are damaged, as the decoder says
  // (TDecoder::AfterDamage), but not further back than 128 KiB before the
  // bytes taken last, passing over PassOver; right after Start where they
  // unpacked to nothing.
  std::int64_t GoOnAt() const;
  std::vector<std::pair<std::int64_t, std::int64_t>> PassOver() const;

 private:
  // Unpacks up to Count more bytes into Buffer, as Read.
  std::int64_t Unpack(void* Buffer, std::size_t Count);
  // Takes the next member, when the bytes after the one that ended start
  // one; false where they do not.
  bool TakeNextMember();

  TFileStream& Source;
  const std::int64_t Start;
  const std::int64_t DataStart;
  const TContainerReader& Reader;
  std::unique_ptr<TDecoder> Decoder;
  TUnpackBudget& Budget;
  std::int64_t At;        // the next compressed byte in Source
  std::int64_t Given = 0;
  TUnpackEnd End = ueGoing;
  int Idle = 0;  // the decoder's calls in a row that took and gave nothing
  std::array<std::uint8_t, 4096> First{};  // the first bytes unpacked, by Worth
  std::size_t FirstHeld = 0;
  std::size_t FirstRead = 0;
};

}  // namespace quillfen
