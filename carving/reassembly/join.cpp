/*
 * Tests whether a page, whole or cut short, can follow the logical streams a walk holds.
 * NextPageFits relies on GoesOn once the header is complete, and otherwise compares the fields one
 * by one as far as the bytes reach.
 */
#include "carving/reassembly/join.h"

#include <algorithm>

#include "carving/format/page_recogniser.h"

namespace quillfen {

std::vector<std::uint64_t> NextPages(const TWalkState& State) {
  std::vector<std::uint64_t> keys;
  for (const TSerialState& serial : State.Serials()) {
    // A stream of serial 7 whose last page is 41 yields the key of (7, 42).
    if (!serial.Ended) keys.push_back(PageKey(serial.Serial, serial.LastSequence + 1));
  }
  return keys;
}

bool Contains(const std::vector<std::uint64_t>& Keys, std::uint64_t Key) {
  return std::find(Keys.begin(), Keys.end(), Key) != Keys.end();
}

bool GoesOn(const TWalkState& State, const ogg::TPageHeader& Page) {
  if (!State.CanTake(Page)) return false;
  const TSerialState* held = State.Find(Page.SerialNumber);
  // For a serial not held there is no number to compare, so CanTake alone decides.
  return held == nullptr || Page.SequenceNumber == held->LastSequence + 1;
}

bool NextPageFits(const TWalkState& State, const std::uint8_t* Page, std::int64_t Count) {
  ogg::TPageHeader header;
  std::int64_t length = 0;
  const ogg::TRecognition seen = ogg::RecognisePage(Page, Count, ogg::peHeader, header, length);
  if (seen == ogg::rcNotAPage || Count < ogg::CapturePatternSize) return false;
  if (seen == ogg::rcPage) {
    if (!GoesOn(State, header)) return false;
    const TSerialState* held = State.Find(header.SerialNumber);
    // A granule position of -1 means that no packet ends on the page, so it gives no order to
    // check.
    return held == nullptr || held->LastGranule == -1 || header.GranulePosition == -1 ||
           header.GranulePosition >= held->LastGranule;
  }
  // A header cut short: its serial and number as far as they are there.
  if (Count > ogg::FlagsOffset && (Page[ogg::FlagsOffset] & ogg::BeginningOfStreamFlag) != 0) return false;
  if (Count < ogg::SerialNumberOffset + 4) return true;
  const TSerialState* serial = State.Find(ogg::ReadLittleEndian32(Page + ogg::SerialNumberOffset));
  // An unknown serial passes only while State is headless, as the cut header shows no beginning
  // flag; an ended stream takes no more pages.
  if (serial == nullptr ? !State.Headless() : serial->Ended) return false;
  return serial == nullptr || Count < ogg::SequenceNumberOffset + 4 ||
         ogg::ReadLittleEndian32(Page + ogg::SequenceNumberOffset) == serial->LastSequence + 1;
}


}  // namespace quillfen
