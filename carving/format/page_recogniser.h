// The one recogniser of a page header: every reader of the engine that asks
// "does a page start here?" asks it, so that the capture pattern, the
// version and the extent are checked in one place, the same way everywhere.
//
// As libogg's ogg_sync_pageseek, it answers in three ways: not a page (and
// how far a caller may skip before a page could start), more bytes needed
// (how many in all), or a page (its header's fields and its length). It
// never reads the checksum's proof: whether the page's bytes are its own is
// the checksum's question (page_checksum.h).
#pragma once

#include <cstdint>
#include <cstring>

#include "carving/format/ogg_page.h"

namespace quillfen::ogg {

enum TRecognition {
  rcNotAPage,  // no capture pattern, or another stream structure version
  rcNeedMore,  // what is there may begin a page; Length bytes in all would tell
  rcPage,      // a page header with its segment table; Length is the page's size
};

// How much of the page the bytes must hold for a page to be recognised.
enum TPageExtent {
  peHeader,     // the header and its segment table
  peWholePage,  // the page's every byte
};

struct TRecognisedPage {
  TRecognition Kind = rcNotAPage;
  // Not a page: the bytes a caller may pass over, at least 1 (up to the
  // next "O" in the bytes, or all of them). More needed: the bytes from the
  // page's start that the next answer needs. A page: its size.
  std::int64_t Length = 0;
  TPageHeader Header;  // meaningful for a page only
};

// How far past a place that begins no page the next could begin: at the
// next "O" of the Count bytes, or past them all.
inline std::int64_t SkipToNextPattern(const std::uint8_t* Bytes, std::int64_t Count) {
  if (Count <= 1) return 1;
  const void* next = std::memchr(Bytes + 1, CapturePatternText[0], static_cast<std::size_t>(Count - 1));
  return next == nullptr ? Count : static_cast<const std::uint8_t*>(next) - Bytes;
}

// What the Count bytes at Bytes hold (Count may be below a header; none of
// Bytes past Count is read, except that where Count leaves room for the
// largest segment table the table is summed in fixed steps over that room).
// Sets Length as TRecognisedPage tells, and fills Header once the bytes hold
// the header and its segment table (also when the whole page is wanted and
// more is needed); leaves it alone before. Inline, filling the caller's
// header in place: the search asks at every candidate.
inline TRecognition RecognisePage(const std::uint8_t* Bytes, std::int64_t Count, TPageExtent Extent,
                                  TPageHeader& Header, std::int64_t& Length) {
  bool begins = true;
  if (Count > VersionOffset) {
    begins = StartsWithCapturePattern(Bytes) && Bytes[VersionOffset] == StreamStructureVersion;
  } else {
    for (std::int64_t i = 0; i < Count; ++i) begins &= Bytes[i] == static_cast<std::uint8_t>(CapturePatternText[i]);
  }
  if (!begins) {
    Length = SkipToNextPattern(Bytes, Count);
    return rcNotAPage;
  }
  if (Count < HeaderSize) {
    Length = HeaderSize;
    return rcNeedMore;
  }
  const int tableEnd = HeaderSize + Bytes[SegmentCountOffset];
  if (Count < tableEnd) {
    Length = tableEnd;
    return rcNeedMore;
  }
  Header = ReadPageHeader(Bytes, Count > HeaderSize + MaxSegmentCount ? trLargestTable : trTableOnly);
  Length = Header.PageSize();
  return Extent == peWholePage && Count < Length ? rcNeedMore : rcPage;
}

// The same as one answer.
inline TRecognisedPage RecognisePage(const std::uint8_t* Bytes, std::int64_t Count, TPageExtent Extent = peHeader) {
  TRecognisedPage answer;
  answer.Kind = RecognisePage(Bytes, Count, Extent, answer.Header, answer.Length);
  return answer;
}

}  // namespace quillfen::ogg
