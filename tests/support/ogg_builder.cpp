/*
 * Makes Ogg pages and streams in memory, and moves test data between byte vectors and files.
 * OggPage lays out header, lacing table and body and sums the page last, since the checksum covers
 * all the other bytes. OggStream and Multiplexed patch a sequence number into such a page, which
 * makes its checksum stale, so they sum it again before appending it.
 */
#include "tests/support/ogg_builder.h"

#include <array>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <stdexcept>

namespace quillfen::test {
namespace {

// Low byte first, as Ogg stores its numbers. Data must already reach Offset + 4, for nothing here
// grows it.
void PutLittleEndian32(Bytes& Data, std::size_t Offset, std::uint32_t Value) {
  for (int i = 0; i < 4; ++i) Data[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

}  // namespace

namespace {

// What each byte value adds, worked out bit by bit from the generator.
std::array<std::uint32_t, 256> MakeByteTable() {
  std::array<std::uint32_t, 256> table{};
  for (std::uint32_t byte = 0; byte < 256; ++byte) {
    // The byte enters at the top because this CRC shifts left. For byte 1 the set bit reaches bit
    // 31 after seven shifts and the eighth drops it, which leaves table[1] = 0x04C11DB7.
    std::uint32_t value = byte << 24;
    for (int bit = 0; bit < 8; ++bit) value = (value << 1) ^ ((value & 0x80000000u) ? 0x04C11DB7u : 0);
    table[byte] = value;
  }
  return table;
}

}  // namespace

std::uint32_t PageChecksum(std::span<const std::uint8_t> Page) {
  static const std::array<std::uint32_t, 256> table = MakeByteTable();
  std::uint32_t checksum = 0;
  for (std::size_t i = 0; i < Page.size(); ++i) {
    // Bytes 22 to 25 are the checksum field. Taken as zero, they give the same sum whatever the
    // field holds, so a changed page can be summed again in place.
    const std::uint8_t byte = i >= 22 && i < 26 ? 0 : Page[i];
    checksum = (checksum << 8) ^ table[(checksum >> 24) ^ byte];
  }
  return checksum;
}

void SetChecksum(Bytes& Page) { PutLittleEndian32(Page, 22, PageChecksum(Page)); }

Bytes OggPage(std::uint8_t Flags, const std::vector<std::uint8_t>& Lacing, std::uint8_t BodyByte,
              std::uint32_t Serial) {
  Bytes page = {'O', 'g', 'g', 'S', 0, Flags};
  // GCC 12 at -O3 takes the move of these six bytes into the grown vector
  // for a read past their end: a false -Warray-bounds, or -Wstringop-overread
  // where that one is off.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overread"
#endif
  page.resize(27, 0);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  PutLittleEndian32(page, 14, Serial);
  // The count is a single byte, so Lacing may hold at most 255 entries.
  page[26] = static_cast<std::uint8_t>(Lacing.size());
  page.insert(page.end(), Lacing.begin(), Lacing.end());
  const int bodySize = std::accumulate(Lacing.begin(), Lacing.end(), 0);
  page.insert(page.end(), static_cast<std::size_t>(bodySize), BodyByte);
  SetChecksum(page);
  return page;
}

Bytes OggStream(int PageCount, std::uint8_t BodyByte) {
  Bytes stream;
  for (int page = 0; page < PageCount; ++page) {
    // A stream of one page carries both marks, 0x06.
    const int flags = (page == 0 ? 0x02 : 0) | (page == PageCount - 1 ? 0x04 : 0);
    // Lacing 255 carries the packet on and 17 ends it: one packet of 272 bytes, which with 27
    // header and 2 lacing bytes makes 301.
    Bytes bytes = OggPage(static_cast<std::uint8_t>(flags), {255, 17}, BodyByte, BodyByte);
    PutLittleEndian32(bytes, 18, static_cast<std::uint32_t>(page));
    SetChecksum(bytes);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
  }
  return stream;
}

Bytes Multiplexed(const std::vector<std::uint32_t>& Serials, int DataPages) {
  Bytes stream;
  auto add = [&](std::uint8_t Flags, std::uint32_t Serial, int Sequence) {
    Bytes page = OggPage(Flags, {40, 3}, static_cast<std::uint8_t>(Serial), Serial);
    PutLittleEndian32(page, 18, static_cast<std::uint32_t>(Sequence));
    SetChecksum(page);
    stream.insert(stream.end(), page.begin(), page.end());
  };
  for (const std::uint32_t serial : Serials) add(0x02, serial, 0);
  // Serials 5 and 9 with two data pages give 5, 9, 5, 9, 5, 9, numbered 0, 0, 1, 1, 2, 2. With
  // DataPages 0 no page is marked last.
  for (int page = 0; page < DataPages; ++page) {
    for (const std::uint32_t serial : Serials) add(page == DataPages - 1 ? 0x04 : 0x00, serial, page + 1);
  }
  return stream;
}

Bytes Junk(std::size_t Count) {
  static const std::string filler = "junk data without the capture pattern; ogg, OGG, Ogg, gS. ";
  Bytes bytes(Count);
  for (std::size_t i = 0; i < Count; ++i) bytes[i] = static_cast<std::uint8_t>(filler[i % filler.size()]);
  return bytes;
}

Bytes Join(std::initializer_list<Bytes> Parts) {
  Bytes joined;
  for (const Bytes& part : Parts) joined.insert(joined.end(), part.begin(), part.end());
  return joined;
}

Bytes FromText(const std::string& Text) { return Bytes(Text.begin(), Text.end()); }

std::filesystem::path FsPath(const std::string& Path) { return std::u8string(Path.begin(), Path.end()); }

Bytes ReadFile(const std::string& Path) {
  // Opened at its end so that tellg gives the size to allocate.
  std::ifstream in(FsPath(Path), std::ios::binary | std::ios::ate);
  if (!in) throw std::runtime_error("cannot read " + Path);
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  if (!in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()))) {
    throw std::runtime_error("cannot read " + Path);
  }
  return bytes;
}

void WriteFile(const std::string& Path, const Bytes& Data) {
  std::ofstream out(FsPath(Path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  // A failed open shows here too, as write does nothing on a failed stream.
  if (!out) throw std::runtime_error("cannot write " + Path);
}

}  // namespace quillfen::test
