// A copied page: a cut page whose copy begins a piece that no chain has
// taken, at a cluster boundary's distance as its own first run, the copy
// read on across that boundary. A stale copy of the file's cluster (a
// deleted copy of its head, a cluster left over by another file) holds the
// page's first bytes as the stream does; where the copy's search read on
// into the next cluster, that cluster holds the page's rest, proven by the
// page's checksum (the copy's bytes before the boundary are the stream's),
// and the page after it goes on. The stream goes on across the boundary;
// the copy's bytes before it are left alone.
#include <algorithm>

#include "carving/reassembly/page_rebuild.h"
#include "carving/reassembly/rules/rejoin_rule.h"

namespace quillfen {
namespace {

bool SameHeader(const ogg::TPageHeader& A, const ogg::TPageHeader& B) {
  return A.Flags == B.Flags && A.GranulePosition == B.GranulePosition && A.SerialNumber == B.SerialNumber &&
         A.SequenceNumber == B.SequenceNumber && A.Checksum == B.Checksum && A.SegmentCount == B.SegmentCount &&
         A.BodySize == B.BodySize;
}

class TCopiedPage final : public TRejoinRule {
 public:
  TJoinRule Name() const override { return jrChecksum; }
  bool Kept() const override { return true; }

  std::optional<TJoin> TryNow(TRuleContext& Context, const TStop& Stop) const override {
    if (!Stop.CutPageTaken || !Stop.CutPageGoesOn) return std::nullopt;
    const ogg::TPageHeader& page = *Stop.CutPage;
    const std::vector<TAnchor> copies = Context.Anchors.Candidates(
        {PageKey(page.SerialNumber, page.SequenceNumber)}, Stop.Offset, Context.Pieces, AnchorsPerStop);
    std::vector<std::uint8_t> buffer;
    for (const TAnchor& copy : copies) {
      // The copy's piece must go on after the page: a stale copy that ends
      // there leads the stream nowhere, where the file's own cluster of
      // the same bytes may.
      const std::ptrdiff_t piece = Context.Pieces.PieceAt(copy.Offset);
      if (copy.Offset == Stop.Offset || piece < 0 ||
          Context.Pieces[static_cast<std::size_t>(piece)].End <= copy.Offset + page.PageSize()) {
        continue;
      }
      const std::optional<ogg::TPageHeader> header = Context.Reader.Header(copy.Offset);
      if (!header || !SameHeader(*header, page)) continue;
      const std::span<const std::uint8_t> bytes = Context.Reader.Read(copy.Offset, page.PageSize(), buffer);
      if (std::ssize(bytes) != page.PageSize() || ChecksumOfPage(bytes) != page.Checksum) continue;
      if (std::optional<TJoin> join = JoinOver(Stop, copy.Offset, bytes)) return join;
    }
    return std::nullopt;
  }

 private:
  // The join where the stream's page and the copy at Copy, whose bytes
  // are Bytes, agree up to a cluster boundary of both: the latest such.
  std::optional<TJoin> JoinOver(const TStop& Stop, std::int64_t Copy, std::span<const std::uint8_t> Bytes) const {
    const ogg::TPageHeader& page = *Stop.CutPage;
    const auto held = std::min(std::ssize(Stop.CutPageBytes), std::ssize(Bytes));
    const auto differs = std::mismatch(Stop.CutPageBytes.begin(), Stop.CutPageBytes.begin() + held, Bytes.begin());
    const std::int64_t same = differs.first - Stop.CutPageBytes.begin();
    for (std::int64_t boundary = (Stop.Offset + same) / ClusterAlignment * ClusterAlignment;
         boundary - Stop.Offset >= page.HeaderAndTableSize(); boundary -= ClusterAlignment) {
      const std::int64_t first = boundary - Stop.Offset;
      if (!IsClusterStart(Copy + first) || first >= page.PageSize()) continue;
      TJoin join;
      join.Pieces.push_back({Stop.Offset, first, jrNone});
      join.Pieces.push_back({Copy + first, page.PageSize() - first, Name()});
      join.Page = page;
      if (page.BeginsStream()) join.FirstPacket = FirstPacketOf(Bytes, page);
      join.ContinueAt = join.Anchor = Copy + page.PageSize();
      return join;
    }
    return std::nullopt;
  }
};

}  // namespace

const TRejoinRule& CopiedPageRule() {
  static const TCopiedPage rule;
  return rule;
}

}  // namespace quillfen
