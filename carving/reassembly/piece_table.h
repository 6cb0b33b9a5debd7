// The piece table: which piece of the input each found stream's bytes
// belong to, and which chain (a stream being rejoined) owns each piece.
// Pieces are the search's found streams that it kept records of; a chain
// that takes part of one splits it, the rest being described again, or
// searched again into pieces, as the search would have found them. Two
// pages that both check out cannot share a byte, so a join that would take
// part of another piece is refused.
#pragma once

#include <cstdint>
#include <algorithm>
#include <deque>
#include <map>
#include <optional>
#include <vector>

#include "carving/reassembly/anchor_index.h"
#include "carving/reassembly/cluster_scan.h"
#include "carving/reassembly/join.h"
#include "carving/reassembly/page_reader.h"
#include "carving/search/piece_records.h"
#include "carving/search/found_streams.h"

namespace quillfen {

inline constexpr std::uint32_t NoRecord = 0xFFFFFFFF;

// A found stream the rejoining may take apart: described by a record of the
// search, or of the rejoining when it splits one.
struct TPiece {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  const TPieceRecords* Store = nullptr;
  std::uint32_t Record = NoRecord;
  int Owner = -1;  // the chain that took it
  // Its description where the rejoining made it anew (in the table's
  // Contents); -1 where the found stream's own holds.
  int Content = -1;
  bool Loose = false;  // bytes of a page that a chain gave back: part of a stream, never one of its own

  const TPieceRecord* Described() const { return Record == NoRecord ? nullptr : &(*Store)[Record]; }
};

// A damaged page a walk took, [Page, PageEnd), whose bytes [Start, End), a
// whole cluster, are another file's: the pass found the cluster elsewhere
// that completes its checksum.
struct TForeignStretch {
  std::int64_t Page = 0;
  std::int64_t PageEnd = 0;
  std::int64_t Start = 0;
  std::int64_t End = 0;
};

class TPieceTable {
 public:
  // A piece for each of Records; Streams are the extents of all the found
  // streams of Found, in input order, FoundRecords their records beside
  // them, the pieces among them. Where Found holds the streams'
  // descriptions, each piece the rejoining changes is described anew.
  // Everything given must outlive the table; pieces it adds go into Anchors.
  TPieceTable(TPageReader& Reader, const TPieceRecords& Records, const TFoundStreamList& Found,
              const std::vector<TScanGap>& Streams, const std::vector<const TFoundStream*>& FoundRecords,
              TAnchorIndex& Anchors);

  // The search's records first, in input order, then the pieces splits made.
  std::size_t Count() const { return Pieces.size(); }
  std::size_t OriginalCount() const { return Originals; }
  TPiece& operator[](std::size_t Index) { return Pieces[Index]; }
  const TPiece& operator[](std::size_t Index) const { return Pieces[Index]; }

  // The piece that holds Offset, or -1.
  std::ptrdiff_t PieceAt(std::int64_t Offset) const;
  // Whether a piece no chain has taken holds Offset.
  bool FreeAt(std::int64_t Offset) const;
  // The found stream the search kept no record of that holds Offset, or null.
  const TScanGap* PlainStreamAt(std::int64_t Offset) const;

  // Whether a piece of Join holds some but not all of a piece that is not
  // chain Id's, or of a found stream the search kept no record of. (A piece
  // held whole is taken over: see Swallow.)
  bool TakesPartOfAnotherPiece(const TJoin& Join, int Id) const;
  // Where Join takes the last bytes of a piece no chain has taken, from a
  // cluster start up to where that piece's walk stopped early, and goes on
  // there with its own next page (its anchor), the cluster is Join's: the
  // piece gives up the page those bytes end, ending before it, and that
  // page's bytes before the cluster start are left loose. Whether the piece
  // gave up bytes so; those go to chain Id.
  bool YieldTails(const TJoin& Join, int Id);
  // Each damaged page of a piece no chain has taken that holds bytes of
  // Join's pieces after its header is taken out of its piece, as
  // TakeOutDamagedPage does, its bytes searched again for nothing: a page
  // its checksum proves owns its bytes, a damaged page none.
  void YieldDamagedPages(const TJoin& Join);
  // A found stream inside the bytes of a page put together is a page that
  // happens to lie in that page's body, as the search never finds one inside
  // a page it took: chain Id takes it over.
  void Swallow(const TStreamPiece& Piece, int Id);
  // The found streams without a record that rebuilt pages hold, ordered.
  std::vector<std::int64_t> SwallowedStreams() const;

