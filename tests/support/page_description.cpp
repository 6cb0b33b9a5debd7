/*
 * Walks Data page by page from its first byte and hands each page to a TContentBuilder, stopping
 * at the first bytes that are no whole page.
 */
#include "tests/support/page_description.h"

#include <span>

namespace quillfen::test {

TStreamContent DescribePages(const Bytes& Data) {
  TContentBuilder content;
  std::size_t at = 0;
  while (Data.size() - at >= static_cast<std::size_t>(ogg::HeaderSize)) {
    const std::uint8_t* page = Data.data() + at;
    if (!ogg::StartsWithCapturePattern(page) || page[ogg::VersionOffset] != ogg::StreamStructureVersion) break;
    // The lacing table must lie within Data before the page's size can be worked out from it.
    if (Data.size() - at < static_cast<std::size_t>(ogg::HeaderSize + page[ogg::SegmentCountOffset])) break;
    const ogg::TPageHeader header = ogg::ReadPageHeader(page);
    const auto size = static_cast<std::size_t>(header.PageSize());
    if (Data.size() - at < size) break;
    const std::span<const std::uint8_t> bytes(page, size);
    const TFirstPacket first = FirstPacketOf(bytes, header);
    // A page with a wrong checksum is still taken, marked as such, and the walk goes on.
    content.Take({static_cast<std::int64_t>(at), header, PageChecksum(bytes) == header.Checksum,
                  header.BeginsStream() ? &first : nullptr});
    at += size;
  }
  content.End(static_cast<std::int64_t>(Data.size()));
  return content.Content();
}

}  // namespace quillfen::test
