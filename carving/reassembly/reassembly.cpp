#include "carving/reassembly/reassembly.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <numeric>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>

#include "carving/core/errors.h"
#include "carving/format/page_checksum.h"
#include "carving/format/page_recogniser.h"
#include "carving/format/stream_content.h"
#include "carving/reassembly/cluster_scan.h"
#include "carving/reassembly/page_rebuild.h"

namespace quillfen {
namespace {

// The next pages the pass tries a page cut in three against, per stop: the
// nearest ones, as a join takes the nearest.
constexpr std::size_t PassAnchorsPerStop = 4;

// The next pages a cut page or header is tried against, per stop, nearest
// first: many copies of one file must not make each stop cost them all.
constexpr std::size_t AnchorsPerStop = 64;

// Joins whose boundaries tell the file system's cluster size; fewer tell
// too little to look at larger clusters only.
constexpr int EvidenceNeeded = 3;

// Bytes a header and its segment table may need.
constexpr std::int64_t LongestHeader = ogg::HeaderSize + ogg::MaxSegmentCount;

constexpr std::uint32_t NoRecord = 0xFFFFFFFF;

// (serial, page sequence number) as one value.
std::uint64_t PageKey(std::uint32_t Serial, std::uint32_t Sequence) {
  return static_cast<std::uint64_t>(Serial) << 32 | Sequence;
}

// The pages that would go on with the logical streams State holds and that
// have not ended: (S, k+1) after each one's last page k.
std::vector<std::uint64_t> NextPages(const TWalkState& State) {
  std::vector<std::uint64_t> keys;
  for (const TSerialState& serial : State.Serials()) {
    if (!serial.Ended) keys.push_back(PageKey(serial.Serial, serial.LastSequence + 1));
  }
  return keys;
}

bool Contains(const std::vector<std::uint64_t>& Keys, std::uint64_t Key) {
  return std::find(Keys.begin(), Keys.end(), Key) != Keys.end();
}

// Whether a page put together from fragments may go on with State: a page
// the walk may take, and, of a logical stream State holds, its next page.
bool GoesOn(const TWalkState& State, const ogg::TPageHeader& Page) {
  if (!State.CanTake(Page)) return false;
  const TSerialState* held = State.Find(Page.SerialNumber);
  return held == nullptr || Page.SequenceNumber == held->LastSequence + 1;
}

// Of a first page put together from the pieces of Page: its first packet.
// Head holds the input's bytes from its first piece on, Tail those right
// before Anchor, where its other pieces lie.
TFirstPacket RebuiltFirstPacket(const TRebuiltPage& Page, std::span<const std::uint8_t> Head,
                                std::span<const std::uint8_t> Tail, std::int64_t Anchor) {
  const std::int64_t wanted = std::min<std::int64_t>(Page.Header.PageSize(), LongestHeader + CodecHeaderBytes);
  const std::int64_t tailStart = Anchor - std::ssize(Tail);
  std::vector<std::uint8_t> bytes;
  for (std::size_t p = 0; p < Page.Pieces.size() && std::ssize(bytes) < wanted; ++p) {
    const TStreamPiece& piece = Page.Pieces[p];
    for (std::int64_t i = 0; i < piece.Size && std::ssize(bytes) < wanted; ++i) {
      if (piece.IsZeroRun()) {
        bytes.push_back(0);
        continue;
      }
      const std::span<const std::uint8_t> held = p == 0 ? Head : Tail;
      const std::int64_t at = p == 0 ? i : piece.Start + i - tailStart;
      if (at < 0 || at >= std::ssize(held)) return FirstPacketOf(bytes, Page.Header);
      bytes.push_back(held[static_cast<std::size_t>(at)]);
    }
  }
  return FirstPacketOf(bytes, Page.Header);
}

// Positioned reads, since the rejoining jumps about the input and must
// leave the input's window where the search would want it.
class TRandomAccess final : public TPageSource {
 public:
  explicit TRandomAccess(TFileStream& Input) : Input(Input) {}

  std::int64_t Size() const { return Input.Size(); }

  // The input's bytes [Offset, Offset + Count) as far as the input holds
  // them, in Buffer. Throws EReadError when a read of them fails.
  std::span<const std::uint8_t> Read(std::int64_t Offset, std::int64_t Count, std::vector<std::uint8_t>& Buffer) {
    const std::int64_t from = std::clamp<std::int64_t>(Offset, 0, Size());
    const std::int64_t to = std::clamp<std::int64_t>(Offset + Count, from, Size());
    Buffer.resize(static_cast<std::size_t>(to - from));
    if (Input.ReadAt(from, Buffer.data(), Buffer.size()) < Buffer.size()) throw EReadError();
    return Buffer;
  }

  // The input's bytes right before End, Count of them or as many as there are.
  std::span<const std::uint8_t> ReadBefore(std::int64_t End, std::int64_t Count, std::vector<std::uint8_t>& Buffer) {
    const std::int64_t from = std::max<std::int64_t>(0, End - Count);
    return Read(from, End - from, Buffer);
  }

  // The header at Offset when a capture pattern, version 0 and the whole
  // header with its segment table lie there.
  std::optional<ogg::TPageHeader> Header(std::int64_t Offset) {
    if (Offset < 0) return std::nullopt;
    const std::span<const std::uint8_t> bytes = Read(Offset, LongestHeader, HeaderBuffer);
    const ogg::TRecognisedPage seen = ogg::RecognisePage(bytes.data(), std::ssize(bytes));
    if (seen.Kind != ogg::rcPage) return std::nullopt;
    return seen.Header;
  }
  // The bytes the last Header read, from its offset on.
  std::span<const std::uint8_t> HeaderBytes() const { return HeaderBuffer; }

  TPageCheck Check(std::int64_t Offset) override {
    TPageCheck check;
    const std::optional<ogg::TPageHeader> header = Header(Offset);
    if (!header || Offset + header->PageSize() > Size()) return check;
    check.Header = *header;
    const std::span<const std::uint8_t> page = Read(Offset, header->PageSize(), PageBuffer);
    check.Kind = ChecksumOfPage(page) == header->Checksum ? pkRealPage : pkDamagedPage;
    if (header->BeginsStream()) check.FirstPacket = FirstPacketOf(page, *header);
    return check;
  }

 private:
  TFileStream& Input;
  std::vector<std::uint8_t> HeaderBuffer;
  std::vector<std::uint8_t> PageBuffer;
};

// A found stream the rejoining may take apart: described by a record of the
// search, or of the rejoining when it splits one.
struct TPiece {
  std::int64_t Start = 0;
  std::int64_t End = 0;
  const TPieceRecords* Store = nullptr;
  std::uint32_t Record = NoRecord;
  int Owner = -1;  // the chain that took it
  // Its description where the rejoining made it anew (TChainBuilder's
  // Contents); -1 where the found stream's own holds.
  int Content = -1;

  const TPieceRecord* Described() const { return Record == NoRecord ? nullptr : &(*Store)[Record]; }
};

// A place where a found stream takes up a logical stream.
struct TAnchor {
  std::uint64_t Key = 0;
  std::int64_t Offset = 0;
  std::int64_t Granule = -1;
  bool operator<(const TAnchor& Other) const {
    return Key != Other.Key ? Key < Other.Key : Offset < Other.Offset;
  }
};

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

// Joins proven by a checksum without the pass, by their stop: the second
// build after the pass finds them again at no cost.
using TJoinCache = std::unordered_map<std::int64_t, TJoin>;

// A stop that only the pass can mend, with what its targets need.
struct TPassStop {
  enum TKind { psCutPage, psHeaderRest } Kind;
  std::int64_t Offset = 0;
  ogg::TPageHeader Page;                 // the cut page (not for a header rest)
  std::vector<std::int64_t> Anchors;     // next pages, for a cut page
  std::vector<TSerialState> Serials;     // what the stream held, for a header rest
  bool Headless = false;
  bool Leading = false;
};

// One stream being put together.
struct TChain {
  TStreamPieces Pieces;
  std::optional<TWalkState> State;
  std::int64_t End = 0;          // where its walk stopped
  TJoinRule NextRule = jrNone;   // the rule of the next piece not contiguous with the last
  std::int64_t Length = 0;       // of its pieces
  TContentBuilder Content;       // of its pages, where the streams are described