  // The piece Index gives up [From, To) to the chain Id: what lies before
  // From stays a piece of its own, and what lies after To is searched
  // again into pieces.
  void TakeRange(std::size_t Index, std::int64_t From, std::int64_t To, int Id);
  // Describes the piece Index anew as the found stream [Start, End).
  void DescribeAgain(std::size_t Index, std::int64_t Start, std::int64_t End);
  // The pages [From, End) of a found stream, searched again: each real page
  // not taken by the stream before it starts one.
  void SearchAgain(std::int64_t From, std::int64_t End);
  // Takes the damaged page of Stretch out of the piece that holds it: the
  // piece ends before it, the pages after it are a piece of their own, and
  // the foreign stretch is searched again as the search would have. A
  // Mended page is the mended page rule's stop (rules/mended_page.cpp).
  void TakeOutDamagedPage(const TForeignStretch& Stretch, bool Mended = true);
  // The chain that owns the piece ending at To gives its bytes from From on
  // back, a page's last bytes that another file's cluster holds alike;
  // false where a piece holds some of them but does not end at To.
  bool GiveBack(std::int64_t From, std::int64_t To);
  // Whether Offset is a damaged page taken out so.
  bool IsMendedPage(std::int64_t Offset) const;
  // A damaged page at Offset holds a proven page of another stream: no
  // stream takes it as it lies.
  void Refuse(std::int64_t Offset) { Refused.push_back(Offset); }
  bool IsRefused(std::int64_t Offset) const {
    return std::find(Refused.begin(), Refused.end(), Offset) != Refused.end();
  }

  // Whether the streams are described.
  bool Describes() const { return Describe; }
  // The description of the piece Index, where the streams are described:
  // the rejoining's own where it made one, else the found stream's.
  std::optional<TContentBuilder> DescriptionOf(std::size_t Index) const;
  // The damaged pages the walks took, ordered.
  const std::vector<std::int64_t>& DamagedPages() const { return Damaged; }
  // How a walk over the pieces' pages goes, taking them to Description.
  TCheckedWalk CheckedWalk(const TWalkDescription* Description = nullptr) const {
    TCheckedWalk how;
    how.Description = Description;
    how.DamagedPages = &Damaged;
    return how;
  }

  // Headless pieces that splits and searches made, to start chains from
  // after the heads, in the order they were made; those the foreign
  // stretches made.
  std::vector<std::size_t> Later;
  std::vector<std::size_t> StretchPieces;

 private:
  std::size_t AddExtra(const TPiece& Piece);
  // Each stream that starts in [From, To) and ends by To, as the search
  // would find it there.
  void SearchStretch(std::int64_t From, std::int64_t To);

  TPageReader& Reader;
  const TFoundStreamList& Found;
  const std::vector<TScanGap>& Streams;
  const std::vector<const TFoundStream*>& FoundRecords;
  const bool Describe;
  std::deque<TContentBuilder> Contents;  // the pieces described anew, by TPiece::Content
  std::vector<std::int64_t> Damaged;     // ordered
  TAnchorIndex& Anchors;
  std::vector<TPiece> Pieces;
  std::size_t Originals = 0;
  std::map<std::int64_t, std::size_t> ExtrasByStart;
  TPieceRecords Extras;
  std::vector<std::int64_t> Swallowed;
  std::vector<std::int64_t> MendedPages;  // ordered
  std::vector<std::int64_t> Refused;
  std::vector<std::uint8_t> StretchBuffer;
};

}  // namespace quillfen
