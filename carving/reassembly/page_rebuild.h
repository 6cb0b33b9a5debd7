// Putting a page back together that a fragment boundary cut in two: the
// page's own checksum tells whether bytes from elsewhere in the input
// complete it. Fragment boundaries lie where clusters may start
// (input/cluster_layout.h).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "carving/format/ogg_page.h"
#include "carving/format/stream_content.h"
#include "carving/input/cluster_layout.h"
#include "carving/search/found_streams.h"

namespace quillfen {

// The checksum of the page in Page (its whole size, at least the 26 bytes
// up to its checksum field) as RFC 3533 computes it: with its own checksum
// field taken as zero.
std::uint32_t ChecksumOfPage(std::span<const std::uint8_t> Page);

// The checksum of a cut page's first bytes up to each cluster start it may
// be cut at, with its checksum field taken as zero: from the end of its
// segment table to the end of the page or of Head, which holds the input's
// bytes from Offset on. In order of the boundary.
std::vector<std::pair<std::int64_t, std::uint32_t>> CutPageHeads(std::int64_t Offset, const ogg::TPageHeader& Header,
                                                                 std::span<const std::uint8_t> Head);

// The checksum of the input's bytes from each cluster start in Tail up to
// Anchor, Tail being the bytes right before Anchor. Nearest to Anchor first.
std::vector<std::pair<std::int64_t, std::uint32_t>> ClusterTails(std::span<const std::uint8_t> Tail,
                                                                 std::int64_t Anchor);

// The checksum of the input's bytes from Rest, a cluster start, up to
// Anchor, from Tails as ClusterTails gives them (none for Rest at Anchor);
// nothing where Tails does not reach back to Rest.
std::optional<std::uint32_t> TailChecksum(const std::vector<std::pair<std::int64_t, std::uint32_t>>& Tails,
                                          std::int64_t Rest, std::int64_t Anchor);

// A page put together from pieces of the input, in order, each after the
// first joined by its rule; Header is the whole page's.
struct TRebuiltPage {
  TStreamPieces Pieces;
  ogg::TPageHeader Header;
};

// A page cut at a fragment boundary b: its header and segment table lie in
// the input at Offset, as Header reads them, with the page's first bytes up
// to b; its missing s bytes (b = Offset + page size - s) lie right before
// Anchor, where the fragment that holds the page after it begins with that
// page. Head holds the input's bytes from Offset on (up to the page's size
// or the input's end), Tail those right before Anchor (up to the page's
// size). Tries each boundary b for which b and Anchor - s are cluster
// starts; a page with the stored checksum wins. Where zeros around a
// boundary read alike, several joins fit: the one whose boundaries are
// aligned to the largest cluster size wins, then the latest boundary.
// Pieces never overlap.
std::optional<TRebuiltPage> RebuildCutPage(std::int64_t Offset, const ogg::TPageHeader& Header,
                                           std::span<const std::uint8_t> Head, std::int64_t Anchor,
                                           std::span<const std::uint8_t> Tail);

// The same page, its missing bytes a run of zeros of whole clusters (a
// hole the file system did not store) followed by the rest of them right
// before Anchor: of several runs that fit, the one whose boundaries are
// aligned to the largest cluster size wins, then the latest boundary and
// the shortest run.
std::optional<TRebuiltPage> RebuildCutPageOverZeros(std::int64_t Offset, const ogg::TPageHeader& Header,
                                                    std::span<const std::uint8_t> Head, std::int64_t Anchor,
                                                    std::span<const std::uint8_t> Tail);

// Of a first page put together from the pieces of Page: its first packet.
// Head holds the input's bytes from its first piece on, Tail those right
// before Anchor, where its other pieces lie.
TFirstPacket RebuiltFirstPacket(const TRebuiltPage& Page, std::span<const std::uint8_t> Head,
                                std::span<const std::uint8_t> Tail, std::int64_t Anchor);

// A page whose header the first cluster start after Offset cuts: Head holds
// its first bytes, the input's from Offset to that boundary; its rest lies
// right before Anchor, starting at a cluster start. Tail holds the input's
// bytes right before Anchor (up to the largest page). Tries each cluster
// start in Tail as the start of the rest: the header put together must make
// a page whose rest ends exactly at Anchor, and must have the stored
// checksum.
std::optional<TRebuiltPage> RebuildCutHeader(std::int64_t Offset, std::span<const std::uint8_t> Head,
                                             std::int64_t Anchor, std::span<const std::uint8_t> Tail);

}  // namespace quillfen
