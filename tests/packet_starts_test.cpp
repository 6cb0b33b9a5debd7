// Where a page's packets begin, and what a stream's packet starts teach: a
// start that differs in the bits every proven start showed alike is told
// apart; a stream whose packets share no bits tells nothing apart.
#include "carving/reassembly/packet_starts.h"

#include <gtest/gtest.h>

#include "tests/support/cluster_image.h"
#include "tests/support/ogg_builder.h"

namespace quillfen {
namespace {

using test::Bytes;

TEST(PacketStarts, PacketsBeginWhereTheLacingEndsThem) {
  struct Case {
    const char* What;
    std::uint8_t Flags;
    std::vector<std::uint8_t> Lacing;
    std::vector<TPacketStart> Expected;  // offsets after the 27-byte header and the table
  };
  const std::vector<Case> cases = {
      {"three packets", 0, {10, 255, 5, 7}, {{0, 10}, {10, 260}, {270, 7}}},
      {"a packet begun before begins none", ogg::ContinuedPacketFlag, {10, 4}, {{10, 4}}},
      {"an empty packet begins none", 0, {3, 0, 4}, {{0, 3}, {3, 4}}},
      {"a packet going on on the next page", 0, {2, 255}, {{0, 2}, {2, 255}}},
  };
  for (const Case& c : cases) {
    const Bytes page = test::OggPage(c.Flags, c.Lacing);
    const ogg::TPageHeader header = ogg::ReadPageHeader(page.data());
    std::vector<TPacketStart> expected = c.Expected;
    for (TPacketStart& start : expected) start.Offset += header.HeaderAndTableSize();
    const std::vector<TPacketStart> starts = PacketStartsOf(header, {page.data() + ogg::HeaderSize, c.Lacing.size()});
    ASSERT_EQ(starts.size(), expected.size()) << c.What;
    for (std::size_t i = 0; i < starts.size(); ++i) {
      EXPECT_EQ(starts[i].Offset, expected[i].Offset) << c.What << ", packet " << i;
      EXPECT_EQ(starts[i].Held, expected[i].Held) << c.What << ", packet " << i;
    }
  }
}

// A stream of Count data pages (after a header page) with one packet each,
// each packet's first byte with Mask's bits cleared.
Bytes StreamOf(int Count, std::uint8_t Mask) {
  std::vector<Bytes> bodies;
  for (int i = 0; i <= Count; ++i) {
    Bytes body = test::Noise(40, static_cast<std::uint32_t>(i + 3));
    body[0] = static_cast<std::uint8_t>(body[0] & ~Mask);
    bodies.push_back(body);
  }
  return test::OggFile(5, bodies);
}

TPacketModels Learnt(const Bytes& Stream) {
  TPacketModels models;
  for (std::size_t at = 0; at < Stream.size();) {
    const ogg::TPageHeader header = ogg::ReadPageHeader(Stream.data() + at);
    models.Learn({Stream.data() + at, static_cast<std::size_t>(header.PageSize())}, header);
    at += static_cast<std::size_t>(header.PageSize());
  }
  return models;
}

TEST(PacketStarts, BitsAlikeInEveryStartTellAStartApart) {
  const std::uint8_t zeroTop[] = {0x12, 0x34};
  const std::uint8_t setTop[] = {0x92, 0x34};
  const TPacketModels alike = Learnt(StreamOf(40, 0x80));
  ASSERT_NE(alike.Of(5), nullptr);
  EXPECT_EQ(alike.Of(6), nullptr);
  EXPECT_TRUE(alike.Of(5)->Tells());
  EXPECT_TRUE(alike.Of(5)->MayBegin(zeroTop, 2));
  EXPECT_FALSE(alike.Of(5)->MayBegin(setTop, 2));
  // Too few starts to trust the bits alike.
  const TPacketModels few = Learnt(StreamOf(8, 0x80));
  EXPECT_FALSE(few.Of(5)->Tells());
  EXPECT_TRUE(few.Of(5)->MayBegin(setTop, 2));
  // Packets that share no bits.
  const TPacketModels random = Learnt(StreamOf(40, 0));
  EXPECT_FALSE(random.Of(5)->Tells());
  EXPECT_TRUE(random.Of(5)->MayBegin(setTop, 2));
}

}  // namespace
}  // namespace quillfen
