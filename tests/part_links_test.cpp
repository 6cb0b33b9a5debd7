// Which earlier output a later part of a file names: the nearest before it
// that ends cut and leaves each of its logical streams open at a lower page
// sequence number, never one of another serial, a copy that reaches past
// its first page, or a whole file.
#include "carving/reassembly/part_links.h"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

#include "tests/support/cluster_image.h"
#include "tests/support/page_description.h"

namespace quillfen {
namespace {

// Pages First up to Last (their bytes whole) of a file of twelve pages of
// 931 bytes with the serial Serial.
test::Bytes Pages(std::uint32_t Serial, int First, int Last) {
  const test::Bytes file = test::OggFile(Serial, std::vector<int>(12, 900), Serial);
  return test::Bytes(file.begin() + First * 931, file.begin() + (Last + 1) * 931);
}

TEST(PartLinks, EachLaterPartNamesTheNearestEarlierPartThatFits) {
  const struct {
    std::uint32_t Serial;
    int First;
    int Last;
    std::int32_t Continues;  // the index of the part it continues, 0 for none
    std::vector<TPagesLost> Lost;
  } parts[] = {
      {1, 0, 2, 0, {}},
      {1, 0, 9, 0, {}},                // a copy cut later
      {2, 0, 2, 0, {}},                // another file, nearer
      {1, 7, 11, 1, {{1, 3, 6}}},      // past the copy, which reaches page 9
      {1, 10, 11, 2, {{1, 10, 9}}},    // the copy; the part before it ends whole
      {3, 5, 11, 0, {}},               // no part of its file before it
  };
  std::vector<TContentBuilder> contents;
  for (const auto& part : parts) {
    const test::Bytes bytes = Pages(part.Serial, part.First, part.Last);
    contents.emplace_back(test::DescribePages(bytes), static_cast<std::int64_t>(bytes.size()));
  }
  TFoundStreamList found;
  for (std::size_t i = 0; i < contents.size(); ++i) {
    found.AddFoundStream(static_cast<std::int64_t>(i) * 20000, contents[i].Size(), &contents[i]);
  }
  LinkParts(found);
  std::size_t i = 0;
  for (const TFoundStream* record = found.FoundHead; record != nullptr; record = record->Next, ++i) {
    SCOPED_TRACE(i);
    const std::optional<TStreamContent> content = found.ContentOf(*record);
    ASSERT_TRUE(content);
    EXPECT_EQ(found.IsContinued(static_cast<std::int32_t>(i) + 1), i == 0 || i == 1);
    if (parts[i].Continues == 0) {
      EXPECT_FALSE(content->Continues);
      continue;
    }
    ASSERT_TRUE(content->Continues);
    EXPECT_EQ(content->Continues->Index, parts[i].Continues);
    EXPECT_EQ(content->Continues->Lost, parts[i].Lost);
  }
  EXPECT_EQ(i, std::size(parts));
}

}  // namespace
}  // namespace quillfen
