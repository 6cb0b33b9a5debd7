// What lies at an offset of the input: a real Ogg page, a damaged one, or none.
#pragma once

#include <cstdint>

#include "file_stream.h"
#include "ogg_page.h"
#include "running_checksums.h"

namespace quillfen {

enum TPageKind {
  pkNoPage,       // no capture pattern, another version, or a page that runs past the input's end
  pkDamagedPage,  // pattern, version and extent right, but the checksum does not match
  pkRealPage,     // all of these right
};

struct TPageCheck {
  TPageKind Kind = pkNoPage;
  ogg::TPageHeader Header;  // meaningful unless Kind is pkNoPage
};

// Checks pages of one input. The offsets asked about are expected to move
// forward through the input, as the search does; checking many overlapping
// candidates then costs about one pass of the checksum over the bytes they
// cover, not one per candidate.
class TPageChecker {
 public:
  // Input must outlive the checker.
  explicit TPageChecker(TFileStream& Input) : Input(Input) {}

  // Throws EReadError when the system fails a read of bytes the input's size
  // says are there, or the input has shrunk.
  TPageCheck Check(std::int64_t Offset);

 private:
  // Bytes the input holds from Offset on: Count of them, which the input's
  // size says exist.
  const std::uint8_t* Bytes(std::int64_t Offset, std::int64_t Count);

  TFileStream& Input;
  TRunningChecksums Sums;
};

}  // namespace quillfen
