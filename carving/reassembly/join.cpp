#include "carving/reassembly/join.h"

#include <algorithm>

namespace quillfen {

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

bool GoesOn(const TWalkState& State, const ogg::TPageHeader& Page) {
  if (!State.CanTake(Page)) return false;
  const TSerialState* held = State.Find(Page.SerialNumber);
  return held == nullptr || Page.SequenceNumber == held->LastSequence + 1;
}

}  // namespace quillfen
