/*
 * Reads pages of one input at any offset and repeats the search's walk over pages already checked.
 * TPageReader::Check sums a page's bytes itself, while the walk reads headers only and takes each
 * page's verdict from the list of damaged pages. WalkCheckedPages puts the bound around that
 * source and hands both to WalkOn. Header refills one shared buffer that CheckedPage takes a first
 * packet from, so no other header may be read between the two calls.
 */
#include "carving/reassembly/page_reader.h"

#include <algorithm>

#include "carving/core/errors.h"
#include "carving/format/page_recogniser.h"
#include "carving/reassembly/page_rebuild.h"
#include "carving/core/yield_pacer.h"

namespace quillfen {
namespace {

// The pages of found streams as the search checked them: each header the
// recogniser reads is a real page, unless the walk is to end before it.
class TCheckedPages final : public TPageSource {
 public:
  TCheckedPages(TPageReader& Reader, const TWalkState& State, const TCheckedWalk& How)
      : Reader(Reader), State(State), How(How) {}

  TPageCheck Check(std::int64_t Offset) override {
    const std::optional<ogg::TPageHeader> header = Reader.Header(Offset);
    if (!header) return {};
    const TPageCheck page = CheckedPage(Reader, Offset, *header, How.DamagedPages);
    // Asked only after CheckedPage has used the header buffer, since a callback that reads headers
    // through the same reader would refill it. The empty result reads as no page, which is what
    // ends the walk here.
    if (How.EndsBefore && State.CanTake(*header) && How.EndsBefore(State, Offset, *header)) return {};
    return page;
  }

 private:
  TPageReader& Reader;
  const TWalkState& State;  // the walk's own, as it goes
  const TCheckedWalk& How;
};

}  // namespace

std::span<const std::uint8_t> TPageReader::Read(std::int64_t Offset, std::int64_t Count,
                                                std::vector<std::uint8_t>& Buffer) {
  const std::int64_t from = std::clamp<std::int64_t>(Offset, 0, Size());
  // Both ends are clamped: of 100 bytes, offset 90 with count 20 gives [90, 100), and offset 120
  // gives an empty span.
  const std::int64_t to = std::clamp<std::int64_t>(Offset + Count, from, Size());
  Buffer.resize(static_cast<std::size_t>(to - from));
  // The range already lies within the input, so a short read is a failure and not the input's end.
  if (Input.ReadAt(from, Buffer.data(), Buffer.size()) < Buffer.size()) throw EReadError();
  return Buffer;
}

std::span<const std::uint8_t> TPageReader::ReadBefore(std::int64_t End, std::int64_t Count,
                                                      std::vector<std::uint8_t>& Buffer) {
  const std::int64_t from = std::max<std::int64_t>(0, End - Count);
  return Read(from, End - from, Buffer);
}

std::optional<ogg::TPageHeader> TPageReader::Header(std::int64_t Offset) {
  // Read would clamp a negative offset to 0 and return the header found there as if it stood at
  // Offset.
  if (Offset < 0) return std::nullopt;
  const std::span<const std::uint8_t> bytes = Read(Offset, LongestHeader, HeaderBuffer);
  const ogg::TRecognisedPage seen = ogg::RecognisePage(bytes.data(), std::ssize(bytes));
  if (seen.Kind != ogg::rcPage) return std::nullopt;
  return seen.Header;
}

std::optional<ogg::TPageHeader> TPageReader::CutPageAt(std::int64_t Offset, std::vector<std::uint8_t>& Buffer) {
  const std::optional<ogg::TPageHeader> header = Header(Offset);
  if (!header) return std::nullopt;
  const std::span<const std::uint8_t> page = Read(Offset, header->PageSize(), Buffer);
  // The size is compared first: a page the input's end cuts reads short and counts as cut without
  // being summed.
  if (std::ssize(page) == header->PageSize() && ChecksumOfPage(page) == header->Checksum) return std::nullopt;
  return header;
}

TPageCheck TPageReader::Check(std::int64_t Offset) {
  TPageCheck check;
  const std::optional<ogg::TPageHeader> header = Header(Offset);
  // Unlike CutPageAt, a page reaching past the input's end is no page here.
  if (!header || Offset + header->PageSize() > Size()) return check;
  check.Header = *header;
  const std::span<const std::uint8_t> page = Read(Offset, header->PageSize(), PageBuffer);
  check.Kind = ChecksumOfPage(page) == header->Checksum ? pkRealPage : pkDamagedPage;
  if (header->BeginsStream()) check.FirstPacket = FirstPacketOf(page, *header);
  return check;
}

TPageCheck CheckedPage(const TPageReader& Reader, std::int64_t At, const ogg::TPageHeader& Header,
                       const std::vector<std::int64_t>* DamagedPages) {
  TPageCheck page;
  const bool damaged = DamagedPages != nullptr && std::binary_search(DamagedPages->begin(), DamagedPages->end(), At);
  page.Kind = damaged ? pkDamagedPage : pkRealPage;
  page.Header = Header;
  if (Header.BeginsStream()) page.FirstPacket = FirstPacketOf(Reader.HeaderBytes(), Header);
  return page;
}

TPageCheck TBoundedPages::Check(std::int64_t Offset) {
  const TPageCheck check = Inner.Check(Offset);
  // A page may end exactly at End: with End 1000, a page at 900 passes with 100 bytes and not with
  // 101.
  if (check.Kind != pkNoPage && Offset + check.Header.PageSize() > End) return {};
  return check;
}

std::int64_t WalkCheckedPages(TPageReader& Reader, TWalkState& State, std::int64_t From, std::int64_t End,
                              const TCheckedWalk& How) {
  // Holds the same State that WalkOn advances, so CanTake judges each header by the pages taken so
  // far.
  TCheckedPages checked(Reader, State, How);
  TBoundedPages pages(checked, End);
  TSilentProgress quiet;
  TYieldPacer pacer(quiet, 0);
  TWalkNotes notes;
  const std::int64_t end = WalkOn(pages, State, From, pacer, How.Entries != nullptr ? &notes : nullptr, How.Description);
  // Appended, so entries of earlier walks into the same vector stay.
  if (How.Entries != nullptr) How.Entries->insert(How.Entries->end(), notes.Entries.begin(), notes.Entries.end());
  return end;
}

}  // namespace quillfen
