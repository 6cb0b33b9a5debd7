#include "support/ogg_builder.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <numeric>
#include <stdexcept>

namespace quillfen::test {

Bytes OggPage(std::uint8_t Flags, const std::vector<std::uint8_t>& Lacing, std::uint8_t BodyByte) {
  Bytes page = {'O', 'g', 'g', 'S', 0, Flags};
  page.resize(26, 0);
  page.push_back(static_cast<std::uint8_t>(Lacing.size()));
  page.insert(page.end(), Lacing.begin(), Lacing.end());
  const int bodySize = std::accumulate(Lacing.begin(), Lacing.end(), 0);
  page.insert(page.end(), static_cast<std::size_t>(bodySize), BodyByte);
  return page;
}

Bytes OggStream(int PageCount, std::uint8_t BodyByte) {
  Bytes stream;
  for (int page = 0; page < PageCount; ++page) {
    const int flags = (page == 0 ? 0x02 : 0) | (page == PageCount - 1 ? 0x04 : 0);
    const Bytes bytes = OggPage(static_cast<std::uint8_t>(flags), {255, 17}, BodyByte);
    stream.insert(stream.end(), bytes.begin(), bytes.end());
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

namespace {

// Path is UTF-8, which Windows' narrow file functions do not take.
std::filesystem::path FilePath(const std::string& Path) { return std::u8string(Path.begin(), Path.end()); }

}  // namespace

Bytes ReadFile(const std::string& Path) {
  std::ifstream in(FilePath(Path), std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + Path);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteFile(const std::string& Path, const Bytes& Data) {
  std::ofstream out(FilePath(Path), std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(Data.data()), static_cast<std::streamsize>(Data.size()));
  if (!out) throw std::runtime_error("cannot write " + Path);
}

}  // namespace quillfen::test
