// What a join is: how a stream that stopped goes on elsewhere in the input,
// and the facts of Ogg pages every stage of the rejoining asks about.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "carving/format/ogg_page.h"
#include "carving/format/stream_content.h"
#include "carving/search/found_streams.h"
#include "carving/search/page_walk.h"

namespace quillfen {

// (serial, page sequence number) as one value.
inline std::uint64_t PageKey(std::uint32_t Serial, std::uint32_t Sequence) {
  return static_cast<std::uint64_t>(Serial) << 32 | Sequence;
}
inline std::uint32_t SerialOfKey(std::uint64_t Key) { return static_cast<std::uint32_t>(Key >> 32); }

// The pages that would go on with the logical streams State holds and that
// have not ended: (S, k+1) after each one's last page k.
std::vector<std::uint64_t> NextPages(const TWalkState& State);

bool Contains(const std::vector<std::uint64_t>& Keys, std::uint64_t Key);

// Whether a page put together from fragments may go on with State: a page
// the walk may take, and, of a logical stream State holds, its next page.
bool GoesOn(const TWalkState& State, const ogg::TPageHeader& Page);

// Whether the Count bytes at Page (cut there) may begin the next page of a
// walk with State: a header that goes on with it and whose granule
// position does not go back, or as much of one as Count holds.
bool NextPageFits(const TWalkState& State, const std::uint8_t* Page, std::int64_t Count);

// A join found for a stop: the rebuilt page's pieces (none between pages),
// where the walk goes on, and the rule of what it takes next.
struct TJoin {
  TStreamPieces Pieces;
  std::optional<ogg::TPageHeader> Page;
  std::int64_t ContinueAt = 0;
  std::int64_t Anchor = -1;  // the next page the join relies on, if any
  std::uint64_t AnchorKey = 0;
  TJoinRule NextRule = jrNone;
  // Of the page: it is taken as it lies, its checksum failing; and, of a
  // first page, its first packet as far as the bytes read for the join hold it.
  bool Damaged = false;
  TFirstPacket FirstPacket{};
};

}  // namespace quillfen