  void Append(std::int64_t Start, std::int64_t Size, TJoinRule Rule) {
    if (Size <= 0) return;
    Length += Size;
    if (!Pieces.empty() && !Pieces.back().IsZeroRun() && Pieces.back().Start + Pieces.back().Size == Start) {
      Pieces.back().Size += Size;
      return;
    }
    Pieces.push_back({Start, Size, Pieces.empty() ? jrNone : Rule});
  }
  void AppendZeros(const TStreamPiece& Zeros) {
    Length += Zeros.Size;
    Pieces.push_back(Zeros);
  }
  // Where its pages from the input's offset At on lie in it, as its
  // description counts: right after its pieces so far.
  TWalkDescription DescriptionAt(std::int64_t At) { return {Content, At - Length}; }
  void AppendWalked(std::int64_t Start, std::int64_t Size) {
    const std::size_t before = Pieces.size();
    Append(Start, Size, NextRule);
    if (Pieces.size() != before) NextRule = jrNone;
  }
};

// What the pass found, by the stop it mends.
using TPassJoins = std::unordered_map<std::int64_t, std::vector<TJoin>>;

// A damaged page a walk took, [Page, PageEnd), whose bytes [Start, End), a
// whole cluster, are another file's: the pass found the cluster elsewhere
// that completes its checksum.
struct TForeignStretch {
  std::int64_t Page = 0;
  std::int64_t PageEnd = 0;
  std::int64_t Start = 0;
  std::int64_t End = 0;
};

struct TPassResult {
  TPassJoins Joins;  // by stop, and by damaged page for each foreign stretch
  std::vector<TForeignStretch> Stretches;
};

// Bounds the pages an inner source tells of: a page that reaches past End
// is no page.
class TBoundedPages final : public TPageSource {
 public:
  TBoundedPages(TPageSource& Inner, std::int64_t End) : Inner(Inner), End(End) {}

  TPageCheck Check(std::int64_t Offset) override {
    const TPageCheck check = Inner.Check(Offset);
    if (check.Kind != pkNoPage && Offset + check.Header.PageSize() > End) return {};
    return check;
  }

 private:
  TPageSource& Inner;
  const std::int64_t End;
};

// Builds the rejoined streams once: heads first, in input order, then the
// pieces no head took.
class TChainBuilder {
 public:
  // Streams are the extents of the records of Found, in its order. Pass,
  // when given, is what the pass found: its joins mend stops, and each
  // damaged page that held a foreign stretch is taken out of its stream
  // before the build, to be mended like a stop. Where Found holds the
  // streams' descriptions, each stream made is described too: from the
  // descriptions of the found streams it takes whole, and from the pages
  // the rejoining reads for the rest.
  TChainBuilder(TRandomAccess& Access, const TPieceRecords& Records, const TFoundStreamList& Found,
                const std::vector<TScanGap>& Streams, const std::vector<const TFoundStream*>& FoundRecords,
                const TPassResult* Pass, TJoinCache& Cache, TYieldPacer& Pacer)
      : Access(Access), Found(Found), Streams(Streams), FoundRecords(FoundRecords),
        PassJoins(Pass != nullptr ? &Pass->Joins : nullptr), Cache(Cache), Pacer(Pacer),
        Describe(Found.HoldsContents()) {
    Pieces.reserve(Records.Count());
    for (std::uint32_t i = 0; i < Records.Count(); ++i) {
      Pieces.push_back({Records[i].Start, Records[i].End, &Records, i});
      const std::vector<std::int64_t> damaged = Records.DamagedPagesOf(i);
      DamagedPages.insert(DamagedPages.end(), damaged.begin(), damaged.end());
    }
    OriginalCount = Pieces.size();
    IndexAnchors(Records, 0);
    std::sort(Anchors.begin(), Anchors.end());
    for (std::uint32_t i = 0; i < Records.Count(); ++i) {
      if (Records[i].StoppedEarly) {
        const std::vector<std::uint64_t> next = NextPages(Records.StateAtEnd(i));
        Wanted.insert(Wanted.end(), next.begin(), next.end());
      }
    }
    std::sort(Wanted.begin(), Wanted.end());
    if (Pass != nullptr) {
      for (const TForeignStretch& stretch : Pass->Stretches) TakeOutDamagedPage(stretch);
      std::sort(MendedPages.begin(), MendedPages.end());
    }
  }

  // Ends early where the host asks to stop (Pacer.Stopped()).
  void Build() {
    for (std::size_t i = 0; i < OriginalCount && !Pacer.Stopped(); ++i) {
      if (Pieces[i].Owner >= 0 || Pieces[i].Described() == nullptr || Pieces[i].Described()->Headless) continue;
      if (Pieces[i].Described()->EntryAtClusterStart) EndAtJump(i);
      if (Pieces[i].Described()->StoppedEarly) StartChain(i);
    }
    for (std::size_t i = 0; i < OriginalCount; ++i) {
      if (Pieces[i].Described() != nullptr && Pieces[i].Described()->Headless) Later.push_back(i);
    }
    Later.insert(Later.end(), StretchPieces.begin(), StretchPieces.end());
    for (std::size_t next = 0; next < Later.size() && !Pacer.Stopped(); ++next) {
      const std::size_t index = Later[next];
      if (Pieces[index].Owner >= 0 || Pieces[index].Described() == nullptr) continue;
      if (Pieces[index].Described()->EntryAtClusterStart) EndAtJump(index);
      if (Pieces[index].Described()->StoppedEarly) StartChain(index);
    }
  }

  // Whether any stream was rejoined.
  bool Joined() const {
    return std::any_of(Chains.begin(), Chains.end(), [](const TChain& C) { return C.Pieces.size() > 1; });
  }

  // Fills Rewritten with every stream: the chains, the pieces no chain took
  // and the found streams the rejoining never looked at, by their first
  // bytes. Only the chains and the pieces are gathered first; the rest is
  // merged in as Found is read.
  void Rewrite(TFoundStreamList& Rewritten) const {
    std::vector<std::pair<std::int64_t, std::size_t>> made;  // first byte; chain, or piece past the chains
    for (std::size_t i = 0; i < Chains.size(); ++i) made.emplace_back(Chains[i].Pieces.front().Start, i);
    for (std::size_t i = 0; i < Pieces.size(); ++i) {
      if (Pieces[i].Owner < 0 && Pieces[i].Start < Pieces[i].End) made.emplace_back(Pieces[i].Start, Chains.size() + i);
    }
    std::sort(made.begin(), made.end());
    const auto addMade = [&](std::size_t Index) {
      if (Index < Chains.size()) {
        Rewritten.AddRejoinedStream(Chains[Index].Pieces, Describe ? &Chains[Index].Content : nullptr);
      } else {
        const std::size_t piece = Index - Chains.size();
        const std::optional<TContentBuilder> content = DescriptionOf(piece);
        Rewritten.AddFoundStream(Pieces[piece].Start, Pieces[piece].End - Pieces[piece].Start,
                                 content ? &*content : nullptr);
      }
    };
    std::vector<std::int64_t> swallowed = Swallowed;
    std::sort(swallowed.begin(), swallowed.end());
    std::size_t next = 0;
    std::size_t record = 0;
    for (const TFoundStream* stream = Found.FoundHead; stream != nullptr; stream = stream->Next) {
      while (record < OriginalCount && Pieces[record].Start < stream->Start) ++record;
      if (record < OriginalCount && Pieces[record].Start == stream->Start) continue;
      if (std::binary_search(swallowed.begin(), swallowed.end(), stream->Start)) continue;
      for (; next < made.size() && made[next].first < stream->Start; ++next) addMade(made[next].second);
      const std::optional<TContentBuilder> content = Found.DescriptionOf(*stream);
      Rewritten.AddFoundStream(stream->Start, stream->Size, content ? &*content : nullptr);
    }
    for (; next < made.size(); ++next) addMade(made[next].second);
  }

