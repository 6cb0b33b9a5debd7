// The page checksum: its kernels against each other, against the plain
// bit-by-bit definition and against libogg, the format's own library; the
// shift and the running sums against summing the bytes directly.
#include "carving/format/page_checksum.h"

#include <gtest/gtest.h>

#include <random>

#include "carving/format/ogg_page.h"
#include "carving/search/running_checksums.h"
#include "tests/support/ogg_builder.h"

#if QUILLFEN_HAVE_LIBOGG
#include <ogg/ogg.h>
#endif

namespace quillfen {
namespace {

using test::Bytes;

Bytes RandomBytes(std::mt19937& Random, std::size_t Count) {
  Bytes bytes(Count);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(Random());
  return bytes;
}

// The checksum of Data with the plain definition, continued from the
// checksum of Prefix.
std::uint32_t BitByBit(const Bytes& Prefix, const Bytes& Data) {
  // PageChecksum zeroes bytes 22 to 25 of what it is given: pad so that
  // they fall before everything that counts.
  Bytes all(26, 0);
  all.insert(all.end(), Prefix.begin(), Prefix.end());
  all.insert(all.end(), Data.begin(), Data.end());
  return test::PageChecksum(all);
}

TEST(PageChecksum, KernelsAgreeWithTheDefinitionAtEveryLength) {
  std::mt19937 random(3533);
  // Every kernel this processor runs, and the one chosen for it.
  std::vector<TChecksumKernel> kernels = ChecksumKernels();
  kernels.push_back({"chosen", UpdateChecksum});
  for (std::size_t size = 0; size < 1200; size += 1 + size / 16) {
    const Bytes prefix = RandomBytes(random, random() % 9);
    const Bytes data = RandomBytes(random, size);
    const std::uint32_t expected = BitByBit(prefix, data);
    const std::uint32_t start = UpdateChecksumTable(0, prefix.data(), prefix.size());
    ASSERT_EQ(start, BitByBit({}, prefix));
    for (const TChecksumKernel& kernel : kernels) {
      ASSERT_EQ(kernel.Update(start, data.data(), data.size()), expected) << kernel.Name << ", size " << size;
    }
  }
  const Bytes large = RandomBytes(random, (1 << 20) + 13);
  const std::uint32_t table = UpdateChecksumTable(0x12345678, large.data(), large.size());
  for (const TChecksumKernel& kernel : kernels) {
    EXPECT_EQ(kernel.Update(0x12345678, large.data(), large.size()), table) << kernel.Name;
  }
}

// The short update, which reads all eight bytes whatever it counts, counts
// only the bytes it is asked for.
TEST(PageChecksum, ShortUpdateCountsOnlyTheBytesAskedFor) {
  std::mt19937 random(8);
  for (int round = 0; round < 64; ++round) {
    const Bytes bytes = RandomBytes(random, 8);
    const std::uint32_t start = random();
    for (std::size_t count = 0; count < 8; ++count) {
      ASSERT_EQ(UpdateChecksumBelow8(start, bytes.data(), count), UpdateChecksumTable(start, bytes.data(), count))
          << "count " << count;
    }
  }
}

// The segment table's sum, read with the largest table's room or without,
// at every segment count.
TEST(PageChecksum, SegmentTablesSumAlikeWithRoomOrWithout) {
  std::mt19937 random(255);
  const Bytes table = RandomBytes(random, ogg::MaxSegmentCount + 1);
  for (int count = 0; count <= ogg::MaxSegmentCount; ++count) {
    int plain = 0;
    for (int i = 0; i < count; ++i) plain += table[static_cast<std::size_t>(i)];
    ASSERT_EQ(ogg::SumOfBytes(table.data(), count), plain) << count;
    ASSERT_EQ(ogg::SumOfTableInRoom(table.data(), count), plain) << count;
  }
}

// Shifting by a factor found once, and shifting back, as the rejoining
// does, agree with shifting outright.
TEST(PageChecksum, ShiftingEqualsSummingZeros) {
  std::mt19937 random(17);
  for (const std::uint64_t zeros : {0ull, 1ull, 7ull, 64ull, 65535ull, 65536ull, 100000ull, (1ull << 20) + 3}) {
    const Bytes bytes(zeros, 0);
    EXPECT_EQ(ShiftChecksum(0xDEADBEEF, zeros), UpdateChecksumTable(0xDEADBEEF, bytes.data(), bytes.size()))
        << zeros;
    for (int i = 0; i < 8; ++i) {
      const std::uint32_t checksum = random();
      EXPECT_EQ(ShiftByFactor(checksum, ShiftFactor(zeros)), ShiftChecksum(checksum, zeros)) << zeros;
      EXPECT_EQ(ShiftChecksum(UnshiftChecksum(checksum, zeros), zeros), checksum) << zeros;
    }
  }
}

TEST(PageChecksum, RunningSumsGiveEveryRangesChecksum) {
  std::mt19937 random(1);
  const Bytes input = RandomBytes(random, 400000);
  TRunningChecksums sums;
  std::int64_t begin = 0;
  for (int i = 0; i < 2000; ++i) {
    // Mostly forward, now and then a long jump or a step back.
    const int move = static_cast<int>(random() % 10);
    begin += move == 0 ? 20000 : move == 1 ? -30 : static_cast<std::int64_t>(random() % 100);
    begin = std::clamp<std::int64_t>(begin, 0, 300000);
    const std::int64_t end = begin + static_cast<std::int64_t>(random() % 66000);
    const std::int64_t windowStart = begin - begin % TRunningChecksums::Stride;
    const std::uint32_t expected = UpdateChecksumTable(0, input.data() + begin, static_cast<std::size_t>(end - begin));
    // No more than the range: the last running value must not read past it.
    const auto held = std::span(input).subspan(static_cast<std::size_t>(windowStart),
                                               static_cast<std::size_t>(end - windowStart));
    ASSERT_EQ(sums.RangeChecksum(begin, end, held, windowStart), expected)
        << "[" << begin << ", " << end << ")";
  }
}

#if QUILLFEN_HAVE_LIBOGG
TEST(PageChecksum, PagesCarryTheChecksumLibOggGivesThem) {
  std::mt19937 random(7);
  for (int round = 0; round < 200; ++round) {
    std::vector<std::uint8_t> lacing(random() % 256);
    for (auto& value : lacing) value = static_cast<std::uint8_t>(random());
    Bytes page = test::OggPage(static_cast<std::uint8_t>(random() % 8), lacing, 0, random());
    for (std::size_t i = 27 + lacing.size(); i < page.size(); ++i) page[i] = static_cast<std::uint8_t>(random());
    for (int i = 6; i < 22; ++i) page[i] = static_cast<std::uint8_t>(random());
    test::SetChecksum(page);
    const std::uint32_t ours = ogg::ReadPageHeader(page.data()).Checksum;

    ogg_page theirs{};
    theirs.header = page.data();
    theirs.header_len = static_cast<long>(27 + lacing.size());
    theirs.body = page.data() + theirs.header_len;
    theirs.body_len = static_cast<long>(page.size()) - theirs.header_len;
    ogg_page_checksum_set(&theirs);
    ASSERT_EQ(ogg::ReadPageHeader(page.data()).Checksum, ours) << "round " << round;

    // And the engine's kernel gives the same over the page with its field zeroed.
    Bytes zeroed = page;
    std::fill(zeroed.begin() + 22, zeroed.begin() + 26, 0);
    ASSERT_EQ(UpdateChecksum(0, zeroed.data(), zeroed.size()), ours) << "round " << round;
  }
}
#endif

}  // namespace
}  // namespace quillfen
