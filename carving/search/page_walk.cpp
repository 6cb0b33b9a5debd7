/*
 * Finds where a run of Ogg pages that belong together ends. WalkStream checks the first page,
 * builds a TWalkState from it and hands over to WalkOn, which asks PageTaken for each next page,
 * records it in the state and moves on by its size. The state judges a page by its serial and its
 * first-page flag, and must pass it in CanTake before Take. Notes and description are filled along
 * the way and do not affect where the walk ends.
 */
#include "carving/search/page_walk.h"

#include <algorithm>

namespace quillfen {
namespace {

// A damaged page belongs to the stream when the page right after it is real
// and goes on with the same logical stream.
bool DamagedPageBelongs(TPageSource& Pages, std::int64_t Offset, const ogg::TPageHeader& Damaged) {
  if (Damaged.EndsStream()) return false;  // nothing of its logical stream may follow
  const TPageCheck next = Pages.Check(Offset + Damaged.PageSize());
  return next.Kind == pkRealPage && next.Header.SerialNumber == Damaged.SerialNumber &&
         !next.Header.BeginsStream();
}

}  // namespace

TWalkState::TWalkState(const ogg::TPageHeader& First)
    : IsHeadless(!First.BeginsStream()), IsLeading(First.BeginsStream()) {
  Take(First);
}

TWalkState::TWalkState(const std::vector<TSerialState>& Serials, bool Headless, bool Leading)
    : IsHeadless(Headless), IsLeading(Leading) {
  // Each serial may occur only once: emplace ignores a repeat, while OpenCount would still count
  // it and no longer match Held.
  for (const TSerialState& serial : Serials) {
    Held.emplace(serial.Serial, serial);
    if (!serial.Ended) ++OpenCount;
  }
}

bool TWalkState::CanTake(const ogg::TPageHeader& Page) const {
  const auto held = Held.find(Page.SerialNumber);
  if (Page.BeginsStream()) return IsLeading && held == Held.end();
  if (held != Held.end()) return !held->second.Ended;
  return IsHeadless;
}

bool TWalkState::IsEntry(const ogg::TPageHeader& Page) const {
  if (Page.BeginsStream()) return false;
  const auto held = Held.find(Page.SerialNumber);
  // The sum is unsigned and wraps, so after 4294967295 the number that follows is 0.
  return held == Held.end() || Page.SequenceNumber != held->second.LastSequence + 1;
}

bool TWalkState::Take(const ogg::TPageHeader& Page) {
  if (!Page.BeginsStream()) IsLeading = false;
  const auto [held, added] = Held.try_emplace(Page.SerialNumber, TSerialState{Page.SerialNumber});
  TSerialState& serial = held->second;
  // Worked out before LastSequence is overwritten. A new serial needs the test of added: its
  // LastSequence starts at 0, so a page numbered 1 would otherwise seem to follow on.
  const bool entry = !Page.BeginsStream() && (added || Page.SequenceNumber != serial.LastSequence + 1);
  if (added) ++OpenCount;
  serial.LastSequence = Page.SequenceNumber;
  // In Ogg, -1 marks a page on which no packet ends, so the last known position is kept.
  if (Page.GranulePosition != -1) serial.LastGranule = Page.GranulePosition;
  // The test of Ended lets a serial lower OpenCount once at most. A lone page that both begins and
  // ends its logical stream raises and lowers it in the same call.
  if (Page.EndsStream() && !serial.Ended) {
    serial.Ended = true;
    --OpenCount;
  }
  return entry;
}

void TWalkState::Absorb(const TSerialState& Later) {
  IsLeading = false;
  TSerialState& serial = Held.at(Later.Serial);
  serial.LastSequence = Later.LastSequence;
  if (Later.LastGranule != -1) serial.LastGranule = Later.LastGranule;
  if (Later.Ended && !serial.Ended) {
    serial.Ended = true;
    --OpenCount;
  }
}

const TSerialState* TWalkState::Find(std::uint32_t Serial) const {
  const auto held = Held.find(Serial);
  return held == Held.end() ? nullptr : &held->second;
}

std::vector<TSerialState> TWalkState::Serials() const {
  std::vector<TSerialState> serials;
  serials.reserve(Held.size());
  for (const auto& [serial, state] : Held) serials.push_back(state);
  std::sort(serials.begin(), serials.end(),
            [](const TSerialState& A, const TSerialState& B) { return A.Serial < B.Serial; });
  return serials;
}

std::optional<TPageCheck> PageTaken(TPageSource& Pages, const TWalkState& State, std::int64_t Offset) {
  const TPageCheck page = Pages.Check(Offset);
  if (page.Kind == pkNoPage || !State.CanTake(page.Header)) return std::nullopt;
  // Two damaged pages in a row end the stream before the first of them, because the page after it
  // is not real.
  if (page.Kind == pkDamagedPage && !DamagedPageBelongs(Pages, Offset, page.Header)) return std::nullopt;
  return page;
}

void TWalkDescription::Take(std::int64_t Offset, const TPageCheck& Page) const {
  Content.Take({Offset - Start, Page.Header, Page.Kind == pkRealPage,
                Page.Header.BeginsStream() ? &Page.FirstPacket : nullptr});
}

std::int64_t WalkOn(TPageSource& Pages, TWalkState& State, std::int64_t Offset, TYieldPacer& Pacer,
                    TWalkNotes* Notes, const TWalkDescription* Description) {
  std::int64_t end = Offset;
  while (!State.AllEnded()) {
    const std::optional<TPageCheck> page = PageTaken(Pages, State, end);
    if (!page) break;
    const ogg::TPageHeader& header = page->Header;
    // Take must stay left of the test for Notes: it updates the state, which has to happen even
    // when nothing is noted.
    if (State.Take(header) && Notes != nullptr) {
      Notes->Entries.push_back({end, header.SerialNumber, header.SequenceNumber, header.GranulePosition});
    }
    if (page->Kind == pkDamagedPage && Notes != nullptr) Notes->DamagedPages.push_back(end);
    if (Description != nullptr) Description->Take(end, *page);
    end += header.PageSize();
    // Asked after the step, so a stop still returns the end of the page just taken into the state.
    if (!Pacer.Advance(end)) break;
  }
  return end;
}

TWalkedStream WalkStream(TFileStream& Input, TPageChecker& Pages, TYieldPacer& Pacer, TWalkNotes* Notes,
                         TContentBuilder* Content) {
  TWalkedStream walked;
  const std::int64_t start = Input.Position();
  const TPageCheck first = Pages.Check(start);
  walked.End = start;
  if (first.Kind != pkRealPage) return walked;
  // The constructor of TWalkState drops what Take returns and WalkOn starts at the second page, so
  // a headless stream's first entry point is noted here, ahead of the others.
  if (Notes != nullptr && !first.Header.BeginsStream()) {
    Notes->Entries.push_back(
        {start, first.Header.SerialNumber, first.Header.SequenceNumber, first.Header.GranulePosition});
  }
  std::optional<TWalkDescription> description;
  if (Content != nullptr) {
    description.emplace(TWalkDescription{*Content, start});
    description->Take(start, first);
  }
  walked.State.emplace(first.Header);
  walked.End = WalkOn(Pages, *walked.State, start + first.Header.PageSize(), Pacer, Notes,
                      description ? &*description : nullptr);
  Input.Seek(walked.End, TSeekOrigin::soFromBeginning);
  return walked;
}

std::int64_t FindStreamEnd(TFileStream& Input, TPageChecker& Pages, TYieldPacer& Pacer) {
  return WalkStream(Input, Pages, Pacer).End;
}

}  // namespace quillfen
