/*
 * Checks the linked list that records found streams and keeps their packed descriptions. Records
 * are appended at the tail and read from FoundHead through Next, so the order of adding is the
 * order seen. A description goes in with its record as a TContentBuilder and is asked back through
 * the list, by record. Releasing one also drops those of the records before it, while the records
 * themselves stay until FreeFoundStreams empties the list for reuse.
 */
#include "carving/search/found_streams.h"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/ogg_builder.h"
#include "tests/support/page_description.h"

namespace quillfen {
namespace {

std::vector<std::int64_t> Starts(const TFoundStreamList& List) {
  std::vector<std::int64_t> starts;
  for (const TFoundStream* record = List.FoundHead; record != nullptr; record = record->Next) {
    starts.push_back(record->Start);
  }
  return starts;
}

TEST(FoundStreams, AppendsInOrderAndFreesEverything) {
  TFoundStreamList list;
  list.FreeFoundStreams();  // an empty list frees nothing
  EXPECT_EQ(list.FoundHead, nullptr);

  // The second record starts at 27, just where the first ends (0 + 27), and the two must stay
  // separate records.
  list.AddFoundStream(0, 27);
  list.AddFoundStream(27, 40);
  list.AddFoundStream(100, 30);
  EXPECT_EQ(Starts(list), (std::vector<std::int64_t>{0, 27, 100}));
  EXPECT_EQ(list.FoundTail->Start, 100);
  EXPECT_EQ(list.FoundTail->Size, 30);
  EXPECT_EQ(list.FoundCount(), 3) << "the list counts what it holds";

  list.FreeFoundStreams();
  EXPECT_EQ(list.FoundHead, nullptr);
  EXPECT_EQ(list.FoundTail, nullptr);
  EXPECT_EQ(list.FoundCount(), 0);

  list.AddFoundStream(5, 27);
  EXPECT_EQ(list.FoundHead, list.FoundTail);
  EXPECT_EQ(Starts(list), (std::vector<std::int64_t>{5}));
}

// Freeing by one nested call for each record would go two million calls deep and could exhaust the
// stack.
TEST(FoundStreams, FreesMillionsOfRecordsWithoutRecursion) {
  TFoundStreamList list;
  for (int i = 0; i < 2'000'000; ++i) list.AddFoundStream(i * 27LL, 27);
  list.FreeFoundStreams();
  EXPECT_EQ(list.FoundHead, nullptr);
}

// Descriptions are kept packed: each comes back as it went in, with its
// record's pieces, until it is released with the records before it.
TEST(FoundStreams, KeepsEachDescriptionUntilItIsReleased) {
  const test::Bytes bell = test::ReadFile(QUILLFEN_SOUNDS_DIR "/bell.oga");
  test::Bytes damaged = bell;
  // One flipped bit keeps the length but breaks a page's checksum; the assertion on Damaged below
  // makes sure that the case is really there.
  damaged[3000] ^= 1;
  const test::Bytes video = test::ReadFile(QUILLFEN_FIXTURES_DIR "/theora-vorbis.ogv");
  const test::Bytes piece(bell.begin() + 4096, bell.end());  // cut in a page: no page at its start
  const test::Bytes junkAfter = test::Join({video, test::Junk(100)});
  const std::vector<test::Bytes> streams = {bell, damaged, video, piece, junkAfter, test::OggPage(0x04, {})};
  std::vector<TContentBuilder> contents;
  for (const test::Bytes& stream : streams) {
    contents.emplace_back(test::DescribePages(stream), static_cast<std::int64_t>(stream.size()));
  }
  ASSERT_FALSE(contents[1].Content().Damaged.empty());
  ASSERT_EQ(contents[2].Content().Streams.size(), 2u);

  TFoundStreamList list;
  std::int64_t start = 0;
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const auto size = static_cast<std::int64_t>(streams[i].size());
    if (i == 2) {
      // The two pieces add up to the stream's size: 1000 bytes, then size - 1000. The second ends
      // at start + size + 4000, which is still before the next stream's start at start + size +
      // 5000.
      list.AddRejoinedStream({{start, 1000, jrNone}, {start + 5000, size - 1000, jrChecksum}}, &contents[i]);
    } else {
      list.AddFoundStream(start, size, &contents[i]);
    }
    start += size + 5000;
  }
  list.AddFoundStream(start, 27);  // not described

  std::vector<const TFoundStream*> records;
  for (const TFoundStream* record = list.FoundHead; record != nullptr; record = record->Next) records.push_back(record);
  ASSERT_EQ(records.size(), streams.size() + 1);
  for (std::size_t i = 0; i < streams.size(); ++i) {
    const std::optional<TStreamContent> content = list.ContentOf(*records[i]);
    ASSERT_TRUE(content) << i;
    TStreamContent expected = contents[i].Content();
    // The builder saw only the stream's bytes, not where they lay, so the pieces are taken from
    // the list and the comparison covers the other fields.
    expected.Pieces = list.PiecesOf(*records[i]);
    EXPECT_EQ(*content, expected) << i;
  }
  EXPECT_FALSE(list.ContentOf(*records.back()));

  // Releasing record 1 takes record 0 with it, though 0 was never named; records 2 and 5 must
  // still unpack unchanged.
  list.ReleaseContent(*records[1]);
  EXPECT_FALSE(list.ContentOf(*records[0]));
  EXPECT_FALSE(list.ContentOf(*records[1]));
  EXPECT_FALSE(list.DescriptionOf(*records[1]));
  ASSERT_TRUE(list.DescriptionOf(*records[2]));
  EXPECT_EQ(list.DescriptionOf(*records[2])->Content(), contents[2].Content());
  EXPECT_EQ(list.ContentOf(*records[5])->Streams, contents[5].Content().Streams);
}

}  // namespace
}  // namespace quillfen
