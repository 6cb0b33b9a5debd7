// Builds Ogg pages and inputs byte by byte for the tests. Every page carries
// a true checksum unless a test breaks it on purpose.
#pragma once

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

namespace quillfen::test {

using Bytes = std::vector<std::uint8_t>;

// One page: "OggS", version 0, Flags, a zero granule position, Serial, a zero
// sequence number, the segment table Lacing, a body of as many bytes as the
// lacing adds up to, filled with BodyByte, and its checksum.
Bytes OggPage(std::uint8_t Flags, const std::vector<std::uint8_t>& Lacing, std::uint8_t BodyByte = 0xAA,
              std::uint32_t Serial = 1);

// A logical stream of PageCount pages of 301 bytes each, numbered from 0,
// the first marked as first page, the last as last page. Its serial number
// is BodyByte, so that streams with different bodies are different logical
// streams.
Bytes OggStream(int PageCount, std::uint8_t BodyByte = 0xAA);

// Logical streams multiplexed as one: a first page for each serial, then
// DataPages pages of each in turn, the last of each marked last page; each
// serial's pages numbered from 0.
Bytes Multiplexed(const std::vector<std::uint32_t>& Serials, int DataPages);

// The page's checksum as RFC 3533 defines it, a byte at a time with the
// plainest table: over the whole page with the 4 checksum bytes taken as zero.
std::uint32_t PageChecksum(std::span<const std::uint8_t> Page);
// Writes Page's checksum into it, after a test has changed the page.
void SetChecksum(Bytes& Page);

// Bytes that hold no "OggS": Count bytes cycling through a filler text.
Bytes Junk(std::size_t Count);

Bytes Join(std::initializer_list<Bytes> Parts);
Bytes FromText(const std::string& Text);

// A UTF-8 path as std::filesystem takes it (Windows' narrow file functions
// would read it in another code page).
std::filesystem::path FsPath(const std::string& Path);

// The file's bytes (throws std::runtime_error when it cannot be read).
Bytes ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const Bytes& Data);

}  // namespace quillfen::test