  // The cluster size the pass looks at: that of the file system, as the
  // joins found show it, when they are several; else the smallest.
  std::int64_t PassCluster() const { return JoinsSeen >= EvidenceNeeded ? Evidence : ClusterAlignment; }

  std::vector<TPassStop> PassStops;

 private:
  void IndexAnchors(const TPieceRecords& Store, std::size_t FromRecord) {
    for (std::size_t r = FromRecord; r < Store.Count(); ++r) {
      for (const TEntryPoint& entry : Store.EntriesOf(r)) {
        Anchors.push_back({PageKey(entry.Serial, entry.Sequence), entry.Offset, entry.Granule});
      }
    }
  }

  void StartChain(std::size_t Head) {
    TPiece& piece = Pieces[Head];
    const int id = static_cast<int>(Chains.size());
    Chains.emplace_back();
    TChain& chain = Chains.back();
    piece.Owner = id;
    if (Describe) chain.Content = *DescriptionOf(Head);
    chain.Append(piece.Start, piece.End - piece.Start, jrNone);
    chain.State.emplace(piece.Store->StateAtEnd(piece.Record));
    chain.End = piece.End;
    Extend(id);
    YieldNow();
  }

  void Extend(int Id) {
    WalkFrom(Id);
    for (;;) {
      TChain& chain = Chains[static_cast<std::size_t>(Id)];
      if (chain.State->AllEnded()) return;
      const std::optional<TJoin> join = FindJoin(chain);
      if (!join || TakesPartOfAnotherPiece(*join, Id)) return;
      const std::int64_t pageAt = chain.Length;
      for (const TStreamPiece& piece : join->Pieces) {
        if (piece.IsZeroRun()) {
          chain.AppendZeros(piece);
        } else {
          chain.Append(piece.Start, piece.Size, piece.JoinedBy);
        }
      }
      if (join->Page) {
        chain.State->Take(*join->Page);
        if (Describe) {
          chain.Content.Take({pageAt, *join->Page, !join->Damaged,
                              join->Page->BeginsStream() ? &join->FirstPacket : nullptr});
        }
      }
      chain.NextRule = join->NextRule;
      NoteBoundaries(*join, chain.End);
      for (const TStreamPiece& piece : join->Pieces) Swallow(piece, Id);
      chain.End = join->ContinueAt;
      WalkFrom(Id);
      // A join goes on only where the walk took the page it relied on.
      if (join->Anchor >= 0) {
        const std::ptrdiff_t anchor = PieceAt(join->Anchor);
        if (anchor < 0 || Pieces[static_cast<std::size_t>(anchor)].Owner != Id) return;
      }
      if (!YieldNow()) return;
    }
  }

