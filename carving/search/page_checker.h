// What lies at an offset of the input: a real Ogg page, a damaged one, or none.
#pragma once

#include <cstdint>
#include <span>

#include "carving/format/ogg_page.h"
#include "carving/format/stream_content.h"
#include "carving/input/file_stream.h"
#include "carving/search/running_checksums.h"

namespace quillfen {

enum TPageKind {
  pkNoPage,       // no capture pattern, another version, or a page that runs past the input's end
                  // or into an unreadable area
  pkDamagedPage,  // pattern, version and extent right, but the checksum does not match
  pkRealPage,     // all of these right
};

struct TPageCheck {
  TPageKind Kind = pkNoPage;
  ogg::TPageHeader Header;  // meaningful unless Kind is pkNoPage
  // Of a first page (BOS), real or damaged: the start of its first packet,
  // which tells its codec. Not set for any other page.
  TFirstPacket FirstPacket;
};

// Tells what lies at offsets of one input.
class TPageSource {
 public:
  virtual ~TPageSource() = default;
  // Throws EReadError when the system fails a read of bytes the input's size
  // says are there, or the input has shrunk.
  virtual TPageCheck Check(std::int64_t Offset) = 0;
};

// Checks pages of one input. The offsets asked about are expected to move
// forward through the input, as the search does. A page that lies beyond
// everything checked before is summed directly, at the checksum's full
// speed, as the pages of a stream one after the other are; a page that
// overlaps what was checked before (junk full of capture patterns) is summed
// from running sums, so that overlapping candidates cost about one pass over
// the bytes they cover, not one per candidate.
class TPageChecker final : public TPageSource {
 public:
  // Input must outlive the checker.
  explicit TPageChecker(TFileStream& Input) : Input(&Input) {}
  // Checks the pages of bytes in memory, for threads that must leave the
  // input's window alone: Bytes holds the input, InputSize bytes long, from
  // BytesStart on, to its end or MaxPageSize bytes past each offset asked
  // about. A page that would need bytes Bytes lacks throws EReadError.
  TPageChecker(std::span<const std::uint8_t> Bytes, std::int64_t BytesStart, std::int64_t InputSize)
      : Memory(Bytes), MemoryStart(BytesStart), MemorySize(InputSize) {}

  TPageCheck Check(std::int64_t Offset) override;

 private:
  // How many of the Count bytes from Offset on the input has.
  std::int64_t Room(std::int64_t Offset, std::int64_t Count);
  // The bytes held from From on: at least Count of them, or EReadError.
  std::span<const std::uint8_t> Held(std::int64_t From, std::int64_t Count);
  // The checksum of the page of Size bytes at Offset, whose bytes Window
  // holds from WindowStart on (at most Offset rounded down to the running
  // sums' stride).
  std::uint32_t Checksum(std::int64_t Offset, int Size, std::span<const std::uint8_t> Window,
                         std::int64_t WindowStart);

  TFileStream* const Input = nullptr;  // none for bytes in memory
  const std::span<const std::uint8_t> Memory;
  const std::int64_t MemoryStart = 0;
  const std::int64_t MemorySize = 0;
  TRunningChecksums Sums;
  std::int64_t CheckedUpTo = 0;  // the end of the furthest page summed
};

}  // namespace quillfen
