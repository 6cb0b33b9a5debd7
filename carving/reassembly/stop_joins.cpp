/*
 * Looks for a join where a walk stopped, by gathering what lies at the stop and offering it to the
 * rules in their order. A rule that claims the stop, or a kept join that still fits, settles it
 * before anything is read here. Otherwise the cut page is worked out first, since the test for a
 * cut header depends on it, and the first rule to return a join wins.
 */
#include "carving/reassembly/stop_joins.h"

#include "carving/format/page_recogniser.h"
#include "carving/reassembly/page_rebuild.h"

namespace quillfen {
namespace {

// Whether Head, the bytes before a cluster boundary, may begin a page
// State may take next.
bool HeaderMayBegin(const TWalkState& State, std::span<const std::uint8_t> Head) {
  // Each field is tested only when the head is long enough to hold it, so a very short head can
  // pass on its first bytes alone.
  const auto size = std::ssize(Head);
  if (ogg::RecognisePage(Head.data(), size).Kind == ogg::rcNotAPage) return false;
  if (size > ogg::FlagsOffset && (Head[ogg::FlagsOffset] & ogg::BeginningOfStreamFlag) != 0 && !State.Leading()) {
    return false;
  }
  if (size >= ogg::SerialNumberOffset + 4) {
    const std::uint32_t serialNumber = ogg::ReadLittleEndian32(Head.data() + ogg::SerialNumberOffset);
    const TSerialState* serial = State.Find(serialNumber);
    // An unknown serial number passes only in a headless walk; a known one must not have ended.
    if (serial == nullptr ? !State.Headless() : serial->Ended) return false;
    if (serial != nullptr && size >= ogg::SequenceNumberOffset + 4 &&
        ogg::ReadLittleEndian32(Head.data() + ogg::SequenceNumberOffset) != serial->LastSequence + 1) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::optional<TJoin> TStopJoiner::JoinAt(const TWalkState& State, std::int64_t Offset, bool AfterJump,
                                         TPacketSource* Packets) {
  TStop stop;
  stop.Offset = Offset;
  stop.State = &State;
  stop.AfterJump = AfterJump;
  stop.Packets = Packets;
  const std::vector<const TRejoinRule*>& rules = RejoinRules();
  for (const TRejoinRule* rule : rules) {
    // A claiming rule has the last word: if it finds no join, neither the cache nor a later rule
    // is tried.
    if (rule->Claims(Context, stop)) return rule->TryNow(Context, stop);
  }
  if (const auto cached = Cache.find(Offset); cached != Cache.end() && StillFits(cached->second, State, Context.Pieces)) {
    return cached->second;
  }
  Describe(stop);
  for (const TRejoinRule* rule : rules) {
    if (std::optional<TJoin> join = rule->TryNow(Context, stop)) {
      if (rule->Kept()) Cache[Offset] = *join;
      return join;
    }
    if (Context.Asked != nullptr) rule->AskPass(Context, stop);
  }
  return std::nullopt;
}

void TStopJoiner::Describe(TStop& Stop) {
  const TWalkState& state = *Stop.State;
  Stop.CutPage = Context.Reader.CutPageAt(Stop.Offset, Stop.CutPageBytes);
  if (!Stop.CutPage) Stop.CutPage = PageTakenFrom(Stop.Offset);
  if (Stop.CutPage && state.CanTake(*Stop.CutPage)) {
    Stop.CutPageTaken = true;
    Stop.CutPageGoesOn = GoesOn(state, *Stop.CutPage);
    // The page is taken in a copy, so the anchors sought are those following it while the caller's
    // walk stays as it was.
    TWalkState after = state;
    after.Take(*Stop.CutPage);
    Stop.CutPageAnchors = Context.Anchors.Candidates(NextPages(after), Stop.Offset, Context.Pieces, AnchorsPerStop);
  }
  DescribeCutHeader(Stop);
}

std::optional<ogg::TPageHeader> TStopJoiner::PageTakenFrom(std::int64_t Offset) {
  const std::optional<ogg::TPageHeader> header = Context.Reader.Header(Offset);
  if (!header) return std::nullopt;
  const std::int64_t end = Offset + header->PageSize();
  // Only boundaries past the header and segment table count, and one exactly at the page's end
  // lies outside it.
  for (std::int64_t boundary = NextClusterStart(Offset + header->HeaderAndTableSize() - 1); boundary < end;
       boundary += ClusterAlignment) {
    const std::ptrdiff_t piece = Context.Pieces.PieceAt(boundary);
    if (piece >= 0 && Context.Pieces[static_cast<std::size_t>(piece)].Owner >= 0) return header;
  }
  return std::nullopt;
}

void TStopJoiner::DescribeCutHeader(TStop& Stop) {
  if (IsClusterStart(Stop.Offset)) return;
  const std::int64_t boundary = NextClusterStart(Stop.Offset);
  const std::int64_t cutAt = boundary - Stop.Offset;
  if (cutAt >= LongestHeader || boundary > Context.Reader.Size()) return;
  // The boundary falls after the whole header and table, so the page's body is cut and not its
  // header.
  if (Stop.CutPage && cutAt >= Stop.CutPage->HeaderAndTableSize()) return;
  std::vector<std::uint8_t> head;
  Context.Reader.Read(Stop.Offset, cutAt, head);
  const TWalkState& state = *Stop.State;
  if (!HeaderMayBegin(state, head)) return;
  std::vector<std::uint64_t> keys = NextPages(state);
  for (const TSerialState& serial : state.Serials()) {
    // The cut page itself would be LastSequence + 1, so its successor is one further: after page
    // 7, the cut page is 8 and the anchor 9.
    if (!serial.Ended) keys.push_back(PageKey(serial.Serial, serial.LastSequence + 2));
  }
  Stop.CutHeaderAnchors = Context.Anchors.Candidates(keys, Stop.Offset, Context.Pieces, AnchorsPerStop);
  Stop.CutHeader = std::move(head);
}

}  // namespace quillfen
