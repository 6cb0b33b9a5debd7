#include "carving/reassembly/packet_starts.h"

#include <algorithm>

namespace quillfen {
namespace {

// Packet starts learnt before the bits alike are trusted: random bytes keep
// a bit alike over this many with a chance of one in 2^15.
constexpr int StartsNeeded = 16;
// Packet starts after which a stream has learnt enough.
constexpr int StartsEnough = 256;

}  // namespace

std::vector<TPacketStart> PacketStartsOf(const ogg::TPageHeader& Header, std::span<const std::uint8_t> Table) {
  std::vector<TPacketStart> starts;
  const auto segments = std::min<std::size_t>(Table.size(), static_cast<std::size_t>(Header.SegmentCount));
  std::int64_t at = Header.HeaderAndTableSize();
  // A page that goes on with a packet begun before begins none at its body's start.
  bool begins = (Header.Flags & ogg::ContinuedPacketFlag) == 0;
  std::int64_t packetStart = at;
  for (std::size_t i = 0; i < segments; ++i) {
    at += Table[i];
    if (Table[i] == ogg::MaxLacingValue) continue;
    if (begins && at > packetStart) starts.push_back({packetStart, at - packetStart});
    begins = true;
    packetStart = at;
  }
  // A packet that goes on on the next page.
  if (begins && at > packetStart) starts.push_back({packetStart, at - packetStart});
  return starts;
}

void TPacketStartBits::Learn(std::span<const std::uint8_t> Page, const ogg::TPageHeader& Header) {
  if (Header.GranulePosition <= 0 || std::ssize(Page) < Header.PageSize()) return;
  const std::span<const std::uint8_t> table = Page.subspan(ogg::HeaderSize, static_cast<std::size_t>(Header.SegmentCount));
  for (const TPacketStart& start : PacketStartsOf(Header, table)) {
    for (int i = 0; i < BytesKept && i < start.Held; ++i) {
      const std::uint8_t byte = Page[static_cast<std::size_t>(start.Offset + i)];
      All[i] &= byte;
      Any[i] |= byte;
      ++Counts[i];
    }
  }
}

bool TPacketStartBits::Tells() const {
  for (int i = 0; i < BytesKept; ++i) {
    if (Counts[i] >= StartsNeeded && static_cast<std::uint8_t>(All[i] | ~Any[i]) != 0) return true;
  }
  return false;
}

bool TPacketStartBits::Learnt() const { return Counts[0] >= StartsEnough; }

bool TPacketStartBits::MayBegin(const std::uint8_t* Bytes, std::int64_t Count) const {
  for (int i = 0; i < BytesKept && i < Count; ++i) {
    if (Counts[i] < StartsNeeded) continue;
    // The bits alike in every start: set in all, or clear in all.
    const auto alike = static_cast<std::uint8_t>(All[i] | ~Any[i]);
    if ((Bytes[i] & alike) != (All[i] & alike)) return false;
  }
  return true;
}

void TPacketModels::Learn(std::span<const std::uint8_t> Page, const ogg::TPageHeader& Header) {
  auto found = std::find_if(Models.begin(), Models.end(), [&](const auto& M) { return M.first == Header.SerialNumber; });
  if (found == Models.end()) {
    Models.emplace_back(Header.SerialNumber, TPacketStartBits{});
    found = std::prev(Models.end());
  }
  found->second.Learn(Page, Header);
}

const TPacketStartBits* TPacketModels::Of(std::uint32_t Serial) const {
  const auto found = std::find_if(Models.begin(), Models.end(), [&](const auto& M) { return M.first == Serial; });
  return found == Models.end() ? nullptr : &found->second;
}

bool TPacketModels::Learnt(std::uint32_t Serial) const {
  const TPacketStartBits* bits = Of(Serial);
  return bits != nullptr && bits->Learnt();
}

}  // namespace quillfen
