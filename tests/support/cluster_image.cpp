/*
 * Makes repeatable test bytes: pseudo-random filler, Ogg files built page by page, and an image
 * over which such a file can be scattered. The constructor fills the image with Noise, Store
 * copies a file over it run by run, and Lose puts fresh Noise over a run, so Lose belongs after
 * the Store whose clusters it destroys.
 */
#include "tests/support/cluster_image.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>


namespace quillfen::test {
namespace {

void PutLittleEndian(Bytes& Data, std::size_t Offset, std::uint64_t Value, int Size) {
  for (int i = 0; i < Size; ++i) Data[Offset + i] = static_cast<std::uint8_t>(Value >> (8 * i));
}

}  // namespace

Bytes Noise(std::size_t Count, std::uint32_t Seed) {
  Bytes bytes(Count);
  std::uint64_t state = Seed * 0x9E3779B97F4A7C15ull + 1;
  for (std::size_t i = 0; i < Count; ++i) {
    state = state * 6364136223846793005ull + 1442695040888963407ull;
    bytes[i] = static_cast<std::uint8_t>(state >> 56);
    // Testing after each byte catches the pattern as its fourth byte lands. The lower-case s put
    // there is no part of OggS, so the change cannot form another.
    if (i >= 3 && std::memcmp(&bytes[i - 3], "OggS", 4) == 0) bytes[i] = 's';
  }
  return bytes;
}

Bytes OggFile(std::uint32_t Serial, const std::vector<Bytes>& Bodies) {
  Bytes file;
  for (std::size_t i = 0; i < Bodies.size(); ++i) {
    const Bytes& body = Bodies[i];
    // A body of 600 bytes gives 255, 255, 90 and one of 510 gives 255, 255, 0: the closing value
    // below 255 ends the packet. With at most 255 values, a body can have 65024 bytes.
    std::vector<std::uint8_t> lacing(body.size() / 255, 255);
    lacing.push_back(static_cast<std::uint8_t>(body.size() % 255));
    if (lacing.size() > 255) throw std::invalid_argument("a body too large for one page");
    const int flags = (i == 0 ? 0x02 : 0) | (i + 1 == Bodies.size() ? 0x04 : 0);
    Bytes page = OggPage(static_cast<std::uint8_t>(flags), lacing, 0, Serial);
    std::copy(body.begin(), body.end(), page.begin() + 27 + static_cast<std::ptrdiff_t>(lacing.size()));
    PutLittleEndian(page, 6, i * 1000, 8);
    PutLittleEndian(page, 18, i, 4);
    // The checksum covers the fields and body set above, so it comes last.
    SetChecksum(page);
    file.insert(file.end(), page.begin(), page.end());
  }
  return file;
}

Bytes OggFile(std::uint32_t Serial, const std::vector<int>& BodySizes, std::uint32_t Seed) {
  std::vector<Bytes> bodies;
  for (const int size : BodySizes) bodies.push_back(Noise(static_cast<std::size_t>(size), Seed++));
  return OggFile(Serial, bodies);
}

ClusterImage::ClusterImage(std::int64_t ClusterSize, std::int64_t Clusters, std::uint32_t Seed)
    : ClusterSize(ClusterSize), Image(Noise(static_cast<std::size_t>(ClusterSize * Clusters), Seed)) {}

void ClusterImage::Store(const Bytes& File, const std::vector<Fragment>& Fragments) {
  std::size_t from = 0;
  for (const Fragment& fragment : Fragments) {
    const auto at = static_cast<std::size_t>(fragment.At * ClusterSize);
    // The file's end cuts the copy short: with 10000 bytes in clusters of 4096, the third cluster
    // takes 1808.
    const std::size_t count = std::min(File.size() - from, static_cast<std::size_t>(fragment.Count * ClusterSize));
    if (at + count > Image.size()) throw std::invalid_argument("a fragment past the image's end");
    std::copy_n(File.begin() + static_cast<std::ptrdiff_t>(from), count, Image.begin() + static_cast<std::ptrdiff_t>(at));
    from += count;
  }
  if (from != File.size()) throw std::invalid_argument("fragments too small for the file");
}

void ClusterImage::Lose(const Fragment& Run, std::uint32_t Seed) {
  const Bytes noise = Noise(static_cast<std::size_t>(Run.Count * ClusterSize), Seed);
  if (Offset(Run.At + Run.Count) > static_cast<std::int64_t>(Image.size())) {
    throw std::invalid_argument("a run past the image's end");
  }
  std::copy(noise.begin(), noise.end(), Image.begin() + static_cast<std::ptrdiff_t>(Offset(Run.At)));
}

}  // namespace quillfen::test
