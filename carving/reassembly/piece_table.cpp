/*
 * Keeps the pieces' bounds and owners up to date while chains take bytes, split pieces and give
 * bytes back. The search's pieces come first, sorted by start, and each later piece is appended
 * and found through a map. PieceAt looks in both, and the checks and changes build on it. A change
 * shortens a piece in its slot, then adds what is left over as new pieces or searches it again.
 * Adding a piece may move the vector, so an index outlives a change where a reference may not.
 */
#include "carving/reassembly/piece_table.h"

#include <algorithm>
#include <stdexcept>

#include "carving/core/yield_pacer.h"
#include "carving/input/cluster_layout.h"

namespace quillfen {

TPieceTable::TPieceTable(TPageReader& Reader, const TPieceRecords& Records, const TFoundStreamList& Found,
                         const std::vector<TScanGap>& Streams, const std::vector<const TFoundStream*>& FoundRecords,
                         TAnchorIndex& Anchors)
    : Reader(Reader), Found(Found), Streams(Streams), FoundRecords(FoundRecords), Describe(Found.HoldsContents()),
      Anchors(Anchors) {
  Pieces.reserve(Records.Count());
  for (std::uint32_t i = 0; i < Records.Count(); ++i) {
    Pieces.push_back({Records[i].Start, Records[i].End, &Records, i});
    const std::vector<std::int64_t> damaged = Records.DamagedPagesOf(i);
    // YieldDamagedPages searches this list by halves, so it relies on the records coming in input
    // order.
    Damaged.insert(Damaged.end(), damaged.begin(), damaged.end());
  }
  Originals = Pieces.size();
  Anchors.Add(Records, 0);
}

std::ptrdiff_t TPieceTable::PieceAt(std::int64_t Offset) const {
  // Only the first Originals pieces are sorted. They stay so because a change may lower an
  // original's end but leaves its start alone.
  const auto originals = Pieces.begin() + static_cast<std::ptrdiff_t>(Originals);
  auto after = std::upper_bound(Pieces.begin(), originals, Offset,
                                [](std::int64_t O, const TPiece& P) { return O < P.Start; });
  if (after != Pieces.begin()) {
    const auto i = std::prev(after) - Pieces.begin();
    if (Offset < Pieces[static_cast<std::size_t>(i)].End) return i;
  }
  // An original that was cut no longer reaches its old end, so the offset may lie in an extra. If
  // [0, 1000) was cut to [0, 400) and an extra holds [400, 1000), offset 500 fails the test above
  // and is found here.
  auto extra = ExtrasByStart.upper_bound(Offset);
  if (extra != ExtrasByStart.begin()) {
    const std::size_t i = std::prev(extra)->second;
    if (Offset < Pieces[i].End) return static_cast<std::ptrdiff_t>(i);
  }
  return -1;
}

bool TPieceTable::FreeAt(std::int64_t Offset) const {
  const std::ptrdiff_t piece = PieceAt(Offset);
  return piece >= 0 && Pieces[static_cast<std::size_t>(piece)].Owner < 0;
}

const TScanGap* TPieceTable::PlainStreamAt(std::int64_t Offset) const {
  // Streams lists the streams with records too. TakesPartOfAnotherPiece tells them apart by asking
  // whether a piece holds the stream's start.
  auto after = std::upper_bound(Streams.begin(), Streams.end(), Offset,
                                [](std::int64_t O, const TScanGap& S) { return O < S.Start; });
  return after != Streams.begin() && Offset < std::prev(after)->End ? &*std::prev(after) : nullptr;
}

bool TPieceTable::TakesPartOfAnotherPiece(const TJoin& Join, int Id) const {
  for (const TStreamPiece& piece : Join.Pieces) {
    if (piece.IsZeroRun()) continue;
    const std::int64_t end = piece.Start + piece.Size;
    // Only a piece that holds the first or last byte can be held in part; one touched elsewhere
    // lies wholly inside. For join bytes [4096, 8192), a piece [6000, 9000) holds byte 8191 and
    // ends past 8192, so the join takes part of it.
    for (const std::int64_t offset : {piece.Start, end - 1}) {
      std::int64_t otherStart = 0;
      std::int64_t otherEnd = 0;
      if (const std::ptrdiff_t other = PieceAt(offset); other >= 0) {
        const TPiece& held = Pieces[static_cast<std::size_t>(other)];
        if (held.Owner == Id) continue;
        otherStart = held.Start;
        otherEnd = held.End;
      } else if (const TScanGap* stream = PlainStreamAt(offset); stream != nullptr && PieceAt(stream->Start) < 0) {
        otherStart = stream->Start;
        otherEnd = stream->End;
      } else {
        continue;
      }
      if (otherStart < piece.Start || otherEnd > end) return true;
    }
  }
  return false;
}

bool TPieceTable::YieldTails(const TJoin& Join, int Id) {
  if (Join.Anchor < 0 || Join.Pieces.empty()) return false;
  const TStreamPiece& last = Join.Pieces.back();
  if (last.IsZeroRun() || last.Start + last.Size != Join.Anchor || !IsClusterStart(last.Start)) return false;
  const std::ptrdiff_t found = PieceAt(last.Start);
  if (found < 0) return false;
  const auto index = static_cast<std::size_t>(found);
  const TPiece& piece = Pieces[index];
  const TPieceRecord* record = piece.Described();
  // The piece must start before the cluster and reach the anchor. One that ends right at the
  // anchor gives up bytes only if its walk stopped early there.
  if (piece.Owner >= 0 || piece.Loose || record == nullptr || piece.Start >= last.Start || piece.End < Join.Anchor ||
      (piece.End == Join.Anchor && !record->StoppedEarly)) {
    return false;
  }
  // The page of the piece that the cluster start cuts.
  std::int64_t page = piece.Start;
  std::optional<ogg::TPageHeader> header;
  // Steps from page to page until one ends past the cluster start. With pages of 5000 bytes from 0
  // and a cluster start at 8192, the page at 0 ends at 5000 and is passed, and the page at 5000
  // ends at 10000 and is the one cut.
  for (; (header = Reader.Header(page)) && page + header->PageSize() <= last.Start; page += header->PageSize()) {
  }
  if (!header || page + header->PageSize() > Join.Anchor) return false;
  // Copied now, because the changes below overwrite the piece that the reference names and may
  // move it.
  const std::int64_t end = piece.End;
  if (page > piece.Start) {
    DescribeAgain(index, piece.Start, page);
  } else {
    // The cut page is the piece's first, so no stream is left before it. The slot keeps its start,
    // which holds the originals in order, and becomes the loose bytes itself; moving page on stops
    // them from being added twice.
    Pieces[index] = {page, last.Start, nullptr, NoRecord, -1};
    Pieces[index].Loose = true;
    page = last.Start;
  }
  if (page < last.Start) {
    TPiece loose{page, last.Start, nullptr, NoRecord, -1};
    loose.Loose = true;
    AddExtra(loose);
  }
  TPiece yielded{last.Start, Join.Anchor, nullptr, NoRecord, Id};
  yielded.Loose = true;
  AddExtra(yielded);
  // Whatever the piece held past the anchor is searched for new pieces. Where it ended at the
  // anchor, this does nothing.
  SearchAgain(Join.Anchor, end);
  return true;
}

void TPieceTable::YieldDamagedPages(const TJoin& Join) {
  std::vector<std::pair<std::int64_t, std::int64_t>> yielded;  // page, end
  for (const TStreamPiece& piece : Join.Pieces) {
    if (piece.IsZeroRun()) continue;
    // The damaged pages that begin before the piece's end, the latest first.
    for (auto page = std::lower_bound(Damaged.begin(), Damaged.end(), piece.Start + piece.Size);
         page != Damaged.begin();) {
      const std::int64_t at = *--page;
      const std::optional<ogg::TPageHeader> header = Reader.Header(at);
      if (!header) continue;
      const std::int64_t end = at + header->PageSize();
      // Pages are visited from the latest back, so once one ends before the join's piece begins,
      // the earlier ones are not looked at.
      if (end <= piece.Start) break;
      const std::ptrdiff_t holder = PieceAt(at);
      if (holder >= 0 && Pieces[static_cast<std::size_t>(holder)].Owner < 0 &&
          piece.Start >= at + header->HeaderAndTableSize()) {
        yielded.emplace_back(at, end);
      }
    }
  }
  // Done after the loops, since taking a page out changes the pieces they look up. The stretch
  // given is empty, so no bytes are searched, and the page is not listed as mended.
  for (const auto& [page, end] : yielded) TakeOutDamagedPage({page, end, end, end}, false);
}

void TPieceTable::Swallow(const TStreamPiece& Piece, int Id) {
  if (Piece.IsZeroRun()) return;
  const std::int64_t end = Piece.Start + Piece.Size;
  auto stream = std::lower_bound(Streams.begin(), Streams.end(), Piece.Start,
                                 [](const TScanGap& S, std::int64_t Offset) { return S.Start < Offset; });
  for (; stream != Streams.end() && stream->Start < end; ++stream) {
    // A stream that runs past the end is left as it is; only those wholly inside are taken over.
    if (stream->End > end) continue;
    const std::ptrdiff_t piece = PieceAt(stream->Start);
    if (piece < 0) {
      Swallowed.push_back(stream->Start);
    } else if (TPiece& held = Pieces[static_cast<std::size_t>(piece)]; held.Owner < 0 && held.End <= end) {
      held.Owner = Id;
    }
  }
}

std::vector<std::int64_t> TPieceTable::SwallowedStreams() const {
  std::vector<std::int64_t> swallowed = Swallowed;
  std::sort(swallowed.begin(), swallowed.end());
  return swallowed;
}

// Taking [200, 600) from a piece [0, 1000) leaves [0, 200) described anew in the old slot, adds
// [200, 600) for the chain, and searches [600, 1000) again. Where From is the piece's start, the
// old slot itself goes to the chain.
void TPieceTable::TakeRange(std::size_t Index, std::int64_t From, std::int64_t To, int Id) {
  const std::int64_t start = Pieces[Index].Start;
  const std::int64_t end = Pieces[Index].End;
  if (From > start) {
    DescribeAgain(Index, start, From);
    Index = AddExtra({From, end, nullptr, NoRecord, -1});
  }
  Pieces[Index].Owner = Id;
  Pieces[Index].End = To;
  SearchAgain(To, end);
}

// Start must be the start of a page whose header can be read, since the first header is used
// untested. The owner is kept, while the loose mark is cleared.
void TPieceTable::DescribeAgain(std::size_t Index, std::int64_t Start, std::int64_t End) {
  const std::optional<ogg::TPageHeader> first = Reader.Header(Start);
  TWalkState state(*first);
  TWalkNotes notes;
  if (!first->BeginsStream()) {
    // The walk below begins after the first page, so a first page that does not begin its stream
    // is noted as an entry here.
    notes.Entries.push_back({Start, first->SerialNumber, first->SequenceNumber, first->GranulePosition});
  }
  int content = -1;
  if (Describe) {
    content = static_cast<int>(Contents.size());
    Contents.emplace_back();
  }
  const std::optional<TWalkDescription> description =
      Describe ? std::optional<TWalkDescription>({Contents.back(), Start}) : std::nullopt;
  if (description) description->Take(Start, CheckedPage(Reader, Start, *first, &Damaged));
  TCheckedWalk how = CheckedWalk(description ? &*description : nullptr);
  how.Entries = &notes.Entries;
  WalkCheckedPages(Reader, state, Start + first->PageSize(), End, how);
  if (description) description->Content.End(End - Start);
  const auto record = static_cast<std::uint32_t>(Extras.Count());
  Extras.Add(Start, End, state, notes);
  // The store kept nothing for this stream, so the piece goes without a record and Described gives
  // null.
  if (Extras.Count() == record) {
    Pieces[Index] = {Start, End, nullptr, NoRecord, Pieces[Index].Owner, content};
    return;
  }
  Pieces[Index] = {Start, End, &Extras, record, Pieces[Index].Owner, content};
  Anchors.Add(Extras, record);
}

std::optional<TContentBuilder> TPieceTable::DescriptionOf(std::size_t Index) const {
  if (!Describe) return std::nullopt;
  const TPiece& piece = Pieces[Index];
  if (piece.Content >= 0) return Contents[static_cast<std::size_t>(piece.Content)];
  const auto stream = std::lower_bound(Streams.begin(), Streams.end(), piece.Start,
                                       [](const TScanGap& S, std::int64_t Start) { return S.Start < Start; });
  // The found stream's description holds only while both bounds are unchanged. An original [0,
  // 1000) shortened to [0, 600) without a new description still matches by start but not by end,
  // and throws.
  if (stream == Streams.end() || stream->Start != piece.Start || stream->End != piece.End) {
    throw std::logic_error("a piece the rejoining changed was not described anew");
  }
  return Found.DescriptionOf(*FoundRecords[static_cast<std::size_t>(stream - Streams.begin())]);
}

void TPieceTable::SearchAgain(std::int64_t From, std::int64_t End) {
  std::int64_t at = From;
  while (at < End) {
    const TPageCheck first = Reader.Check(at);
    if (first.Kind == pkNoPage) return;
    if (first.Kind != pkRealPage) {
      // A page that does not check out starts no piece and is stepped over whole, whereas the lack
      // of any page ends the search.
      at += first.Header.PageSize();
      continue;
    }
    TWalkState state(first.Header);
    const std::int64_t end = WalkCheckedPages(Reader, state, at + first.Header.PageSize(), End, CheckedWalk());
    const std::size_t index = AddExtra({at, end, nullptr, NoRecord, -1});
    DescribeAgain(index, at, end);
    // Only headless pieces are queued here, while SearchStretch queues each piece it makes in
    // StretchPieces.
    if (Pieces[index].Described() != nullptr && Pieces[index].Described()->Headless) Later.push_back(index);
    at = end;
  }
}

void TPieceTable::TakeOutDamagedPage(const TForeignStretch& Stretch, bool Mended) {
  const std::ptrdiff_t found = PieceAt(Stretch.Page);
  if (found < 0) return;
  const auto index = static_cast<std::size_t>(found);
  const std::int64_t start = Pieces[index].Start;
  const std::int64_t end = Pieces[index].End;
  // Both sides must keep at least a page to be described from, so a damaged page at either end of
  // its piece stays where it is.
  if (Stretch.Page <= start || Stretch.PageEnd >= end) return;
  DescribeAgain(index, start, Stretch.Page);
  const std::size_t after = AddExtra({Stretch.PageEnd, end, nullptr, NoRecord, -1});
  DescribeAgain(after, Stretch.PageEnd, end);
  StretchPieces.push_back(after);
  SearchStretch(Stretch.Start, Stretch.End);
  if (Mended) MendedPages.insert(std::upper_bound(MendedPages.begin(), MendedPages.end(), Stretch.Page), Stretch.Page);
}

bool TPieceTable::GiveBack(std::int64_t From, std::int64_t To) {
  const std::ptrdiff_t found = PieceAt(From);
  // No piece holds the first byte, so there is nothing to shorten; this succeeds if the last byte
  // is free as well.
  if (found < 0) return PieceAt(To - 1) < 0;
  if (Pieces[static_cast<std::size_t>(found)].End != To) return false;
  const auto index = static_cast<std::size_t>(found);
  // Giving back from the piece's very start would leave it empty, so that is refused.
  if (From <= Pieces[index].Start) return false;
  Pieces[index].End = From;
  TPiece loose{From, To, nullptr, NoRecord, -1};
  loose.Loose = true;
  AddExtra(loose);
  return true;
}

bool TPieceTable::IsMendedPage(std::int64_t Offset) const {
  return std::binary_search(MendedPages.begin(), MendedPages.end(), Offset);
}

std::size_t TPieceTable::AddExtra(const TPiece& Piece) {
  Pieces.push_back(Piece);
  // Where two extras share a start, lookups find the later one; the earlier stays in Pieces and
  // can be reached only by its index.
  ExtrasByStart[Piece.Start] = Pieces.size() - 1;
  return Pieces.size() - 1;
}

void TPieceTable::SearchStretch(std::int64_t From, std::int64_t To) {
  // The checks below read through buffers of their own.
  const std::span<const std::uint8_t> bytes = Reader.Read(From, To - From, StretchBuffer);
  TBoundedPages pages(Reader, To);
  TSilentProgress quiet;
  TYieldPacer pacer(quiet, 0);  // the walks of a stretch are short
  // Tries every offset, since a page may start at any byte of the stretch. The bound keeps the
  // pattern test within the bytes read.
  for (std::int64_t at = From; at + ogg::CapturePatternSize <= To;) {
    const TPageCheck first = ogg::StartsWithCapturePattern(bytes.data() + (at - From)) ? pages.Check(at) : TPageCheck{};
    if (first.Kind != pkRealPage) {
      ++at;
      continue;
    }
    TWalkState state(first.Header);
    TWalkNotes notes;
    const std::int64_t end = WalkOn(pages, state, at + first.Header.PageSize(), pacer, &notes);
    // Its description tells the pages as this walk checked them.
    for (const std::int64_t page : notes.DamagedPages) {
      // Inserted in its place, because the list has to stay sorted for the searches by halves.
      Damaged.insert(std::upper_bound(Damaged.begin(), Damaged.end(), page), page);
    }
    const std::size_t index = AddExtra({at, end, nullptr, NoRecord, -1});
    DescribeAgain(index, at, end);
    StretchPieces.push_back(index);
    // Going on from the walk's end keeps a page lying inside the body of one already taken from
    // starting a piece.
    at = end;
  }
}

}  // namespace quillfen
