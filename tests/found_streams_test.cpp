/*
 * Appends stream records to a linked list, reads their starts back by following Next from
 * FoundHead, then frees them and checks that an emptied list can be filled again.
 */
#include "carving/search/found_streams.h"

#include <gtest/gtest.h>

#include <vector>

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

  list.AddFoundStream(0, 27);
  list.AddFoundStream(27, 40);
  list.AddFoundStream(100, 30);
  EXPECT_EQ(Starts(list), (std::vector<std::int64_t>{0, 27, 100}));
  EXPECT_EQ(list.FoundTail->Start, 100);
  EXPECT_EQ(list.FoundTail->Size, 30);
  EXPECT_EQ(list.FoundCount, 0) << "counting is the search's job";

  list.FreeFoundStreams();
  EXPECT_EQ(list.FoundHead, nullptr);
  EXPECT_EQ(list.FoundTail, nullptr);

  // A tail still pointing at a freed record would make this append write into freed memory.
  list.AddFoundStream(5, 27);
  EXPECT_EQ(list.FoundHead, list.FoundTail);
  EXPECT_EQ(Starts(list), (std::vector<std::int64_t>{5}));
}

// Freeing by recursion would take a stack frame for each of the two million records, enough to
// exhaust a stack of usual size.
TEST(FoundStreams, FreesMillionsOfRecordsWithoutRecursion) {
  TFoundStreamList list;
  for (int i = 0; i < 2'000'000; ++i) list.AddFoundStream(i * 27LL, 27);
  list.FreeFoundStreams();
  EXPECT_EQ(list.FoundHead, nullptr);
}

}  // namespace
}  // namespace quillfen
