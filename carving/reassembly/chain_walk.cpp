/*
 * Grows streams that stopped early into chains of input pieces. Build starts chains from pieces
 * with their head, then from headless ones. Extend alternates between WalkFrom, which takes pages
 * that follow on directly, and the joiner, whose joins Take checks and books. Table records which
 * chain owns which bytes and Clusters which bytes are claimed, so both are kept in step when a
 * chain gains bytes by a join or gives some back. StopsAtJump ends a walk where the bytes seem to
 * go on with another file.
 */
#include "carving/reassembly/chain_walk.h"

#include <algorithm>

#include "carving/reassembly/page_rebuild.h"
#include "carving/search/capture_pattern.h"
#include "carving/reassembly/rules/boundary_join.h"

namespace quillfen {
namespace {

// Joins whose boundaries tell the file system's cluster size; fewer tell
// too little to look at larger clusters only.
constexpr int EvidenceNeeded = 3;
// Pages a chain reads at one stop to learn what its packets begin with.
constexpr int PagesLearntAtOnce = 64;

}  // namespace

// Bytes that follow the last piece directly lengthen it: {0, 4096} and then start 4096, size 512
// give {0, 4608}, and Rule is dropped. A zero run is never lengthened this way, and the first
// piece has no rule because nothing comes before it.
void TChain::Append(std::int64_t Start, std::int64_t Size, TJoinRule Rule) {
  if (Size <= 0) return;
  Length += Size;
  if (!Pieces.empty() && !Pieces.back().IsZeroRun() && Pieces.back().Start + Pieces.back().Size == Start) {
    Pieces.back().Size += Size;
    return;
  }
  Pieces.push_back({Start, Size, Pieces.empty() ? jrNone : Rule});
}

void TChain::AppendZeros(const TStreamPiece& Zeros) {
  Length += Zeros.Size;
  Pieces.push_back(Zeros);
}

// NextRule is used up only when a new piece was made. Where the bytes merged into the last piece,
// it waits for the next call.
void TChain::AppendWalked(std::int64_t Start, std::int64_t Size) {
  const std::size_t before = Pieces.size();
  Append(Start, Size, NextRule);
  if (Pieces.size() != before) NextRule = jrNone;
}

// A join without pieces has two boundaries, the stop and the place where it goes on. One with
// pieces has the end of the first and the start of each later one; zero runs lie nowhere in the
// input and tell nothing about clusters.
void TClusterEvidence::Note(const TJoin& Join, std::int64_t Stop) {
  std::vector<std::int64_t> boundaries;
  if (Join.Pieces.empty()) {
    boundaries = {Stop, Join.ContinueAt};
  } else {
    boundaries.push_back(Join.Pieces.front().Start + Join.Pieces.front().Size);
    for (std::size_t i = 1; i < Join.Pieces.size(); ++i) {
      if (!Join.Pieces[i].IsZeroRun()) boundaries.push_back(Join.Pieces[i].Start);
    }
  }
  for (const std::int64_t boundary : boundaries) Smallest = std::min(Smallest, AlignmentOf(boundary));
  ++Joins;
}

std::int64_t TClusterEvidence::Cluster() const { return Joins >= EvidenceNeeded ? Smallest : ClusterAlignment; }

TChainWalk::TChainWalk(TPageReader& Reader, const TPieceRecords& Records, const TFoundStreamList& Found,
                       const std::vector<TScanGap>& Streams, const std::vector<const TFoundStream*>& FoundRecords,
                       std::int64_t Cluster, const std::vector<TScanGap>& Claimed, std::int64_t Budget,
                       const TPassResult* Pass, std::vector<TPassStop>* Asked, TJoinCache& Cache,
                       TGiveBackCache& GivenBack, const std::vector<std::int64_t>& Refused, TYieldPacer& Pacer)
    : Reader(Reader), Table(Reader, Records, Found, Streams, FoundRecords, Anchors), Clusters(Reader, Streams, Cluster),
      Context{Reader, Table, Anchors, Pass, Asked, &Clusters, Budget, {}, {}},
      Joiner(Context, Cache), GivenBack(GivenBack), Pacer(Pacer) {
  for (std::uint32_t i = 0; i < Records.Count(); ++i) {
    if (Records[i].StoppedEarly) {
      const std::vector<std::uint64_t> next = NextPages(Records.StateAtEnd(i));
      Wanted.insert(Wanted.end(), next.begin(), next.end());
    }
  }
  std::sort(Wanted.begin(), Wanted.end());
  for (const TScanGap& bytes : Claimed) Clusters.Claim(bytes.Start, bytes.End);
  for (const std::int64_t page : Refused) Table.Refuse(page);
  AtJumps = [this](const TWalkState& State, std::int64_t At, const ogg::TPageHeader& Page) {
    return Table.IsRefused(At) || StopsAtJump(State, At, Page);
  };
  if (Pass != nullptr) {
    for (const TForeignStretch& stretch : Pass->Stretches) Table.TakeOutDamagedPage(stretch);
  }
  RefuseDamagedPages(Records);
  // A damaged page proves none of its bytes after its header's cluster:
  // they may be another file's, which a proven page of it takes back.
  for (const std::int64_t damaged : Table.DamagedPages()) {
    if (const std::optional<ogg::TPageHeader> header = Reader.Header(damaged)) {
      Clusters.Release(NextClusterStart(damaged + header->HeaderAndTableSize() - 1), damaged + header->PageSize());
    }
  }
}

// A damaged page with a checked page of another serial inside it cannot be one whole page, so it
// is refused. Unless it is mended, its bytes are also taken out and released, then claimed again
// only where Table made new pieces of them.
void TChainWalk::RefuseDamagedPages(const TPieceRecords& Records) {
  std::vector<std::uint8_t> bytes;
  for (std::size_t r = 0; r < Records.Count(); ++r) {
    for (const std::int64_t damaged : Records.DamagedPagesOf(r)) {
      const std::optional<ogg::TPageHeader> header = Reader.Header(damaged);
      if (!header) continue;
      const std::int64_t end = damaged + header->PageSize();
      Reader.Read(damaged, header->PageSize(), bytes);
      TBoundedPages pages(Reader, end);
      bool foreign = false;
      for (const std::uint8_t* at = bytes.data() + 1; !foreign && at < bytes.data() + bytes.size();) {
        at = FindCapturePattern(at, bytes.data() + bytes.size());
        if (at == bytes.data() + bytes.size()) break;
        const TPageCheck inside = pages.Check(damaged + (at - bytes.data()));
        foreign = inside.Kind == pkRealPage && inside.Header.SerialNumber != header->SerialNumber;
        ++at;
      }
      if (!foreign) continue;
      Table.Refuse(damaged);
      if (Table.IsMendedPage(damaged)) continue;
      const std::size_t before = Table.StretchPieces.size();
      Table.TakeOutDamagedPage({damaged, end, damaged, end}, false);
      Clusters.Release(damaged, end);
      for (std::size_t i = before; i < Table.StretchPieces.size(); ++i) {
        const TPiece& piece = Table[Table.StretchPieces[i]];
        Clusters.Claim(piece.Start, piece.End);
      }
    }
  }
}

// Pieces with their head go first, so that they can take up headless ones that continue them; a
// headless piece begins a chain of its own only if it has no owner by its turn.
void TChainWalk::Build() {
  for (std::size_t i = 0; i < Table.OriginalCount() && !Pacer.Stopped(); ++i) {
    if (Table[i].Owner >= 0 || Table[i].Described() == nullptr || Table[i].Described()->Headless) continue;
    StartFrom(i);
  }
  std::vector<std::size_t>& later = Table.Later;
  for (std::size_t i = 0; i < Table.OriginalCount(); ++i) {
    if (Table[i].Described() != nullptr && Table[i].Described()->Headless) later.push_back(i);
  }
  later.insert(later.end(), Table.StretchPieces.begin(), Table.StretchPieces.end());
  // The list belongs to Table and is walked by index with its size read anew, so that pieces put
  // on it during a walk get their turn as well.
  for (std::size_t next = 0; next < later.size() && !Pacer.Stopped(); ++next) {
    const std::size_t index = later[next];
    if (Table[index].Owner >= 0 || Table[index].Described() == nullptr) continue;
    StartFrom(index);
  }
}

void TChainWalk::StartFrom(std::size_t Index) {
  if (Table[Index].Described()->EntryAtClusterStart || Table[Index].Described()->Headless) EndAtJump(Index);
  // Described is asked again because EndAtJump may have shortened the piece and had it described
  // anew. A piece that did not stop early gets no chain of its own.
  if (Table[Index].Described()->StoppedEarly) Start(Index);
}

// Append merges bytes that lie end to end, so a chain that only walked on keeps one piece; a
// second comes from a join or from GiveBack.
bool TChainWalk::AnyRejoined() const {
  // Found streams taken apart where no stream was joined are left as found:
  // the bytes taken out of them would be in no output.
  return std::any_of(Made.begin(), Made.end(), [](const TChain& C) { return C.Pieces.size() > 1; });
}

// The head's bytes go in whole and the state comes from its record, so walking resumes at the
// piece's end without going through its pages again. RunStart marks where a run of whole pages
// begins, which Learn and GiveBack step through by header.
void TChainWalk::Start(std::size_t Head) {
  TPiece& piece = Table[Head];
  const int id = static_cast<int>(Made.size());
  Made.emplace_back();
  TChain& chain = Made.back();
  piece.Owner = id;
  if (Table.Describes()) chain.Content = *Table.DescriptionOf(Head);
  chain.Append(piece.Start, piece.End - piece.Start, jrNone);
  chain.State.emplace(piece.Store->StateAtEnd(piece.Record));
  chain.End = piece.End;
  chain.RunStart = piece.Start;
  Extend(id);
  static_cast<void>(YieldNow());
}

// Each turn tries a join at the stop first. If that fails, a damaged page WalkFrom stopped before
// is allowed through DamagedTaken, and failing that GiveBack may swap the last cluster. A page is
// not allowed twice at one stop, so the loop cannot turn on the spot.
void TChainWalk::Extend(int Id) {
  WalkFrom(Id);
  for (;;) {
    const TChain& chain = Made[static_cast<std::size_t>(Id)];
    if (chain.State->AllEnded()) return;
    TChainPackets packets(*this, Id);
    const std::optional<TJoin> join = Joiner.JoinAt(*chain.State, chain.End, JumpStops.contains(chain.End), &packets);
    if (!join || !Take(Id, *join)) {
      TChain& stopped = Made[static_cast<std::size_t>(Id)];
      if (stopped.DamagedStop == stopped.End && stopped.DamagedTaken != stopped.End && !Table.IsRefused(stopped.End)) {
        stopped.DamagedTaken = stopped.End;
      } else if (!GiveBack(Id)) {
        NoteCapped(Made[static_cast<std::size_t>(Id)]);
        return;
      }
      WalkFrom(Id);
      continue;
    }
    WalkFrom(Id);
    // A join goes on only where the walk took the page it relied on.
    if (join->Anchor >= 0) {
      const std::ptrdiff_t anchor = Table.PieceAt(join->Anchor);
      if (anchor < 0 || Table[static_cast<std::size_t>(anchor)].Owner != Id) return;
    }
    if (!YieldNow()) return;
  }
}

void TChainWalk::NoteCapped(TChain& Chain) const {
  const std::vector<std::int64_t>& capped = Context.CappedStops;
  if (Table.Describes() && std::find(capped.begin(), capped.end(), Chain.End) != capped.end()) {
    Chain.Content.SearchCapped(Chain.End);
  }
}

// A joined page lies scattered, so it is put together in memory first: pieces of 3000 and 1400
// bytes give 4400. The length is tested before the header is read and again against the size the
// header states, so Learn gets no page with its end missing.
void TChainWalk::LearnJoinedPages(TChain& Chain) {
  std::vector<std::uint8_t> page;
  std::vector<std::uint8_t> bytes;
  for (const TStreamPieces& pieces : Chain.PagesToLearn) {
    page.clear();
    for (const TStreamPiece& piece : pieces) {
      if (piece.IsZeroRun()) {
        page.insert(page.end(), static_cast<std::size_t>(piece.Size), 0);
      } else {
        const std::span<const std::uint8_t> read = Reader.Read(piece.Start, piece.Size, bytes);
        page.insert(page.end(), read.begin(), read.end());
      }
    }
    if (std::ssize(page) < ogg::HeaderSize || !ogg::StartsWithCapturePattern(page.data())) continue;
    const ogg::TPageHeader header = ogg::ReadPageHeader(page.data());
    if (std::ssize(page) >= header.PageSize()) Chain.Packets.Learn(page, header);
  }
  Chain.PagesToLearn.clear();
}

// Learning is put off until the joiner asks, so a stop joined without packet models costs no extra
// reading.
const TPacketModels& TChainWalk::TChainPackets::Models() {
  Walk.Learn(Id);
  return Walk.Made[static_cast<std::size_t>(Id)].Packets;
}

// Goes on from where the last call ended or from the start of the current run, whichever is later.
// Pages with a granule position of 0 or -1 are passed over: header pages carry 0, and -1 marks a
// page on which no packet ends.
void TChainWalk::Learn(int Id) {
  TChain& chain = Made[static_cast<std::size_t>(Id)];
  LearnJoinedPages(chain);
  if (chain.RunStart < 0) return;
  std::int64_t at = std::max(chain.LearnedTo, chain.RunStart);
  std::vector<std::uint8_t> bytes;
  for (int pages = 0; at < chain.End && pages < PagesLearntAtOnce; ++pages) {
    const std::optional<ogg::TPageHeader> header = Reader.Header(at);
    if (!header || at + header->PageSize() > chain.End) break;
    if (header->GranulePosition > 0 && !chain.Packets.Learnt(header->SerialNumber)) {
      chain.Packets.Learn(Reader.Read(at, header->PageSize(), bytes), *header);
    }
    at += header->PageSize();
  }
  chain.LearnedTo = at;
}

// Works on a copy of the state, so a refused join leaves the chain's own untouched. A join with an
// anchor needs no look ahead. With 20 bytes left before the next cluster start, only those 20 are
// compared.
bool TChainWalk::ContinuationHolds(const TWalkState& State, const TJoin& Join) {
  if (!Join.Page || Join.Anchor >= 0) return true;
  TWalkState after = State;
  after.Take(*Join.Page);
  if (after.AllEnded() || IsClusterStart(Join.ContinueAt) || Join.ContinueAt >= Reader.Size()) return true;
  // Up to the next cluster start: after it the input may hold another file's cluster.
  std::vector<std::uint8_t> next;
  Reader.Read(Join.ContinueAt, std::min(LongestHeader, NextClusterStart(Join.ContinueAt) - Join.ContinueAt), next);
  return NextPageFits(after, next.data(), std::ssize(next));
}

bool TChainWalk::Take(int Id, const TJoin& Join) {
  // Two pages that both check out cannot share a byte: such a join,
  // however well its checksum fits, is refused and the stream left as found.
  if (Table.TakesPartOfAnotherPiece(Join, Id) && !Table.YieldTails(Join, Id)) Table.YieldDamagedPages(Join);
  if (Table.TakesPartOfAnotherPiece(Join, Id)) return false;
  TChain& chain = Made[static_cast<std::size_t>(Id)];
  // A page proven by its checksum alone must be followed by the stream's
  // own next page, where the bytes after it show one; and a join goes on
  // only with a logical stream the stream holds (or a first page of one
  // where it begins with them).
  if (!ContinuationHolds(*chain.State, Join)) return false;
  if (Join.Page && !Join.Page->BeginsStream() && chain.State->Find(Join.Page->SerialNumber) == nullptr) return false;
  // Taken before the pieces are added: this is the page's offset in the output, which the
  // description needs.
  const std::int64_t pageAt = chain.Length;
  for (const TStreamPiece& piece : Join.Pieces) {
    if (piece.IsZeroRun()) {
      chain.AppendZeros(piece);
    } else {
      chain.Append(piece.Start, piece.Size, piece.JoinedBy);
    }
  }
  if (Join.Damaged) chain.DamagedPages.push_back(Join.Pieces.front().Start);
  if (Join.Page && !Join.Damaged && Join.Page->GranulePosition > 0 && !Join.Pieces.empty() &&
      chain.PagesToLearn.size() < PagesLearntAtOnce && !chain.Packets.Learnt(Join.Page->SerialNumber)) {
    chain.PagesToLearn.push_back(Join.Pieces);
  }
  if (Join.Page) {
    chain.State->Take(*Join.Page);
    if (Table.Describes()) {
      chain.Content.Take({pageAt, *Join.Page, !Join.Damaged, Join.Page->BeginsStream() ? &Join.FirstPacket : nullptr});
    }
  }
  // Across a join a stream goes on only with the logical streams it holds:
  // a serial met after it without its first page is another file's.
  if (chain.State->Headless()) chain.State.emplace(chain.State->Serials(), false, false);
  chain.NextRule = Join.NextRule;
  // Has to come before End is moved, since a join without pieces is measured from the old stop.
  Seen.Note(Join, chain.End);
  for (const TStreamPiece& piece : Join.Pieces) {
    Table.Swallow(piece, Id);
    if (piece.IsZeroRun()) continue;
    Clusters.Claim(piece.Start, piece.Start + piece.Size);
    JoinedBytes.push_back({piece.Start, piece.Start + piece.Size});
  }
  chain.End = Join.ContinueAt;
  // The joined page may be scattered and cannot be stepped through by header, so the run of whole
  // pages starts anew after it.
  chain.RunStart = Join.ContinueAt;
  return true;
}

// Deals with a last page whose tail may lie in another file's cluster that holds the same bytes: a
// twin of that cluster is sought which goes on with this stream's next page. The page must end
// exactly at the stop.
bool TChainWalk::GiveBack(int Id) {
  TChain& chain = Made[static_cast<std::size_t>(Id)];
  const std::int64_t stop = chain.End;
  if (chain.RunStart < 0 || chain.RunStart >= stop || IsClusterStart(stop)) return false;
  std::int64_t page = chain.RunStart;
  std::optional<ogg::TPageHeader> header;
  for (; (header = Reader.Header(page)) && page + header->PageSize() < stop; page += header->PageSize()) {
  }
  if (!header || page + header->PageSize() != stop) return false;
  const std::int64_t cluster = Clusters.Cluster();
  std::vector<std::uint8_t> tail;
  // The page's last bytes in one cluster of the other file, as the twin of
  // a cluster holds them.
  for (std::int64_t boundary = (stop - 1) / cluster * cluster;
       boundary > page + header->HeaderAndTableSize() && stop - boundary <= cluster; boundary -= cluster) {
    // With clusters of 4096 and a stop at 10000, boundary is 8192 and the tail 1808 bytes. The
    // next boundary down leaves 5904, more than a cluster, so at most one is tried. GivenBack
    // keeps a twin once found, which spares a later call at this stop the search.
    const auto kept = GivenBack.find(stop);
    std::int64_t alike = kept != GivenBack.end() ? kept->second : -1;
    if (alike < 0) {
      Reader.Read(boundary, stop - boundary, tail);
      // Only a page of a logical stream it holds: a stream without its head
      // takes up others as it meets them, never across a cluster taken back.
      alike = ClusterAlike(tail, boundary, TWalkState(chain.State->Serials(), false, false));
    }
    if (alike < 0) continue;
    GivenBack[stop] = alike;
    // The swap leaves Length as it is: a last piece {0, 10000} becomes {0, 8192} plus 1808 bytes
    // at the twin, and with the twin at 40960 walking resumes at 42768. The checks come first, so
    // the chain's pieces change only once Table has agreed.
    TStreamPiece& last = chain.Pieces.back();
    if (last.IsZeroRun() || last.Start + last.Size != stop || last.Start >= boundary) return false;
    if (!Table.GiveBack(boundary, stop)) return false;
    last.Size -= stop - boundary;
    chain.Pieces.push_back({alike, stop - boundary, jrChecksum});
    Clusters.Release(boundary, stop);
    Clusters.Claim(alike, alike + (stop - boundary));
    JoinedBytes.push_back({alike, alike + (stop - boundary)});
    chain.End = chain.RunStart = alike + (stop - boundary);
    return true;
  }
  return false;
}

std::int64_t TChainWalk::ClusterAlike(std::span<const std::uint8_t> Bytes, std::int64_t Near, const TWalkState& State) {
  const std::int64_t cluster = Clusters.Cluster();
  const auto size = std::ssize(Bytes);
  // About 8 MiB each way, held between 64 and 4096 clusters: clusters of 4096 bytes give 2048 of
  // them, while clusters of 512 are cut to 4096 of them, which is 2 MiB. Places ahead are tried
  // before those behind.
  const std::int64_t span = std::clamp<std::int64_t>((std::int64_t{8} << 20) / cluster, 64, 4096) * cluster;
  const auto fits = [&](std::int64_t At) {
    if (At < 0 || At == Near || At + cluster > Reader.Size() || Clusters.Claimed(At, At + size)) return false;
    const std::span<const std::uint8_t> held = Clusters.Bytes(At, cluster);
    if (!std::equal(Bytes.begin(), Bytes.end(), held.begin())) return false;
    const std::int64_t room = std::min<std::int64_t>(cluster - size, LongestHeader);
    return NextPageFits(State, held.data() + size, room);
  };
  for (std::int64_t at = Near + cluster; at < Near + span; at += cluster) {
    if (fits(at)) return at;
  }
  for (std::int64_t at = Near - cluster; at >= Near - span; at -= cluster) {
    if (fits(at)) return at;
  }
  return -1;
}

// A free piece is taken whole where TakesWhole allows, otherwise page by page as far as the checks
// go; outside the pieces, single pages are taken. The walk ends before bytes that already have an
// owner, a plain stream, a jump or a damaged page not yet allowed.
void TChainWalk::WalkFrom(int Id) {
  TChain& chain = Made[static_cast<std::size_t>(Id)];
  TWalkState& state = *chain.State;
  std::int64_t at = chain.End;
  while (!state.AllEnded() && at < Reader.Size()) {
    if (StopsAtJump(state, at) || (state.Headless() && PayloadCuts.contains(at))) break;
    const std::ptrdiff_t found = Table.PieceAt(at);
    if (found >= 0) {
      const auto index = static_cast<std::size_t>(found);
      if (Table[index].Owner >= 0) break;
      if (at == Table[index].Start && TakesWhole(state, Table[index])) {
        for (const TSerialState& serial : Table[index].Store->SerialsAtEnd(Table[index].Record)) state.Absorb(serial);
        Table[index].Owner = Id;
        // Length is still the place where the piece will begin in the output, so the description
        // goes in before the bytes.
        if (Table.Describes()) chain.Content.Append(chain.Length, *Table.DescriptionOf(index));
        NoteDamaged(Id, at, Table[index].End);
        chain.AppendWalked(at, Table[index].End - at);
        at = Table[index].End;
        continue;
      }
      const std::int64_t pieceEnd = Table[index].End;
      const TWalkDescription description = chain.DescriptionAt(at);
      TCheckedWalk how = Table.CheckedWalk(Table.Describes() ? &description : nullptr);
      how.EndsBefore = AtJumps;
      const std::int64_t walked = WalkCheckedPages(Reader, state, at, pieceEnd, how);
      if (walked == at) break;
      Table.TakeRange(index, at, walked, Id);
      NoteDamaged(Id, at, walked);
      chain.AppendWalked(at, walked - at);
      at = walked;
      if (walked < pieceEnd) break;
      continue;
    }
    if (Table.PlainStreamAt(at) != nullptr) break;
    const std::optional<TPageCheck> page = PageTaken(Reader, state, at);
    if (!page) break;
    if (page->Kind == pkDamagedPage && at != chain.DamagedTaken) {
      chain.DamagedStop = at;
      break;
    }
    if (page->Kind == pkDamagedPage) chain.DamagedPages.push_back(at);
    state.Take(page->Header);
    if (Table.Describes()) chain.DescriptionAt(at).Take(at, *page);
    chain.AppendWalked(at, page->Header.PageSize());
    at += page->Header.PageSize();
  }
  chain.End = at;
}

// A piece may be taken without checking its pages only if nothing in it could stop the stream. It
// must be headless and uncut at its end, hold no refused page, and have only serials that the
// state holds and that have not ended.
bool TChainWalk::TakesWhole(const TWalkState& State, const TPiece& Piece) const {
  const TPieceRecord* record = Piece.Described();
  if (record == nullptr || !record->Headless || record->End != Piece.End || record->EntryAtClusterStart) return false;
  const std::vector<std::int64_t>& damaged = Table.DamagedPages();
  for (auto page = std::lower_bound(damaged.begin(), damaged.end(), Piece.Start);
       page != damaged.end() && *page < Piece.End; ++page) {
    if (Table.IsRefused(*page)) return false;
  }
  for (const TSerialState& serial : Piece.Store->SerialsAtEnd(Piece.Record)) {
    const TSerialState* held = State.Find(serial.Serial);
    if (held == nullptr || held->Ended) return false;
  }
  return true;
}

void TChainWalk::NoteDamaged(int Id, std::int64_t From, std::int64_t To) {
  const std::vector<std::int64_t>& damaged = Table.DamagedPages();
  std::vector<std::int64_t>& noted = Made[static_cast<std::size_t>(Id)].DamagedPages;
  for (auto page = std::lower_bound(damaged.begin(), damaged.end(), From); page != damaged.end() && *page < To; ++page) {
    noted.push_back(*page);
  }
}

// Finds damaged pages whose bytes from the first cluster start after the header on are also held
// by another chain or by a piece written as found. Within a chain's list a page is reported once,
// however many ranges meet it.
std::vector<std::int64_t> TChainWalk::DamagedOverlaps() {
  struct THeld {
    std::int64_t Start;
    std::int64_t End;
    std::ptrdiff_t Owner;  // a chain, or past them a piece written as found
  };
  std::vector<THeld> held;
  for (std::size_t c = 0; c < Made.size(); ++c) {
    for (const TStreamPiece& piece : Made[c].Pieces) {
      if (!piece.IsZeroRun()) held.push_back({piece.Start, piece.Start + piece.Size, static_cast<std::ptrdiff_t>(c)});
    }
  }
  for (std::size_t i = 0; i < Table.Count(); ++i) {
    const TPiece& piece = Table[i];
    if (piece.Owner < 0 && !piece.Loose && piece.Start < piece.End) {
      held.push_back({piece.Start, piece.End, static_cast<std::ptrdiff_t>(Made.size() + i)});
    }
  }
  std::sort(held.begin(), held.end(), [](const THeld& A, const THeld& B) { return A.Start < B.Start; });
  // Ranges are sorted by start alone, so the longest tells how far back one can begin and still
  // reach a page's bytes. With from at 8192 and longest 5000 the search begins at 3192; a range
  // starting earlier ends by 8191.
  std::int64_t longest = 0;
  for (const THeld& bytes : held) longest = std::max(longest, bytes.End - bytes.Start);
  std::vector<std::int64_t> overlaps;
  for (std::size_t c = 0; c < Made.size(); ++c) {
    for (const std::int64_t page : Made[c].DamagedPages) {
      const std::optional<ogg::TPageHeader> header = Reader.Header(page);
      if (!header) continue;
      const std::int64_t from = NextClusterStart(page + header->HeaderAndTableSize() - 1);
      const std::int64_t to = page + header->PageSize();
      for (auto bytes = std::lower_bound(held.begin(), held.end(), from - longest,
                                         [](const THeld& H, std::int64_t At) { return H.Start < At; });
           bytes != held.end() && bytes->Start < to; ++bytes) {
        if (bytes->Owner != static_cast<std::ptrdiff_t>(c) && bytes->End > from) {
          overlaps.push_back(page);
          break;
        }
      }
    }
  }
  return overlaps;
}

bool TChainWalk::StopsAtJump(const TWalkState& State, std::int64_t At, const ogg::TPageHeader& Page) {
  const TSerialState* held = State.Find(Page.SerialNumber);
  const bool wanted = std::binary_search(Wanted.begin(), Wanted.end(), PageKey(Page.SerialNumber, Page.SequenceNumber));
  // A piece without its head takes up any serial it meets; one that a
  // stream stopped early wants next is that stream's file's, wherever it
  // lies: a page of another file with the same bytes may have completed
  // the page before it.
  if (held == nullptr && State.Headless() && !Page.BeginsStream() && (wanted || ContinuesAnother(State, Page))) {
    JumpStops.insert(At);
    return true;
  }
  if (!IsClusterStart(At) || Page.BeginsStream()) return false;
  // A held stream whose last page was 41 walks on to 42. Page 57 is a jump only if a stream that
  // stopped early wants it and BoundaryJoinAt agrees; the place then goes into JumpStops, which
  // Extend consults for the joiner.
  if (held == nullptr || held->Ended || Page.SequenceNumber == held->LastSequence + 1 || !wanted) return false;
  if (!BoundaryJoinAt(Anchors, Table, State, At, true)) return false;
  JumpStops.insert(At);
  return true;
}

// Page has a serial State does not hold, yet may fit the numbering of one it does: after page 41
// with granule 90000, a page 42 with 91000 fits and one with 80000 does not. A granule of -1 gives
// no position and is let through.
bool TChainWalk::ContinuesAnother(const TWalkState& State, const ogg::TPageHeader& Page) {
  const std::vector<TSerialState> serials = State.Serials();
  return std::any_of(serials.begin(), serials.end(), [&](const TSerialState& Held) {
    return !Held.Ended && Page.SequenceNumber == Held.LastSequence + 1 &&
           (Page.GranulePosition == -1 || Page.GranulePosition >= Held.LastGranule);
  });
}

// Away from a cluster start, a state with its head cannot stop at a jump, so the answer is given
// without reading the header.
bool TChainWalk::StopsAtJump(const TWalkState& State, std::int64_t At) {
  if (!IsClusterStart(At) && !State.Headless()) return false;
  const std::optional<ogg::TPageHeader> page = Reader.Header(At);
  return page && StopsAtJump(State, At, *page);
}

// Walks the piece again from its first page with AtJumps as the limit. If that ends early at a
// jump or another payload, the piece is shortened to the cut and the rest searched anew, so that
// its pages can go to another chain.
void TChainWalk::EndAtJump(std::size_t Index) {
  const std::int64_t start = Table[Index].Start;
  const std::int64_t end = Table[Index].End;
  const std::optional<ogg::TPageHeader> first = Reader.Header(start);
  if (!first) return;
  TWalkState state(*first);
  TCheckedWalk how = Table.CheckedWalk();
  how.EndsBefore = AtJumps;
  const std::int64_t stop = WalkCheckedPages(Reader, state, start + first->PageSize(), end, how);
  const bool jump = stop < end && StopsAtJump(state, stop);
  // The page after it tells, where it is cut, too.
  const std::optional<ogg::TPageHeader> page = Reader.Header(stop);
  const bool otherPayload = page && state.Headless() && state.Find(page->SerialNumber) == nullptr &&
                            !page->BeginsStream() && ContinuesAnother(state, *page);
  if (!jump && !otherPayload) return;
  const std::int64_t cut = otherPayload ? BeforeOtherPayload(start, stop, *page) : stop;
  if (cut >= end) return;
  // A cut moved back from the stop is not in JumpStops; a headless walk would run over it unless
  // it were listed here.
  if (cut < stop) PayloadCuts.insert(cut);
  Table.DescribeAgain(Index, start, cut);
  Table.SearchAgain(cut, end);
}

// After A5, A6, B1 and B2, a page C7 goes on with A6's numbering, and as no B came before A6 the
// cut is A6's end. With a B page before A6, or no serial ending in page 6, Stop is returned.
std::int64_t TChainWalk::BeforeOtherPayload(std::int64_t Start, std::int64_t Stop, const ogg::TPageHeader& Page) {
  struct TPageSeen {
    std::int64_t End;
    std::uint32_t Serial;
    std::uint32_t Sequence;
  };
  std::vector<TPageSeen> pages;
  for (std::int64_t at = Start; at < Stop;) {
    const std::optional<ogg::TPageHeader> header = Reader.Header(at);
    if (!header) return Stop;
    at += header->PageSize();
    pages.push_back({at, header->SerialNumber, header->SequenceNumber});
  }
  // The last page of the serial whose numbering Page goes on with.
  auto last = std::find_if(pages.rbegin(), pages.rend(), [&](const TPageSeen& Seen) {
    return Seen.Sequence + 1 == Page.SequenceNumber &&
           std::none_of(pages.rbegin(), pages.rend(), [&](const TPageSeen& Later) {
             return &Later > &Seen && Later.Serial == Seen.Serial;
           });
  });
  if (last == pages.rend()) return Stop;
  // The base of a reverse iterator is the element after the one it names, so cut is the first page
  // behind those kept.
  const auto cut = last.base();
  // Every page after it must be of a serial the piece took up after it.
  for (auto after = cut; after != pages.end(); ++after) {
    if (std::any_of(pages.begin(), cut, [&](const TPageSeen& Before) { return Before.Serial == after->Serial; })) {
      return Stop;
    }
  }
  return std::prev(cut)->End;
}

// False means stop. Yield is called on every 256th step; in between, Pacer is only asked whether
// it has stopped.
bool TChainWalk::YieldNow() { return ++Steps % 256 != 0 ? !Pacer.Stopped() : Pacer.Yield(); }

}  // namespace quillfen
