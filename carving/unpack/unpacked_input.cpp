#include "carving/unpack/unpacked_input.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "carving/core/errors.h"
#include "carving/format/ogg_page.h"

namespace quillfen {
namespace {

// The compressed bytes taken from Source at a time: little enough that the
// search of Source, which goes on once the unpacking ends, finds the bytes
// it goes on from still held in an input read once.
constexpr std::size_t ViewSize = std::size_t{256} << 10;
// How far back from the compressed bytes taken last the search of a damaged
// container's bytes goes again: damage is met within some tens of KiB of
// where it lies, and this is well within what the window of an input read
// once holds behind them.
constexpr std::int64_t MostGoBack = std::int64_t{128} << 10;
// How many calls in a row a decoder may make without taking or giving a
// byte before it is taken to be stuck.
constexpr int MostIdleSteps = 4;
// Enough of the bytes after a member to tell whether another begins there.
constexpr std::size_t MemberHeadSize = 64;

}  // namespace

TUnpackedInput::TUnpackedInput(TFileStream& Source, std::int64_t Start, const TContainerReader& Reader,
                               const TContainerHead& Head, TUnpackBudget& Budget, std::uint64_t MostMemory)
    : Source(Source),
      Start(Start),
      DataStart(Start + Head.DataOffset),
      Reader(Reader),
      Decoder(Reader.MakeDecoder(Head, MostMemory)),
      Budget(Budget),
      At(DataStart) {
  if (!Decoder) End = ueDamaged;
}

bool TUnpackedInput::Worth() {
  while (FirstHeld < First.size()) {
    const std::int64_t got = Unpack(First.data() + FirstHeld, First.size() - FirstHeld);
    if (got == 0) break;
    FirstHeld += static_cast<std::size_t>(got);
  }
  if (FirstHeld == 0) return false;
  if (End != ueDamaged && End != ueTooLarge) return true;
  const std::string_view bytes(reinterpret_cast<const char*>(First.data()), FirstHeld);
  return bytes.find(ogg::CapturePatternText) != std::string_view::npos;
}

std::int64_t TUnpackedInput::Read(void* Buffer, std::size_t Count, int) {
  if (FirstRead < FirstHeld) {
    const std::size_t given = std::min(Count, FirstHeld - FirstRead);
    std::memcpy(Buffer, First.data() + FirstRead, given);
    FirstRead += given;
    return static_cast<std::int64_t>(given);
  }
  return Unpack(Buffer, Count);
}

std::int64_t TUnpackedInput::Unpack(void* Buffer, std::size_t Count) {
  while (End == ueGoing) {
    if (Budget.Left <= 0) {
      End = ueLimit;
      break;
    }
    std::span<const std::uint8_t> in;
    try {
      in = Source.View(At, ViewSize);
    } catch (const TMappedBytesUnread&) {
      throw TSourceBytesUnread();
    }
    if (in.empty()) {
      End = ueCut;
      break;
    }
    in = in.first(std::min(in.size(), ViewSize));
    const auto room = static_cast<std::size_t>(std::min<std::int64_t>(Budget.Left, static_cast<std::int64_t>(Count)));
    const TDecodeStep step = Decoder->Decode(in, {static_cast<std::uint8_t*>(Buffer), room});
    At += static_cast<std::int64_t>(step.Taken);
    Given += static_cast<std::int64_t>(step.Given);
    Budget.Left -= static_cast<std::int64_t>(step.Given);
    if (step.State == dsEnded && !TakeNextMember()) End = ueWhole;
    if (step.State == dsDamaged) End = ueDamaged;
    if (step.State == dsTooLarge) End = ueTooLarge;
    // A decoder may stop without taking or giving a byte (zlib right after
    // a block's header held in its bits); one that does so again and again
    // cannot go on with what there is.
    Idle = step.Taken == 0 && step.Given == 0 ? Idle + 1 : 0;
    if (step.State == dsGoing && Idle >= MostIdleSteps) End = in.size() < ViewSize ? ueCut : ueDamaged;
    if (step.Given > 0) return static_cast<std::int64_t>(step.Given);
  }
  return 0;
}

bool TUnpackedInput::TakeNextMember() {
  std::span<const std::uint8_t> next;
  try {
    next = Source.View(At, MemberHeadSize);
  } catch (const TMappedBytesUnread&) {
    throw TSourceBytesUnread();
  }
  if (!Reader.GoesOn(next)) return false;
  Decoder->Restart();
  return true;
}

std::int64_t TUnpackedInput::GoOnAt() const {
  if (Given == 0) return Start + 1;
  switch (End) {
    case ueWhole:
    case ueCut:
    case ueLimit:
      return At;
    case ueDamaged:
      return Decoder->AfterDamage().AgainFromStart ? std::max(Start + 1, At - MostGoBack) : At;
    case ueGoing:
    case ueTooLarge:
      break;
  }
  return Start + 1;
}

std::vector<std::pair<std::int64_t, std::int64_t>> TUnpackedInput::PassOver() const {
  if (Given == 0 || End != ueDamaged) return {};
  const std::int64_t from = GoOnAt();
  std::vector<std::pair<std::int64_t, std::int64_t>> ranges;
  for (const auto& range : Decoder->AfterDamage().AsIs) {
    if (DataStart + range.second <= from) continue;
    ranges.emplace_back(std::max(from, DataStart + range.first), DataStart + range.second);
  }
  return ranges;
}

}  // namespace quillfen