  // Whether a piece of Join holds some but not all of a piece that is not
  // chain Id's, or of a found stream the search kept no record of: two
  // pages that both check out cannot share a byte, so such a join, however
  // well its checksum fits, is refused and the stream left as found. (A
  // piece held whole is taken over: see Swallow.)
  bool TakesPartOfAnotherPiece(const TJoin& Join, int Id) const {
    for (const TStreamPiece& piece : Join.Pieces) {
      if (piece.IsZeroRun()) continue;
      const std::int64_t end = piece.Start + piece.Size;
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

  // A found stream inside the bytes of a page put together is a page that
  // happens to lie in that page's body, as the search never finds one inside
  // a page it took: it is that page's, not a stream of its own.
  void Swallow(const TStreamPiece& Piece, int Id) {
    if (Piece.IsZeroRun()) return;
    const std::int64_t end = Piece.Start + Piece.Size;
    auto stream = std::lower_bound(Streams.begin(), Streams.end(), Piece.Start,
                                   [](const TScanGap& S, std::int64_t Offset) { return S.Start < Offset; });
    for (; stream != Streams.end() && stream->Start < end; ++stream) {
      if (stream->End > end) continue;
      const std::ptrdiff_t piece = PieceAt(stream->Start);
      if (piece >= 0) {
        if (Pieces[static_cast<std::size_t>(piece)].Owner < 0 && Pieces[static_cast<std::size_t>(piece)].End <= end) {
          Pieces[static_cast<std::size_t>(piece)].Owner = Id;
        }
      } else {
        Swallowed.push_back(stream->Start);
      }
    }
  }

  // Every fragment boundary a join found is aligned to the cluster size of
  // the file system it lies in.
  void NoteBoundaries(const TJoin& Join, std::int64_t Stop) {
    std::vector<std::int64_t> boundaries;
    if (Join.Pieces.empty()) {
      boundaries = {Stop, Join.ContinueAt};
    } else {
      boundaries.push_back(Join.Pieces.front().Start + Join.Pieces.front().Size);
      for (std::size_t i = 1; i < Join.Pieces.size(); ++i) {
        if (!Join.Pieces[i].IsZeroRun()) boundaries.push_back(Join.Pieces[i].Start);
      }
    }
    for (const std::int64_t boundary : boundaries) Evidence = std::min(Evidence, AlignmentOf(boundary));
    ++JoinsSeen;
  }

  // Whether to go on: false once the host asked to stop.
  bool YieldNow() { return ++Steps % 256 != 0 ? !Pacer.Stopped() : Pacer.Yield(); }

  // The piece that holds Offset, or -1.
  std::ptrdiff_t PieceAt(std::int64_t Offset) const {
    const auto originals = Pieces.begin() + static_cast<std::ptrdiff_t>(OriginalCount);
    auto after = std::upper_bound(Pieces.begin(), originals, Offset,
                                  [](std::int64_t O, const TPiece& P) { return O < P.Start; });
    if (after != Pieces.begin()) {
      const auto i = std::prev(after) - Pieces.begin();
      if (Offset < Pieces[static_cast<std::size_t>(i)].End) return i;
    }
    auto extra = ExtrasByStart.upper_bound(Offset);
    if (extra != ExtrasByStart.begin()) {
      const std::size_t i = std::prev(extra)->second;
      if (Offset < Pieces[i].End) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }

  // Whether Offset lies inside a found stream the search kept no record of.
  bool InPlainStream(std::int64_t Offset) const { return PlainStreamAt(Offset) != nullptr; }
  // That stream, or null.
  const TScanGap* PlainStreamAt(std::int64_t Offset) const {
    auto after = std::upper_bound(Streams.begin(), Streams.end(), Offset,
                                  [](std::int64_t O, const TScanGap& S) { return O < S.Start; });
    return after != Streams.begin() && Offset < std::prev(after)->End ? &*std::prev(after) : nullptr;
  }

  // Walks the chain on from its end through the pages it can take: whole
  // pieces at once where their logical streams are the chain's, page by
  // page where they may not be, taking apart a piece it leaves partway.
  void WalkFrom(int Id) {
    TChain& chain = Chains[static_cast<std::size_t>(Id)];
    TWalkState& state = *chain.State;
    std::int64_t at = chain.End;
    while (!state.AllEnded() && at < Access.Size()) {
      if (StopsAtJump(state, at)) break;
      const std::ptrdiff_t found = PieceAt(at);
      if (found >= 0) {
        const auto index = static_cast<std::size_t>(found);
        if (Pieces[index].Owner >= 0) break;
        if (at == Pieces[index].Start && TakesWhole(state, Pieces[index])) {
          for (const TSerialState& serial : Pieces[index].Store->SerialsAtEnd(Pieces[index].Record)) state.Absorb(serial);
          Pieces[index].Owner = Id;
          if (Describe) chain.Content.Append(chain.Length, *DescriptionOf(index));
          chain.AppendWalked(at, Pieces[index].End - at);
          at = Pieces[index].End;
          continue;
        }
        const std::int64_t pieceEnd = Pieces[index].End;
        const TWalkDescription description = chain.DescriptionAt(at);
        const std::int64_t walked =
            WalkHeaders(state, at, pieceEnd, nullptr, true, Describe ? &description : nullptr);
        if (walked == at) break;
        TakeRange(index, at, walked, Id);
        Chains[static_cast<std::size_t>(Id)].AppendWalked(at, walked - at);
        at = walked;
        if (walked < pieceEnd) break;
        continue;
      }
      if (InPlainStream(at)) break;
      const std::optional<TPageCheck> page = PageTaken(Access, state, at);
      if (!page) break;
      state.Take(page->Header);
      if (Describe) chain.DescriptionAt(at).Take(at, *page);
      chain.AppendWalked(at, page->Header.PageSize());
      at += page->Header.PageSize();
    }
    Chains[static_cast<std::size_t>(Id)].End = at;
  }

  // Whether walking Piece from its start with State takes exactly the pages
  // its own walk took: it began without its head, every logical stream it
  // holds is one State holds and has not ended, and it took up none at a
  // cluster start after its first page, where the walk may stop.
  static bool TakesWhole(const TWalkState& State, const TPiece& Piece) {
    const TPieceRecord* record = Piece.Described();
    if (record == nullptr || !record->Headless || record->End != Piece.End || record->EntryAtClusterStart) return false;
    for (const TSerialState& serial : Piece.Store->SerialsAtEnd(Piece.Record)) {
      const TSerialState* held = State.Find(serial.Serial);
      if (held == nullptr || held->Ended) return false;
    }
    return true;
  }

  // Takes the pages of a found stream from From on while State can take
  // them, up to End, reading their headers only: the search checked them.
  // With AtJumps, stops where StopsAtJump says. Each page taken goes to
  // Description, unless it is null.
  std::int64_t WalkHeaders(TWalkState& State, std::int64_t From, std::int64_t End,
                           std::vector<TEntryPoint>* Entries = nullptr, bool AtJumps = false,
                           const TWalkDescription* Description = nullptr) {
    std::int64_t at = From;
    while (at < End && !State.AllEnded()) {
      const std::optional<ogg::TPageHeader> header = Access.Header(at);
      if (!header || !State.CanTake(*header)) break;
      std::optional<TPageCheck> page;
      if (Description != nullptr) page = HeaderChecked(at, *header);
      if (AtJumps && StopsAtJump(State, at, *header)) break;
      if (Description != nullptr) Description->Take(at, *page);
      if (Entries != nullptr && State.IsEntry(*header)) {
        Entries->push_back({at, header->SerialNumber, header->SequenceNumber, header->GranulePosition});
      }
      State.Take(*header);
      at += header->PageSize();
    }
    return at;
  }

  // The piece Index gives up [From, To) to the chain Id: what lies before
  // From stays a piece of its own, and what lies after To is searched
  // again into pieces, as the search would have found them.
  void TakeRange(std::size_t Index, std::int64_t From, std::int64_t To, int Id) {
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

  // The page whose header Access.Header read last, at At, as the search
  // checked it.
  TPageCheck HeaderChecked(std::int64_t At, const ogg::TPageHeader& Header) const {
    TPageCheck page;
    page.Kind = std::binary_search(DamagedPages.begin(), DamagedPages.end(), At) ? pkDamagedPage : pkRealPage;
    page.Header = Header;
    if (Header.BeginsStream()) page.FirstPacket = FirstPacketOf(Access.HeaderBytes(), Header);
    return page;
  }

  // Describes the piece Index anew as the found stream [Start, End), and
  // where the streams are described, tells what it holds.
  void DescribeAgain(std::size_t Index, std::int64_t Start, std::int64_t End) {
    const std::optional<ogg::TPageHeader> first = Access.Header(Start);
    TWalkState state(*first);
    TWalkNotes notes;
    if (!first->BeginsStream()) {
      notes.Entries.push_back({Start, first->SerialNumber, first->SequenceNumber, first->GranulePosition});
    }
    int content = -1;
    if (Describe) {
      content = static_cast<int>(Contents.size());
      Contents.emplace_back();
    }
    const std::optional<TWalkDescription> description =
        Describe ? std::optional<TWalkDescription>({Contents.back(), Start}) : std::nullopt;
    if (description) description->Take(Start, HeaderChecked(Start, *first));
    WalkHeaders(state, Start + first->PageSize(), End, &notes.Entries, false, description ? &*description : nullptr);
    if (description) description->Content.End(End - Start);
    const auto record = static_cast<std::uint32_t>(Extras.Count());
    Extras.Add(Start, End, state, notes);
    if (Extras.Count() == record) {
      Pieces[Index] = {Start, End, nullptr, NoRecord, Pieces[Index].Owner, content};
      return;
    }
    Pieces[Index] = {Start, End, &Extras, record, Pieces[Index].Owner, content};
    const std::size_t anchors = Anchors.size();
    IndexAnchors(Extras, record);
    std::sort(Anchors.begin() + static_cast<std::ptrdiff_t>(anchors), Anchors.end());
    std::inplace_merge(Anchors.begin(), Anchors.begin() + static_cast<std::ptrdiff_t>(anchors), Anchors.end());
  }

  // The pages [From, End) of a found stream, searched again: each real page
  // not taken by the stream before it starts one.
  void SearchAgain(std::int64_t From, std::int64_t End) {
    std::int64_t at = From;
    while (at < End) {
      const TPageCheck first = Access.Check(at);
      if (first.Kind == pkNoPage) return;
      if (first.Kind != pkRealPage) {
        at += first.Header.PageSize();
        continue;
      }
      TWalkState state(first.Header);
      const std::int64_t end = WalkHeaders(state, at + first.Header.PageSize(), End);
      const std::size_t index = AddExtra({at, end, nullptr, NoRecord, -1});
      DescribeAgain(index, at, end);
      if (Pieces[index].Described() != nullptr && Pieces[index].Described()->Headless) Later.push_back(index);
      at = end;
    }
  }

  std::size_t AddExtra(const TPiece& Piece) {
    Pieces.push_back(Piece);
    ExtrasByStart[Piece.Start] = Pieces.size() - 1;
    return Pieces.size() - 1;
  }

  // The places of the pages Keys name, where a piece no chain has taken
  // holds them: those after Near nearest first, then those before it.
  std::vector<TAnchor> Candidates(const std::vector<std::uint64_t>& Keys, std::int64_t Near) const {
    std::vector<TAnchor> found;
    for (const std::uint64_t key : Keys) {
      for (auto a = std::lower_bound(Anchors.begin(), Anchors.end(), TAnchor{key, INT64_MIN});
           a != Anchors.end() && a->Key == key; ++a) {
        const std::ptrdiff_t piece = PieceAt(a->Offset);
        if (piece < 0 || Pieces[static_cast<std::size_t>(piece)].Owner >= 0) continue;
        if (std::any_of(found.begin(), found.end(), [&](const TAnchor& F) { return F.Offset == a->Offset; })) continue;
        found.push_back(*a);
      }
    }
    const auto rank = [Near](const TAnchor& A) {
      return A.Offset > Near ? std::make_pair(0, A.Offset - Near) : std::make_pair(1, Near - A.Offset);
    };
    std::sort(found.begin(), found.end(), [&](const TAnchor& A, const TAnchor& B) { return rank(A) < rank(B); });
    if (found.size() > AnchorsPerStop) found.resize(AnchorsPerStop);
    return found;
  }

  std::optional<TJoin> FindJoin(TChain& Chain) {
    const std::int64_t stop = Chain.End;
    const TWalkState& state = *Chain.State;
    if (std::binary_search(MendedPages.begin(), MendedPages.end(), stop)) return JoinAtMendedPage(stop, state);
    if (const auto cached = Cache.find(stop); cached != Cache.end() && StillFits(cached->second, state)) {
      return cached->second;
    }
    const std::optional<ogg::TPageHeader> cut = CutPageAt(stop);
    bool ours = false;
    if (cut && state.CanTake(*cut)) {
      ours = GoesOn(state, *cut);
      if (std::optional<TJoin> join = JoinAtCutPage(stop, state, *cut)) return join;
    }
    if (!IsClusterStart(stop)) {
      if (std::optional<TJoin> join = JoinAtCutHeader(stop, state, cut)) return join;
    }
    if (!ours) return BoundaryJoin(state, stop, JumpStops.contains(stop));
    return std::nullopt;
  }

  // A damaged page at Stop whose foreign cluster the pass found the
  // stream's own for: that cluster, else the page as it lies, as the search
  // took it.
  std::optional<TJoin> JoinAtMendedPage(std::int64_t Stop, const TWalkState& State) {
    if (std::optional<TJoin> join = JoinFromPass(Stop, State)) return join;
    const std::optional<ogg::TPageHeader> page = Access.Header(Stop);
    if (!page || !GoesOn(State, *page)) return std::nullopt;
    const std::int64_t next = Stop + page->PageSize();
    TJoin asItLies{{{Stop, page->PageSize(), jrNone}}, page, next, next, 0, jrNone};
    asItLies.Damaged = true;
    if (page->BeginsStream()) asItLies.FirstPacket = FirstPacketOf(Access.HeaderBytes(), *page);
    return asItLies;
  }

  // A page of the stream's, Cut, whose bytes a fragment boundary Cut off at
  // Stop; asks the pass for it where no anchor completes it.
  std::optional<TJoin> JoinAtCutPage(std::int64_t Stop, const TWalkState& State, const ogg::TPageHeader& Cut) {
    TWalkState after = State;
    after.Take(Cut);
    const std::vector<TAnchor> anchors = Candidates(NextPages(after), Stop);
    const std::span<const std::uint8_t> head = HeadBuffer;
    for (const TAnchor& anchor : anchors) {
      const std::span<const std::uint8_t> tail = Access.ReadBefore(anchor.Offset, Cut.PageSize(), TailBuffer);
      if (std::optional<TRebuiltPage> page = RebuildCutPage(Stop, Cut, head, anchor.Offset, tail)) {
        return Cache[Stop] = JoinOfRebuilt(std::move(*page), head, tail, anchor);
      }
    }
    if (std::optional<TJoin> join = JoinFromPass(Stop, State)) return join;
    if (PassJoins == nullptr) {
      TPassStop pass{TPassStop::psCutPage, Stop, Cut, {}, {}, false, false};
      for (std::size_t i = 0; i < anchors.size() && i < PassAnchorsPerStop; ++i) pass.Anchors.push_back(anchors[i].Offset);
      PassStops.push_back(std::move(pass));
    }
    return std::nullopt;
  }

  // A page header a fragment boundary Cut at Stop, unless the boundary
  // falls inside the segment table of Cut, the page Cut there.
  std::optional<TJoin> JoinAtCutHeader(std::int64_t Stop, const TWalkState& State,
                                       const std::optional<ogg::TPageHeader>& Cut) {
    const std::int64_t boundary = NextClusterStart(Stop);
    const std::int64_t cutAt = boundary - Stop;
    if (cutAt < LongestHeader && boundary <= Access.Size() && (!Cut || cutAt < Cut->HeaderAndTableSize())) {
      const std::span<const std::uint8_t> head = Access.Read(Stop, cutAt, HeadBuffer);
      if (HeaderMayBegin(State, head)) {
        std::vector<std::uint64_t> keys = NextPages(State);
        for (const TSerialState& serial : State.Serials()) {
          if (!serial.Ended) keys.push_back(PageKey(serial.Serial, serial.LastSequence + 2));
        }
        const std::vector<TAnchor> anchors = Candidates(keys, Stop);
        for (const TAnchor& anchor : anchors) {
          const std::span<const std::uint8_t> tail = Access.ReadBefore(anchor.Offset, ogg::MaxPageSize, TailBuffer);
          std::optional<TRebuiltPage> page = RebuildCutHeader(Stop, head, anchor.Offset, tail);
          if (!page || !GoesOn(State, page->Header)) continue;
          TWalkState after = State;
          after.Take(page->Header);
          if (!Contains(NextPages(after), anchor.Key)) continue;
          return Cache[Stop] = JoinOfRebuilt(std::move(*page), head, tail, anchor);
        }
        if (std::optional<TJoin> join = JoinFromPass(Stop, State)) return join;
        if (PassJoins == nullptr && anchors.empty()) {
          PassStops.push_back({TPassStop::psHeaderRest, Stop, {}, {}, State.Serials(), State.Headless(), State.Leading()});
        }
      }
    }
    return std::nullopt;
  }

  // The join of Page, put together from Head, the input's bytes from the
  // stop on, and Tail, those right before Anchor, where the walk goes on.
  static TJoin JoinOfRebuilt(TRebuiltPage Page, std::span<const std::uint8_t> Head,
                             std::span<const std::uint8_t> Tail, const TAnchor& Anchor) {
    TJoin join{{}, Page.Header, Anchor.Offset, Anchor.Offset, Anchor.Key};
    if (Page.Header.BeginsStream()) join.FirstPacket = RebuiltFirstPacket(Page, Head, Tail, Anchor.Offset);
    join.Pieces = std::move(Page.Pieces);
    return join;
  }

  // Pages that follow on across a cluster boundary, the stream's pages
  // before Stop and a piece's after it: no checksum proves this join, so it
  // is kept strict. With PieceStartsOnly, the piece must begin with the
  // page, as the search found it, rather than take it up after a jump.
  std::optional<TJoin> BoundaryJoin(const TWalkState& State, std::int64_t Stop, bool PieceStartsOnly = false) const {
    if (!IsClusterStart(Stop)) return std::nullopt;
    for (const TAnchor& anchor : Candidates(NextPages(State), Stop)) {
      if (!IsClusterStart(anchor.Offset)) continue;
      if (PieceStartsOnly) {
        const TPiece& piece = Pieces[static_cast<std::size_t>(PieceAt(anchor.Offset))];
        if (piece.Start != anchor.Offset || piece.Described() == nullptr || !piece.Described()->Headless) continue;
      }
      const TSerialState* serial = State.Find(static_cast<std::uint32_t>(anchor.Key >> 32));
      if (serial != nullptr && serial->LastGranule != -1 && anchor.Granule != -1 && anchor.Granule < serial->LastGranule) {
        continue;
      }
      return TJoin{{}, std::nullopt, anchor.Offset, anchor.Offset, anchor.Key, jrBoundary};
    }
    return std::nullopt;
  }

  // Whether a walk with State stops before the page Page at At, which it
  // could take: a page at a cluster start of a logical stream State holds
  // whose sequence number does not follow on is where a file's fragment
  // that ends with a whole page may run on into another file's pages of the
  // same serial. It stops there when both sides are claimed: a piece that
  // begins at a cluster start with the page State goes on with, and a
  // stream that stopped early with Page as its next page. Else it walks on,
  // as the search did, so that a whole file whose page numbers jump stays
  // as it is.
  bool StopsAtJump(const TWalkState& State, std::int64_t At, const ogg::TPageHeader& Page) {
    if (!IsClusterStart(At) || Page.BeginsStream()) return false;
    const TSerialState* held = State.Find(Page.SerialNumber);
    if (held == nullptr || held->Ended || Page.SequenceNumber == held->LastSequence + 1) return false;
    if (!std::binary_search(Wanted.begin(), Wanted.end(), PageKey(Page.SerialNumber, Page.SequenceNumber))) {
      return false;
    }
    if (!BoundaryJoin(State, At, true)) return false;
    JumpStops.insert(At);
    return true;
  }
  bool StopsAtJump(const TWalkState& State, std::int64_t At) {
    if (!IsClusterStart(At)) return false;
    const std::optional<ogg::TPageHeader> page = Access.Header(At);
    return page && StopsAtJump(State, At, *page);
  }

  // The piece Index ends where its own walk would stop at a jump
  // (StopsAtJump); what lies after is searched again into pieces.
  void EndAtJump(std::size_t Index) {
    const std::int64_t start = Pieces[Index].Start;
    const std::int64_t end = Pieces[Index].End;
    const std::optional<ogg::TPageHeader> first = Access.Header(start);
    if (!first) return;
    TWalkState state(*first);
    const std::int64_t stop = WalkHeaders(state, start + first->PageSize(), end, nullptr, true);
    if (stop >= end || !StopsAtJump(state, stop)) return;
    DescribeAgain(Index, start, stop);
    SearchAgain(stop, end);
  }

  // Takes the damaged page of Stretch out of the piece that holds it: the
  // piece ends before it, the pages after it are a piece of their own, and
  // the foreign stretch is searched again as the search would have.
  void TakeOutDamagedPage(const TForeignStretch& Stretch) {
    const std::ptrdiff_t found = PieceAt(Stretch.Page);
    if (found < 0) return;
    const auto index = static_cast<std::size_t>(found);
    const std::int64_t start = Pieces[index].Start;
    const std::int64_t end = Pieces[index].End;
    if (Stretch.Page <= start || Stretch.PageEnd >= end) return;
    DescribeAgain(index, start, Stretch.Page);
    const std::size_t after = AddExtra({Stretch.PageEnd, end, nullptr, NoRecord, -1});
    DescribeAgain(after, Stretch.PageEnd, end);
    StretchPieces.push_back(after);
    SearchStretch(Stretch.Start, Stretch.End);
    MendedPages.push_back(Stretch.Page);
  }

  // Each stream that starts in [From, To) and ends by To, as the search
  // would find it there.
  void SearchStretch(std::int64_t From, std::int64_t To) {
    // The checks below read through buffers of their own.
    const std::span<const std::uint8_t> bytes = Access.Read(From, To - From, StretchBuffer);
    TBoundedPages pages(Access, To);
    for (std::int64_t at = From; at + ogg::CapturePatternSize <= To;) {
      const TPageCheck first = ogg::StartsWithCapturePattern(bytes.data() + (at - From)) ? pages.Check(at) : TPageCheck{};
      if (first.Kind != pkRealPage) {
        ++at;
        continue;
      }
      TWalkState state(first.Header);
      TWalkNotes notes;
      const std::int64_t end = WalkOn(pages, state, at + first.Header.PageSize(), QuietPacer, &notes);
      // Its description tells the pages as this walk checked them.
      for (const std::int64_t page : notes.DamagedPages) {
        DamagedPages.insert(std::upper_bound(DamagedPages.begin(), DamagedPages.end(), page), page);
      }
      const std::size_t index = AddExtra({at, end, nullptr, NoRecord, -1});
      DescribeAgain(index, at, end);
      StretchPieces.push_back(index);
      at = end;
    }
  }

  // The header at Offset unless no page starts there or a whole real one:
  // a page whose checksum fails, or that the input's end cuts.
  // Leaves the page's bytes, as far as the input holds them, in HeadBuffer.
  std::optional<ogg::TPageHeader> CutPageAt(std::int64_t Offset) {
    const std::optional<ogg::TPageHeader> header = Access.Header(Offset);
    if (!header) return std::nullopt;
    const std::span<const std::uint8_t> page = Access.Read(Offset, header->PageSize(), HeadBuffer);
    if (std::ssize(page) == header->PageSize() && ChecksumOfPage(page) == header->Checksum) return std::nullopt;
    return header;
  }

  // Whether Head, the bytes before a cluster boundary, may begin a page
  // State may take next.
  static bool HeaderMayBegin(const TWalkState& State, std::span<const std::uint8_t> Head) {
    const auto size = std::ssize(Head);
    if (ogg::RecognisePage(Head.data(), size).Kind == ogg::rcNotAPage) return false;
    if (size > ogg::FlagsOffset && (Head[ogg::FlagsOffset] & ogg::BeginningOfStreamFlag) != 0 && !State.Leading()) {
      return false;
    }
    if (size >= ogg::SerialNumberOffset + 4) {
      const std::uint32_t serialNumber = ogg::ReadLittleEndian32(Head.data() + ogg::SerialNumberOffset);
      const TSerialState* serial = State.Find(serialNumber);
      if (serial == nullptr ? !State.Headless() : serial->Ended) return false;
      if (serial != nullptr && size >= ogg::SequenceNumberOffset + 4 &&
          ogg::ReadLittleEndian32(Head.data() + ogg::SequenceNumberOffset) != serial->LastSequence + 1) {
        return false;
      }
    }
    return true;
  }

  // A join the pass found for the stop at Offset that still fits.
  std::optional<TJoin> JoinFromPass(std::int64_t Offset, const TWalkState& State) const {
    if (PassJoins == nullptr) return std::nullopt;
    const auto found = PassJoins->find(Offset);
    if (found == PassJoins->end()) return std::nullopt;
    for (const TJoin& join : found->second) {
      if (StillFits(join, State)) return join;
    }
    return std::nullopt;
  }

  // Whether Join, found before, still goes on with State: its page is the
  // next State may take, and the next page it relies on is still free and
  // still the next one of a logical stream.
  bool StillFits(const TJoin& Join, const TWalkState& State) const {
    if (!Join.Page || !GoesOn(State, *Join.Page)) return false;
    if (Join.Anchor < 0) return true;
    const std::ptrdiff_t piece = PieceAt(Join.Anchor);
    if (piece < 0 || Pieces[static_cast<std::size_t>(piece)].Owner >= 0) return false;
    if (Join.AnchorKey == 0) return true;
    TWalkState after = State;
    after.Take(*Join.Page);
    return Contains(NextPages(after), Join.AnchorKey);
  }

  // The description of the piece Index, where the streams are described:
  // the rejoining's own where it made one, else the found stream's.
  std::optional<TContentBuilder> DescriptionOf(std::size_t Index) const {
    if (!Describe) return std::nullopt;
    const TPiece& piece = Pieces[Index];
    if (piece.Content >= 0) return Contents[static_cast<std::size_t>(piece.Content)];
    const auto stream = std::lower_bound(Streams.begin(), Streams.end(), piece.Start,
                                         [](const TScanGap& S, std::int64_t Start) { return S.Start < Start; });
    if (stream == Streams.end() || stream->Start != piece.Start || stream->End != piece.End) {
      throw std::logic_error("a piece the rejoining changed was not described anew");
    }
    return Found.DescriptionOf(*FoundRecords[static_cast<std::size_t>(stream - Streams.begin())]);
  }

  TRandomAccess& Access;
  const TFoundStreamList& Found;
  const std::vector<TScanGap>& Streams;
  const std::vector<const TFoundStream*>& FoundRecords;  // beside Streams
  const TPassJoins* PassJoins;
  TJoinCache& Cache;
  TYieldPacer& Pacer;
  const bool Describe;
  std::deque<TContentBuilder> Contents;  // the pieces described anew, by TPiece::Content
  // The damaged pages the walks took, ordered: the headers the rejoining
  // reads again tell nothing of a page's checksum.
  std::vector<std::int64_t> DamagedPages;

  // The search's records first, in input order, then the pieces splits made.
  std::vector<TPiece> Pieces;
  std::size_t OriginalCount = 0;
  std::map<std::int64_t, std::size_t> ExtrasByStart;
  TPieceRecords Extras;
  std::vector<TAnchor> Anchors;  // by key, then offset
  std::vector<std::size_t> Later;  // pieces to start chains from after the heads
  std::vector<std::int64_t> Swallowed;  // found streams without a record that rebuilt pages hold
  std::vector<TChain> Chains;
  std::vector<std::uint64_t> Wanted;  // the next pages of the streams the search found stopped early, ordered
  std::unordered_set<std::int64_t> JumpStops;  // where StopsAtJump stopped a walk
  std::vector<std::size_t> StretchPieces;  // pieces the foreign stretches made, to start chains from
  std::vector<std::int64_t> MendedPages;   // damaged pages taken out of their streams, ordered
  std::vector<std::uint8_t> HeadBuffer;
  std::vector<std::uint8_t> TailBuffer;
  std::vector<std::uint8_t> StretchBuffer;
  TSilentProgress Quiet;
  TYieldPacer QuietPacer{Quiet, 0};  // the walks of a stretch are short
  std::size_t Steps = 0;
  std::int64_t Evidence = LargestCluster;  // the smallest alignment of the boundaries joined
  int JoinsSeen = 0;
};

// The targets of the pass for each stop and each damaged page a walk took,
// and which join each would make.
class TPassPlan {
 public:
  TPassPlan(TRandomAccess& Access, const std::vector<TPassStop>& Stops, const std::vector<std::int64_t>& DamagedPages,
            std::int64_t Cluster)
      : Access(Access), Cluster(Cluster) {
    for (const std::int64_t page : DamagedPages) PlanForeignStretch(page);
    for (const TPassStop& stop : Stops) {
      switch (stop.Kind) {
        case TPassStop::psCutPage:
          PlanThreeFragments(stop);
          // A next page that does not go on from the rest makes a rest of
          // its own too unlikely to look for; a last page has none.
          if (stop.Anchors.empty() || stop.Page.EndsStream()) PlanRest(stop);
          break;
        case TPassStop::psHeaderRest: PlanHeaderRest(stop); break;
      }
    }
  }

  std::vector<TWindowTarget> Windows;
  std::vector<THeaderRestTarget> Rests;

  // The best join of each stop, from the best match of each target, and
  // the foreign stretches of the damaged pages among them.
  TPassResult Joins(const std::vector<std::optional<TScanMatch>>& Matches) {
    std::map<std::int64_t, std::pair<std::size_t, TScanMatch>> best;  // stop: target, match
    for (std::size_t i = 0; i < Matches.size(); ++i) {
      if (!Matches[i]) continue;
      const TPlanned& planned = PlanOf(i);
      if (planned.Foreign && AlikeInPlace(planned, *Matches[i])) continue;
      const TScanPreference& preference = i < Windows.size() ? Windows[i].Preference : Rests[i - Windows.size()].Preference;
      const auto current = best.find(planned.Stop);
      // A page cut in three, proven up to its next page, beats a rest that
      // only its own checksum proves.
      bool better = true;
      if (current != best.end()) {
        const bool anchored = planned.Anchor >= 0;
        const bool currentAnchored = PlanOf(current->second.first).Anchor >= 0;
        better = anchored != currentAnchored ? anchored : Preferred(preference, Matches[i], current->second.second);
      }
      if (better) best[planned.Stop] = {i, *Matches[i]};
    }
    TPassResult result;
    for (const auto& [stop, chosen] : best) {
      result.Joins[stop].push_back(JoinOf(chosen.first, chosen.second));
      const TPlanned& planned = PlanOf(chosen.first);
      if (planned.Foreign) result.Stretches.push_back({stop, planned.Anchor, planned.Boundary, planned.Rest});
    }
    return result;
  }

 private:
  // What a target stands for: the stop, the boundary of its first piece,
  // and for a page cut in three the rest right before the next page.
  struct TPlanned {
    std::int64_t Stop = 0;
    std::int64_t Boundary = 0;
    std::int64_t Rest = 0;
    std::int64_t Anchor = -1;
    ogg::TPageHeader Page;
    bool Foreign = false;  // a damaged page a walk took, its next page the anchor
    // Of a first page, its first packet as far as its bytes before Boundary hold it.
    TFirstPacket FirstPacket{};
  };

  // Planned, with the first packet of its page from Head, the input's bytes
  // from its stop on.
  static TPlanned WithFirstPacket(TPlanned Planned, std::span<const std::uint8_t> Head) {
    if (!Planned.Page.BeginsStream()) return Planned;
    const auto held = std::min<std::size_t>(Head.size(), static_cast<std::size_t>(Planned.Boundary - Planned.Stop));
    Planned.FirstPacket = FirstPacketOf(Head.first(held), Planned.Page);
    return Planned;
  }

  // The rest of a cut page at a cluster start, with nothing after it that
  // proves it but the page's checksum: a cut last page, or a page whose
  // next one is cut too.
  void PlanRest(const TPassStop& Stop) {
    const std::span<const std::uint8_t> head = Access.Read(Stop.Offset, Stop.Page.PageSize(), Buffer);
    for (const auto& [boundary, checksum] : CutPageHeads(Stop.Offset, Stop.Page, head)) {
      if (boundary % Cluster != 0) continue;
      const std::int64_t missing = Stop.Offset + Stop.Page.PageSize() - boundary;
      TWindowTarget target;
      target.Length = missing;
      target.Checksum = Stop.Page.Checksum ^ ShiftChecksum(checksum, static_cast<std::uint64_t>(missing));
      target.Preference = {Stop.Offset, AlignmentOf(boundary), false, {{{Stop.Offset, boundary}, {}}}};
      Windows.push_back(target);
      WindowPlans.push_back(WithFirstPacket({Stop.Offset, boundary, 0, -1, Stop.Page}, head));
    }
  }

  void PlanThreeFragments(const TPassStop& Stop) {
    const std::int64_t size = Stop.Page.PageSize();
    const std::span<const std::uint8_t> read = Access.Read(Stop.Offset, size, Buffer);
    const std::vector<std::pair<std::int64_t, std::uint32_t>> heads = CutPageHeads(Stop.Offset, Stop.Page, read);
    // Kept for a first page only: the reads below take the buffer over.
    const std::vector<std::uint8_t> head = Stop.Page.BeginsStream() ? std::vector(read.begin(), read.end())
                                                                    : std::vector<std::uint8_t>();
    for (const std::int64_t anchor : Stop.Anchors) {
      if ((anchor - Stop.Offset - size) % ClusterAlignment != 0) continue;
      const std::span<const std::uint8_t> tail = Access.ReadBefore(anchor, size, Buffer);
      const std::vector<std::pair<std::int64_t, std::uint32_t>> rests = ClusterTails(tail, anchor);
      for (const auto& [boundary, headChecksum] : heads) {
        if (boundary % Cluster != 0) continue;
        for (const auto& [rest, restChecksum] : rests) {
          if (rest % Cluster != 0) continue;
          const std::int64_t middle = size - (boundary - Stop.Offset) - (anchor - rest);
          if (middle < ClusterAlignment) continue;
          if (!(anchor <= Stop.Offset || rest >= boundary)) continue;
          PlanMiddle(WithFirstPacket({Stop.Offset, boundary, rest, anchor, Stop.Page}, head), headChecksum,
                     restChecksum);
        }
      }
    }
  }

  // A damaged page a walk took, its next page right after it: a whole
  // cluster of it, of any cluster size, may be another file's, the page's
  // own lying elsewhere (a file's clusters n, m, n + 2, another file's at
  // n + 1).
  void PlanForeignStretch(std::int64_t Offset) {
    const std::optional<ogg::TPageHeader> header = Access.Header(Offset);
    if (!header) return;
    const std::int64_t anchor = Offset + header->PageSize();
    const std::span<const std::uint8_t> page = Access.Read(Offset, header->PageSize(), Buffer);
    if (std::ssize(page) != header->PageSize()) return;
    const std::vector<std::pair<std::int64_t, std::uint32_t>> rests = ClusterTails(page, anchor);
    for (const auto& [boundary, headChecksum] : CutPageHeads(Offset, *header, page)) {
      for (std::int64_t cluster = Cluster; cluster <= LargestCluster && boundary % cluster == 0; cluster *= 2) {
        const std::int64_t rest = boundary + cluster;
        const std::optional<std::uint32_t> restChecksum = TailChecksum(rests, rest, anchor);
        if (rest > anchor || !restChecksum) continue;
        TPlanned planned = WithFirstPacket({Offset, boundary, rest, anchor, *header}, page);
        planned.Foreign = true;
        PlanMiddle(planned, headChecksum, *restChecksum);
      }
    }
  }

  // Whether the bytes a damaged page holds where the match would go are
  // mostly the match's own: then the page is that cluster with a few bytes
  // gone wrong (a copy of it lies elsewhere), not another file's cluster,
  // and it stays as the walk took it.
  bool AlikeInPlace(const TPlanned& Planned, const TScanMatch& Match) {
    const std::span<const std::uint8_t> held = Access.Read(Planned.Boundary, Planned.Rest - Planned.Boundary, Buffer);
    const std::vector<std::uint8_t> inPlace(held.begin(), held.end());
    const std::span<const std::uint8_t> found = Access.Read(Match.Offset, Match.Length, Buffer);
    if (found.size() != inPlace.size()) return false;
    const auto same = std::inner_product(inPlace.begin(), inPlace.end(), found.begin(), std::size_t{0}, std::plus<>(),
                                         std::equal_to<>());
    return 2 * same >= inPlace.size();
  }

  // The window that completes Planned's page between its head, up to its
  // boundary, whose checksum is HeadChecksum, and its rest, from Rest to
  // the anchor, whose checksum is RestChecksum.
  void PlanMiddle(const TPlanned& Planned, std::uint32_t HeadChecksum, std::uint32_t RestChecksum) {
    const std::int64_t restSize = Planned.Anchor - Planned.Rest;
    const std::int64_t middle = Planned.Page.PageSize() - (Planned.Boundary - Planned.Stop) - restSize;
    const std::uint32_t wanted = Planned.Page.Checksum ^
                                 ShiftChecksum(HeadChecksum, static_cast<std::uint64_t>(middle + restSize)) ^
                                 RestChecksum;
    TWindowTarget target;
    target.Length = middle;
    target.Checksum = UnshiftChecksum(wanted, static_cast<std::uint64_t>(restSize));
    target.Preference = {Planned.Stop, std::min(AlignmentOf(Planned.Boundary), AlignmentOf(Planned.Rest)), true,
                         {{{Planned.Stop, Planned.Boundary}, {Planned.Rest, Planned.Anchor}}}};
    Windows.push_back(target);
    WindowPlans.push_back(Planned);
  }

  void PlanHeaderRest(const TPassStop& Stop) {
    const std::int64_t boundary = NextClusterStart(Stop.Offset);
    if (boundary % Cluster != 0) return;
    const std::span<const std::uint8_t> head = Access.Read(Stop.Offset, boundary - Stop.Offset, Buffer);
    THeaderRestTarget target;
    target.Head.assign(head.begin(), head.end());
    target.Accepts = [state = TWalkState(Stop.Serials, Stop.Headless, Stop.Leading)](const ogg::TPageHeader& Page) {
      return GoesOn(state, Page);
    };
    target.Preference = {Stop.Offset, AlignmentOf(boundary), false, {{{Stop.Offset, boundary}, {}}}};
    Rests.push_back(std::move(target));
    RestPlans.push_back({Stop.Offset, boundary, 0, -1, {}});
  }

  TJoin JoinOf(std::size_t Target, const TScanMatch& Match) {
    const TPlanned& plan = PlanOf(Target);
    TJoin join;
    join.Pieces.push_back({plan.Stop, plan.Boundary - plan.Stop, jrNone});
    join.Pieces.push_back({Match.Offset, Match.Length, jrChecksum});
    join.FirstPacket = plan.FirstPacket;
    if (plan.Anchor >= 0) {
      if (plan.Rest < plan.Anchor) join.Pieces.push_back({plan.Rest, plan.Anchor - plan.Rest, jrChecksum});
      join.Page = plan.Page;
      join.ContinueAt = plan.Anchor;
      join.Anchor = plan.Anchor;
      return join;
    }
    join.ContinueAt = Match.Offset + Match.Length;
    if (Target < Windows.size()) {
      join.Page = plan.Page;
      return join;
    }
    // A header rest: the page's header is read from its two pieces.
    const std::span<const std::uint8_t> head = Access.Read(plan.Stop, plan.Boundary - plan.Stop, Buffer);
    std::vector<std::uint8_t> header(head.begin(), head.end());
    const std::span<const std::uint8_t> rest = Access.Read(Match.Offset, LongestHeader, Buffer);
    header.insert(header.end(), rest.begin(), rest.end());
    join.Page = ogg::RecognisePage(header.data(), std::ssize(header)).Header;
    if (join.Page->BeginsStream()) join.FirstPacket = FirstPacketOf(header, *join.Page);
    return join;
  }

  // The scan numbers window targets first, header rests after them.
  const TPlanned& PlanOf(std::size_t Target) const {
    return Target < WindowPlans.size() ? WindowPlans[Target] : RestPlans[Target - WindowPlans.size()];
  }

  TRandomAccess& Access;
  const std::int64_t Cluster;
  std::vector<TPlanned> WindowPlans;  // by window target
  std::vector<TPlanned> RestPlans;    // by header rest target
  std::vector<std::uint8_t> Buffer;
};

// The gaps between found streams, where the pass looks.
std::vector<TScanGap> GapsBetween(const std::vector<TScanGap>& Streams, std::int64_t InputSize) {
  std::vector<TScanGap> gaps;
  std::int64_t from = 0;
  for (const TScanGap& stream : Streams) {
    if (stream.Start > from) gaps.push_back({from, stream.Start});
    from = std::max(from, stream.End);
  }
  if (InputSize > from) gaps.push_back({from, InputSize});
  return gaps;
}

void Rejoin(TFileStream& Input, TFoundStreamList& Found, const TPieceRecords& Records, TYieldPacer& Pacer) {
  std::vector<TScanGap> streams;
  std::vector<const TFoundStream*> records;
  for (const TFoundStream* stream = Found.FoundHead; stream != nullptr; stream = stream->Next) {
    streams.push_back({stream->Start, stream->Start + stream->Size});
    records.push_back(stream);
  }
  TRandomAccess access(Input);
  TJoinCache cache;
  std::optional<TChainBuilder> chains;
  chains.emplace(access, Records, Found, streams, records, nullptr, cache, Pacer);
  chains->Build();
  if (Pacer.Stopped()) return;
  std::vector<std::int64_t> damagedPages;
  for (std::size_t i = 0; i < Records.Count(); ++i) {
    const std::vector<std::int64_t> taken = Records.DamagedPagesOf(i);
    damagedPages.insert(damagedPages.end(), taken.begin(), taken.end());
  }
  TPassResult pass;
  if (!chains->PassStops.empty() || !damagedPages.empty()) {
    const std::int64_t cluster = chains->PassCluster();
    TPassPlan plan(access, chains->PassStops, damagedPages, cluster);
    if (!plan.Windows.empty() || !plan.Rests.empty()) {
      pass = plan.Joins(
          ScanClusterStarts(Input, GapsBetween(streams, Input.Size()), plan.Windows, plan.Rests, cluster, Pacer));
      if (Pacer.Stopped()) return;
    }
    if (!pass.Joins.empty()) {
      chains.emplace(access, Records, Found, streams, records, &pass, cache, Pacer);
      chains->Build();
      if (Pacer.Stopped()) return;
    }
  }
  if (!chains->Joined()) return;
  TFoundStreamList rewritten;
  chains->Rewrite(rewritten);
  Found.Swap(rewritten);
}

}  // namespace

void RejoinStreams(TFileStream& Input, TFoundStreamList& Found, const TPieceRecords& Records, TYieldPacer& Pacer) {
  if (!Records.AnyToRejoin()) return;
  // A rejoining the host stops leaves the streams as the search found them:
  // Rejoin rewrites Found only once it has run to its end.
  try {
    Rejoin(Input, Found, Records, Pacer);
  } catch (const TReadAbandoned&) {
    // The host's stop, heard inside a read.
  }
}

}  // namespace quillfen
