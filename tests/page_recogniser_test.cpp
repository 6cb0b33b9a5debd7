/*
 * Checks how the recogniser classifies bytes that may begin an Ogg page, and which header fields
 * it reads. One well-formed page is cut, altered or joined to others, and each variant goes
 * through RecognisePage with the extent the caller wants: the header alone or the whole page. A
 * second test writes known values into a page and reads them back.
 */
#include "carving/format/page_recogniser.h"

#include <gtest/gtest.h>

#include "tests/support/ogg_builder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::Join;
using test::OggPage;

// A page of 27 + 3 + 600 bytes: segments 255, 255, 90.
Bytes Page() { return OggPage(0x02, {255, 255, 90}, 0x3C, 7); }

// Count must not exceed Data's size, or the end iterator runs past the buffer.
Bytes Prefix(const Bytes& Data, std::size_t Count) { return Bytes(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(Count)); }

// Data is taken by value, so the caller's page stays intact; the checksum is not renewed.
Bytes With(Bytes Data, std::size_t Offset, std::uint8_t Value) {
  Data[Offset] = Value;
  return Data;
}

struct RecogniserCase {
  const char* Name;
  Bytes Input;
  ogg::TPageExtent Extent;
  ogg::TRecognition Kind;
  // Its meaning follows Kind: the input size needed before asking again, the page's full size, or
  // the number of bytes that can be skipped.
  std::int64_t Length;
};

TEST(PageRecogniser, AnswersEachWayAsTheBytesTell) {
  const Bytes page = Page();
  const auto size = static_cast<std::int64_t>(page.size());
  // The page has 630 bytes. With 29 of them the header gives three segments, so 27 + 3 = 30 are
  // needed; with 30 the full size is known though no body byte is there. In "OgOgg" the next O is
  // at offset 2, hence 2.
  const std::vector<RecogniserCase> cases = {
      {"nothing yet", {}, ogg::peHeader, ogg::rcNeedMore, 27},
      {"a capture pattern's first bytes", Prefix(page, 3), ogg::peHeader, ogg::rcNeedMore, 27},
      {"a short header", Prefix(page, 26), ogg::peHeader, ogg::rcNeedMore, 27},
      {"a cut segment table", Prefix(page, 29), ogg::peHeader, ogg::rcNeedMore, 30},
      {"a header with its table", Prefix(page, 30), ogg::peHeader, ogg::rcPage, size},
      {"a page that runs past the end", Prefix(page, 400), ogg::peWholePage, ogg::rcNeedMore, size},
      {"a whole page", page, ogg::peWholePage, ogg::rcPage, size},
      {"a whole page and more", Join({page, page}), ogg::peWholePage, ogg::rcPage, size},
      // Not a page: a caller may pass over everything up to the next "O".
      {"another version, a page after", Join({With(Prefix(page, 26), 4, 1), page}), ogg::peHeader, ogg::rcNotAPage, 26},
      {"another version, before the table", Prefix(With(page, 4, 1), 5), ogg::peHeader, ogg::rcNotAPage, 5},
      {"a wrong pattern byte, another pattern after", Join({With(Prefix(page, 8), 2, 'x'), page}), ogg::peHeader,
       ogg::rcNotAPage, 8},
      {"a wrong first byte of a short input", test::FromText("Pgg"), ogg::peHeader, ogg::rcNotAPage, 3},
      {"a pattern cut short and wrong", test::FromText("OgX"), ogg::peHeader, ogg::rcNotAPage, 3},
      {"an O later in a short input", test::FromText("OgOgg"), ogg::peHeader, ogg::rcNotAPage, 2},
  };
  for (const RecogniserCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const ogg::TRecognisedPage seen =
        ogg::RecognisePage(c.Input.data(), static_cast<std::int64_t>(c.Input.size()), c.Extent);
    EXPECT_EQ(seen.Kind, c.Kind);
    EXPECT_EQ(seen.Length, c.Length);
  }
}

TEST(PageRecogniser, ReadsTheHeadersFields) {
  Bytes page = Page();
  // Replaces the 0x02 that Page() set, so the two flag checks below must come out opposite.
  page[5] = 0x04;
  // Bytes 6 to 13 become 1 to 8; read little-endian, the last is the highest, giving
  // 0x0807060504030201.
  for (int i = 0; i < 8; ++i) page[6 + i] = static_cast<std::uint8_t>(i + 1);
  page[18] = 9;
  // Has to follow the edits above, since the checksum covers those bytes.
  test::SetChecksum(page);
  const ogg::TRecognisedPage seen = ogg::RecognisePage(page.data(), static_cast<std::int64_t>(page.size()));
  ASSERT_EQ(seen.Kind, ogg::rcPage);
  EXPECT_TRUE(seen.Header.EndsStream());
  EXPECT_FALSE(seen.Header.BeginsStream());
  EXPECT_EQ(seen.Header.GranulePosition, 0x0807060504030201);
  EXPECT_EQ(seen.Header.SerialNumber, 7u);
  EXPECT_EQ(seen.Header.SequenceNumber, 9u);
  EXPECT_EQ(seen.Header.Checksum, test::PageChecksum(page));
  EXPECT_EQ(seen.Header.SegmentCount, 3);
  EXPECT_EQ(seen.Header.BodySize, 600);
}

}  // namespace
}  // namespace quillfen
