// Builds Ogg pages and inputs byte by byte for the tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace quillfen::test {

using Bytes = std::vector<std::uint8_t>;

// One page: "OggS", version 0, Flags, zeroed granule/serial/sequence/CRC,
// the segment table Lacing, and a body of as many bytes as the lacing adds
// up to, filled with BodyByte.
Bytes OggPage(std::uint8_t Flags, const std::vector<std::uint8_t>& Lacing, std::uint8_t BodyByte = 0xAA);

// A well-formed stream of PageCount pages, the last marked end of stream.
Bytes OggStream(int PageCount, std::uint8_t BodyByte = 0xAA);

// Bytes that hold no "OggS": Count bytes cycling through a filler text.
Bytes Junk(std::size_t Count);

Bytes Join(std::initializer_list<Bytes> Parts);
Bytes FromText(const std::string& Text);

// The file's bytes (throws std::runtime_error when it cannot be read).
Bytes ReadFile(const std::string& Path);
void WriteFile(const std::string& Path, const Bytes& Data);

}  // namespace quillfen::test
