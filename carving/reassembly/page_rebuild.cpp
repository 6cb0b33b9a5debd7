/*
 * Finds which bytes elsewhere in the input complete a cut page, by arithmetic on checksums. The
 * checksum starts at 0, so that of A followed by B is A's shifted by B's length, XORed with B's
 * own. CutPageHeads sums the beginnings and ClusterTails the ends once, and the two RebuildCutPage
 * functions combine them for each candidate without summing bytes again. RebuildCutHeader has no
 * fixed header to start from, so it assembles candidate pages and sums them whole.
 * RebuiltFirstPacket then reads the packet across the joined pieces.
 */
#include "carving/reassembly/page_rebuild.h"

#include <algorithm>
#include <vector>

#include "carving/format/page_checksum.h"
#include "carving/format/page_recogniser.h"

namespace quillfen {
namespace {

std::int64_t FirstClusterStartFrom(std::int64_t Offset) {
  return IsClusterStart(Offset) ? Offset : NextClusterStart(Offset);
}

// The ranges are half-open, so ones that only touch, such as [0, 512) and [512, 1024), are
// disjoint.
bool Disjoint(std::int64_t AStart, std::int64_t AEnd, std::int64_t BStart, std::int64_t BEnd) {
  return AEnd <= BStart || BEnd <= AStart;
}

}  // namespace

std::uint32_t ChecksumOfPage(std::span<const std::uint8_t> Page) {
  // Shifting by the field's size has the effect of summing that many zero bytes, so the stored
  // checksum is skipped without copying the page. A page shorter than fieldEnd would make the
  // unsigned size below wrap.
  const std::uint32_t head = ShiftChecksum(UpdateChecksum(0, Page.data(), ogg::ChecksumOffset), ogg::ChecksumSize);
  constexpr std::size_t fieldEnd = ogg::ChecksumOffset + ogg::ChecksumSize;
  return UpdateChecksum(head, Page.data() + fieldEnd, Page.size() - fieldEnd);
}

std::vector<std::pair<std::int64_t, std::uint32_t>> CutPageHeads(std::int64_t Offset, const ogg::TPageHeader& Header,
                                                                 std::span<const std::uint8_t> Head) {
  std::vector<std::pair<std::int64_t, std::uint32_t>> heads;
  const std::int64_t held = std::min<std::int64_t>(Header.PageSize(), std::ssize(Head));
  constexpr std::int64_t fieldEnd = ogg::ChecksumOffset + ogg::ChecksumSize;
  // Without the whole checksum field there is no beginning to sum, and the caller gets no
  // boundaries.
  if (held < fieldEnd) return heads;
  std::uint32_t running = ShiftChecksum(UpdateChecksum(0, Head.data(), ogg::ChecksumOffset), ogg::ChecksumSize);
  std::int64_t summed = fieldEnd;
  // Starts after the segment table, because the header must lie whole before the cut, and stops
  // short of the page's end, where nothing would be missing. Were ClusterAlignment 512, a page of
  // 1500 bytes at 1000 with a 28-byte header and table would give the boundaries 1536 and 2048.
  for (std::int64_t boundary = FirstClusterStartFrom(Offset + Header.HeaderAndTableSize());
       boundary < Offset + Header.PageSize() && boundary - Offset <= held; boundary += ClusterAlignment) {
    // Adds only the bytes since the last boundary, so the whole list costs one pass over Head.
    running = UpdateChecksum(running, Head.data() + summed, static_cast<std::size_t>(boundary - Offset - summed));
    summed = boundary - Offset;
    heads.emplace_back(boundary, running);
  }
  return heads;
}

std::vector<std::pair<std::int64_t, std::uint32_t>> ClusterTails(std::span<const std::uint8_t> Tail,
                                                                 std::int64_t Anchor) {
  std::vector<std::pair<std::int64_t, std::uint32_t>> tails;
  const std::int64_t tailStart = Anchor - std::ssize(Tail);
  std::uint32_t running = 0;  // of the bytes from Summed to Anchor
  std::int64_t summed = Anchor;
  // Begins at the last cluster start strictly below Anchor: with an alignment of 512, Anchor 2100
  // gives 2048 and Anchor 2048 gives 1536. For Anchor 0 the formula gives 0, which is Anchor
  // itself, hence the test.
  for (std::int64_t rest = Anchor - 1 - (Anchor - 1) % ClusterAlignment; Anchor > 0 && rest >= tailStart;
       rest -= ClusterAlignment) {
    const std::uint32_t piece =
        UpdateChecksum(0, Tail.data() + (rest - tailStart), static_cast<std::size_t>(summed - rest));
    // The loop runs backwards, so each piece stands before the bytes already summed and must be
    // shifted by their number. The sum of those later bytes stays as it is.
    running ^= ShiftChecksum(piece, static_cast<std::uint64_t>(Anchor - summed));
    summed = rest;
    tails.emplace_back(rest, running);
  }
  return tails;
}

std::optional<std::uint32_t> TailChecksum(const std::vector<std::pair<std::int64_t, std::uint32_t>>& Tails,
                                          std::int64_t Rest, std::int64_t Anchor) {
  // No bytes have the checksum 0, which leaves the XOR of the callers unchanged.
  if (Rest == Anchor) return 0;
  if (Tails.empty() || Rest > Tails.front().first) return std::nullopt;
  // The entries go down in steps of ClusterAlignment, so the place follows from the distance: with
  // steps of 512 and a first entry at 2048, Rest 1024 is entry 2. A Rest off the cluster grid
  // would get a neighbour's checksum.
  const auto index = static_cast<std::size_t>((Tails.front().first - Rest) / ClusterAlignment);
  if (index >= Tails.size()) return std::nullopt;
  return Tails[index].second;
}

std::optional<TRebuiltPage> RebuildCutPage(std::int64_t Offset, const ogg::TPageHeader& Header,
                                           std::span<const std::uint8_t> Head, std::int64_t Anchor,
                                           std::span<const std::uint8_t> Tail) {
  const std::int64_t size = Header.PageSize();
  // Every byte keeps its place within a cluster: the page's end and the
  // anchor lie alike in theirs.
  if ((Anchor - Offset - size) % ClusterAlignment != 0) return std::nullopt;
  const std::vector<std::pair<std::int64_t, std::uint32_t>> tails = ClusterTails(Tail, Anchor);
  const auto tailFrom = [&](std::int64_t Rest) { return TailChecksum(tails, Rest, Anchor); };
  const std::vector<std::pair<std::int64_t, std::uint32_t>> heads = CutPageHeads(Offset, Header, Head);

  // Where the bytes around a boundary are zeros on both sides (a page of
  // padding), several boundaries fit: the one aligned to the largest
  // cluster size is the file system's.
  std::optional<TRebuiltPage> best;
  std::int64_t bestAlignment = 0;
  // Goes from the latest boundary back; as only a strictly larger alignment replaces the best, the
  // latest boundary wins a tie.
  for (auto head = heads.rbegin(); head != heads.rend(); ++head) {
    const auto& [boundary, headChecksum] = *head;
    const std::int64_t missing = Offset + size - boundary;
    // With an alignment of 512, a page of 1500 bytes at 1000 cut at 1536 misses 964 bytes; before
    // Anchor 10692 they start at 9728, again a cluster start.
    const std::int64_t rest = Anchor - missing;
    const std::optional<std::uint32_t> tail = tailFrom(rest);
    if (!tail || !Disjoint(rest, Anchor, Offset, boundary)) continue;
    if ((ShiftChecksum(headChecksum, static_cast<std::uint64_t>(missing)) ^ *tail) != Header.Checksum) continue;
    // A join counts as only as well aligned as the worse of its two boundaries.
    const std::int64_t alignment = std::min(AlignmentOf(boundary), AlignmentOf(rest));
    if (alignment <= bestAlignment) continue;
    bestAlignment = alignment;
    best = TRebuiltPage{{{Offset, boundary - Offset, jrNone}, {rest, missing, jrChecksum}}, Header};
  }
  return best;
}

std::optional<TRebuiltPage> RebuildCutPageOverZeros(std::int64_t Offset, const ogg::TPageHeader& Header,
                                                    std::span<const std::uint8_t> Head, std::int64_t Anchor,
                                                    std::span<const std::uint8_t> Tail) {
  const std::int64_t size = Header.PageSize();
  if ((Anchor - Offset - size) % ClusterAlignment != 0) return std::nullopt;
  const std::vector<std::pair<std::int64_t, std::uint32_t>> tails = ClusterTails(Tail, Anchor);
  const auto tailFrom = [&](std::int64_t Rest) { return TailChecksum(tails, Rest, Anchor); };
  const std::vector<std::pair<std::int64_t, std::uint32_t>> heads = CutPageHeads(Offset, Header, Head);
  // Zeros the file system stored read the same as zeros it left out, so
  // several runs may fit: the one whose boundaries are aligned to the
  // largest cluster size is the file system's, then the latest boundary
  // and the shortest run, which keep what the input holds.
  std::optional<TRebuiltPage> best;
  std::int64_t bestAlignment = 0;
  for (auto head = heads.rbegin(); head != heads.rend(); ++head) {
    const auto& [boundary, headChecksum] = *head;
    const std::int64_t missing = Offset + size - boundary;
    // Zeros after the head change its checksum only by the shift, which already covers all missing
    // bytes, so one value serves every length of the run.
    const std::uint32_t shifted = ShiftChecksum(headChecksum, static_cast<std::uint64_t>(missing));
    // Tries short runs first, so the shortest wins a tie. With 1536 bytes missing and steps of
    // 512, the rest starts at Anchor - 1024, Anchor - 512 and then Anchor itself, where the zeros
    // are all that was missing.
    for (std::int64_t zeros = ClusterAlignment; zeros <= missing; zeros += ClusterAlignment) {
      const std::int64_t rest = Anchor - missing + zeros;
      const std::optional<std::uint32_t> tail = tailFrom(rest);
      if (!tail || !Disjoint(rest, Anchor, Offset, boundary) || (shifted ^ *tail) != Header.Checksum) continue;
      // When the zeros reach the page's end there is no second boundary, and LargestCluster keeps
      // the missing one from lowering the minimum.
      const std::int64_t alignment = std::min(AlignmentOf(boundary), rest < Anchor ? AlignmentOf(rest) : LargestCluster);
      if (alignment <= bestAlignment) continue;
      bestAlignment = alignment;
      best = TRebuiltPage{{{Offset, boundary - Offset, jrNone}, {TStreamPiece::ZeroRun, zeros, jrZeros}}, Header};
      if (rest < Anchor) best->Pieces.push_back({rest, Anchor - rest, jrZeros});
    }
  }
  return best;
}

TFirstPacket RebuiltFirstPacket(const TRebuiltPage& Page, std::span<const std::uint8_t> Head,
                                std::span<const std::uint8_t> Tail, std::int64_t Anchor) {
  const std::int64_t wanted =
      std::min<std::int64_t>(Page.Header.PageSize(), ogg::HeaderSize + ogg::MaxSegmentCount + CodecHeaderBytes);
  const std::int64_t tailStart = Anchor - std::ssize(Tail);
  std::vector<std::uint8_t> bytes;
  for (std::size_t p = 0; p < Page.Pieces.size() && std::ssize(bytes) < wanted; ++p) {
    const TStreamPiece& piece = Page.Pieces[p];
    for (std::int64_t i = 0; i < piece.Size && std::ssize(bytes) < wanted; ++i) {
      // A zero run's Start is a marker and not an offset, so it must be handled before Start is
      // used.
      if (piece.IsZeroRun()) {
        bytes.push_back(0);
        continue;
      }
      const std::span<const std::uint8_t> held = p == 0 ? Head : Tail;
      // The first piece begins where Head does; later ones are placed by input offset: with
      // tailStart 9192, a piece at 9728 begins at index 536 of Tail.
      const std::int64_t at = p == 0 ? i : piece.Start + i - tailStart;
      // Where the held bytes run out, the packet is read from what has been gathered.
      if (at < 0 || at >= std::ssize(held)) return FirstPacketOf(bytes, Page.Header);
      bytes.push_back(held[static_cast<std::size_t>(at)]);
    }
  }
  return FirstPacketOf(bytes, Page.Header);
}

std::optional<TRebuiltPage> RebuildCutHeader(std::int64_t Offset, std::span<const std::uint8_t> Head,
                                             std::int64_t Anchor, std::span<const std::uint8_t> Tail) {
  const std::int64_t cut = std::ssize(Head);
  const std::int64_t tailStart = Anchor - std::ssize(Tail);
  std::vector<std::uint8_t> page;
  for (std::int64_t rest = FirstClusterStartFrom(tailStart); rest < Anchor; rest += ClusterAlignment) {
    const std::int64_t restSize = Anchor - rest;
    const std::uint8_t* restBytes = Tail.data() + (rest - tailStart);
    // Too few bytes are left before Anchor to complete even the fixed header, so RecognisePage is
    // not tried.
    if (ogg::HeaderSize - cut > restSize) continue;
    // The header first: most cluster starts make none.
    page.assign(Head.begin(), Head.end());
    // Takes at most what the longest segment table needs; the clamp keeps the copy within the
    // rest.
    page.insert(page.end(), restBytes, restBytes + std::clamp<std::int64_t>(ogg::HeaderSize + ogg::MaxSegmentCount - cut, 0, restSize));
    const ogg::TRecognisedPage seen = ogg::RecognisePage(page.data(), std::ssize(page));
    // Cut after its segment table, the page is a cut page, not a cut header.
    if (seen.Kind != ogg::rcPage || seen.Header.HeaderAndTableSize() <= cut || seen.Length - cut != restSize) continue;
    const ogg::TPageHeader header = seen.Header;
    page.assign(Head.begin(), Head.end());
    page.insert(page.end(), restBytes, restBytes + restSize);
    // The checksum field may itself lie in the rest, so each candidate is summed whole, after the
    // cheap length test above has dropped most others.
    if (ChecksumOfPage(page) != header.Checksum) continue;
    // The first match is returned, and the search began with the longest rest.
    return TRebuiltPage{{{Offset, cut, jrNone}, {rest, restSize, jrChecksum}}, header};
  }
  return std::nullopt;
}

}  // namespace quillfen
