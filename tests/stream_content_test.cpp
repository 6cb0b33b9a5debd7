// What a stream holds, told from pages built byte by byte: the extension
// each mix of codecs gets, and Theora's frames from a granule position split
// by its KFGSHIFT. Real encoded files are described in the command line's
// tests.
#include "carving/format/stream_content.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/support/ogg_builder.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;

// A page of Serial whose body is Body, with Flags, GranulePosition and
// Sequence.
Bytes Page(std::uint8_t Flags, std::uint32_t Serial, const Bytes& Body, std::int64_t GranulePosition = 0,
           std::uint32_t Sequence = 0) {
  Bytes page = test::OggPage(Flags, {static_cast<std::uint8_t>(Body.size())}, 0, Serial);
  std::memcpy(page.data() + 6, &GranulePosition, 8);
  std::memcpy(page.data() + 18, &Sequence, 4);
  std::copy(Body.begin(), Body.end(), page.begin() + 28);
  test::SetChecksum(page);
  return page;
}

Bytes Packet(const std::string& Magic, std::size_t Size = 64) {
  Bytes packet(Size, 0);
  std::copy(Magic.begin(), Magic.end(), packet.begin());
  return packet;
}

// Theora's identification packet: version, frame rate FRN/FRD, KFGSHIFT.
Bytes TheoraHeader(std::uint8_t Revision, std::uint8_t FramesPerSecond, int Shift) {
  Bytes packet = Packet(std::string("\x80theora", 7));
  packet[7] = 3;
  packet[8] = 2;
  packet[9] = Revision;
  packet[25] = FramesPerSecond;  // FRN, big-endian
  packet[29] = 1;                // FRD
  packet[40] = static_cast<std::uint8_t>(Shift >> 3);
  packet[41] = static_cast<std::uint8_t>((Shift & 7) << 5);
  return packet;
}

// VP8's stream info header: "OVP80", type 1, version 1.0, then the frame
// rate FPSN/FPSD (big-endian) at offset 16.
Bytes Vp8Header(std::uint8_t FramesPerSecond) {
  Bytes packet = Packet(std::string("OVP80\x01\x01\x00", 8), 26);
  packet[19] = FramesPerSecond;  // FPSN
  packet[23] = 1;                // FPSD
  return packet;
}

// A stream of one first page for each packet, then one last page each.
Bytes Stream(const std::vector<Bytes>& Heads, std::int64_t LastGranule = 0) {
  Bytes stream;
  for (std::size_t i = 0; i < Heads.size(); ++i) stream = test::Join({stream, Page(0x02, 100 + i, Heads[i])});
  for (std::size_t i = 0; i < Heads.size(); ++i) stream = test::Join({stream, Page(0x04, 100 + i, {1}, LastGranule)});
  return stream;
}

TStreamContent Describe(const Bytes& Data) {
  test::TempFolder folder;
  test::WriteFile(folder / "stream.bin", Data);
  TFileStream input(folder / "stream.bin");
  return DescribeStream(input, 0, static_cast<std::int64_t>(Data.size()));
}

TEST(StreamContent, TheExtensionFollowsTheMixOfCodecs) {
  const Bytes opus = Packet("OpusHead");
  const Bytes speex = Packet("Speex   ");
  const Bytes vorbis = Packet(std::string("\x01vorbis", 7));
  const Bytes skeleton = Packet(std::string("fishead\0", 8));
  const Bytes other = Packet("BBCD\0\0\0\0");
  const struct {
    Bytes Data;
    const char* Extension;
  } cases[] = {
      {Stream({opus}), ".opus"},
      {Stream({skeleton, opus}), ".opus"},  // Skeleton does not count
      {Stream({opus, opus}), ".oga"},
      {Stream({speex}), ".spx"},
      {Stream({vorbis, speex}), ".oga"},
      {Stream({TheoraHeader(1, 25, 6), vorbis}), ".ogv"},
      {Stream({Vp8Header(30), opus}), ".ogv"},
      {Stream({opus, other}), ".ogx"},
      {Stream({skeleton}), ".ogx"},
      {Page(0x00, 7, {1, 2, 3}), ".ogg"},  // a piece whose first page is lost
  };
  for (const auto& c : cases) EXPECT_EQ(ContentExtension(Describe(c.Data)), std::string(c.Extension)) << c.Extension;
}

TEST(StreamContent, TheoraFramesAddTheKeyFrameAndTheFramesSinceIt) {
  // Key frame 3, then 5 more: the granule position (3 << 6) | 5.
  const std::int64_t granule = (3 << 6) | 5;
  const TStreamContent current = Describe(Stream({TheoraHeader(1, 25, 6)}, granule));
  ASSERT_EQ(current.Streams.size(), 1u);
  EXPECT_EQ(current.Streams[0].Frames(), 8);
  EXPECT_DOUBLE_EQ(*current.Streams[0].Duration(), 8 / 25.0);
  EXPECT_TRUE(current.Complete());
  // Before 3.2.1, the granule position counted frames from 0.
  EXPECT_EQ(Describe(Stream({TheoraHeader(0, 25, 6)}, granule)).Streams[0].Frames(), 9);
}

}  // namespace
}  // namespace quillfen

namespace quillfen {
namespace {

TEST(StreamContent, Vp8IsNamedAndCountsFramesInTheGranulesUpperHalf) {
  const TStreamContent content = Describe(Stream({Vp8Header(30)}, std::int64_t{45} << 32 | 0x2A));
  ASSERT_EQ(content.Streams.size(), 1u);
  EXPECT_EQ(CodecName(content.Streams[0].Header.Codec), std::string("vp8"));
  EXPECT_EQ(content.Streams[0].Frames(), 45);
  EXPECT_DOUBLE_EQ(*content.Streams[0].FrameRate(), 30.0);
  EXPECT_DOUBLE_EQ(*content.Streams[0].Duration(), 1.5);
}

TEST(StreamContent, EachLogicalStreamKeepsTheSequenceNumbersOfItsFirstAndLastPage) {
  // A piece whose first pages are lost: sequence numbers start where the piece does.
  const Bytes piece = test::Join({Page(0x00, 7, {1}, 0, 40), Page(0x00, 8, {1}, 0, 3), Page(0x00, 7, {1}, 0, 41),
                                  Page(0x04, 7, {1}, 0, 42)});
  const TStreamContent content = Describe(piece);
  ASSERT_EQ(content.Streams.size(), 2u);
  EXPECT_EQ(content.Streams[0].FirstSequence, 40u);
  EXPECT_EQ(content.Streams[0].LastSequence, 42u);
  EXPECT_EQ(content.Streams[1].FirstSequence, 3u);
  EXPECT_EQ(content.Streams[1].LastSequence, 3u);
  EXPECT_FALSE(content.Complete());
}

}  // namespace
}  // namespace quillfen

namespace quillfen {
namespace {

// Everything a description holds, as text, so that two compare at once.
std::string Rendered(const TStreamContent& Content) {
  std::string text;
  for (const TLogicalStream& s : Content.Streams) {
    const TCodecHeader& h = s.Header;
    text += std::to_string(s.Serial) + " " + CodecName(h.Codec) + " " + std::to_string(h.SampleRate) + " " +
            std::to_string(h.PreSkip) + " " + std::to_string(h.FrameRateNumerator) + "/" +
            std::to_string(h.FrameRateDenominator) + " " + std::to_string(h.GranuleShift) +
            (h.FramesCountFromZero ? " zero" : "") + " head" + std::string(s.Head.begin(), s.Head.begin() + s.HeadSize) +
            (s.Begun ? " begun" : "") + (s.Ended ? " ended" : "") + " " + std::to_string(s.LastGranule) + " " +
            std::to_string(s.FirstSequence) + "-" + std::to_string(s.LastSequence) + "\n";
  }
  return text;
}

// Bytes handed over one piece at a time, as they leave an input read once.
TStreamContent Collected(const Bytes& Data, std::size_t Piece) {
  TContentCollector collector;
  for (std::size_t at = 0; at < Data.size(); at += Piece) {
    collector.Take(std::span<const std::uint8_t>(Data).subspan(at, std::min(Piece, Data.size() - at)));
  }
  return collector.Finish();
}

TEST(StreamContent, BytesCollectedAsTheyPassAreDescribedAsWhereTheyLie) {
  const Bytes sounds = test::ReadFile(QUILLFEN_SOUNDS_DIR "/bell.oga");
  const struct {
    const char* What;
    Bytes Data;
  } cases[] = {
      {"codecs side by side", Stream({Packet(std::string("fishead\0", 8)), TheoraHeader(1, 25, 6),
                                       Packet(std::string("\x01vorbis", 7)), Packet("OpusHead", 19)},
                                      1234)},
      {"a piece without its head", test::Join({Page(0x00, 7, {1}, 0, 40), Page(0x04, 7, {1, 2}, 99, 41)})},
      {"a first packet longer than a page", test::Join({test::OggPage(0x02, {255, 255}, 0x41, 5),
                                                         test::OggPage(0x04, {9}, 0x41, 5)})},
      {"a real Vorbis file", sounds},
      {"a real Theora video with Vorbis sound", test::ReadFile(QUILLFEN_FIXTURES_DIR "/theora-vorbis.ogv")},
  };
  for (const auto& c : cases) {
    const std::string expected = Rendered(Describe(c.Data));
    ASSERT_NE(expected, "") << c.What;
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{300}, c.Data.size()}) {
      EXPECT_EQ(Rendered(Collected(c.Data, piece)), expected) << c.What << ", pieces of " << piece;
    }
  }
}

// A short stream is read whole to be described, a stream of pieces a page
// header at a time: both ways tell the same, also where the input ends
// before the stream does.
TEST(StreamContent, AStreamReadWholeIsDescribedAsOneReadAPageAtATime) {
  test::TempFolder folder;
  for (const char* file : {QUILLFEN_SOUNDS_DIR "/bell.oga", QUILLFEN_FIXTURES_DIR "/theora-vorbis.ogv"}) {
    const Bytes data = test::ReadFile(file);
    test::WriteFile(folder / "stream.bin", data);
    TFileStream input(folder / "stream.bin");
    const auto size = static_cast<std::int64_t>(data.size());
    for (const std::int64_t claimed : {size, size - 100, size + 1000}) {
      const std::string whole = Rendered(DescribeStream(input, 0, claimed));
      ASSERT_NE(whole, "") << file;
      const std::int64_t half = claimed / 2;
      const TStreamPieces pieces = {{0, half, jrNone}, {half, claimed - half, jrNone}};
      EXPECT_EQ(Rendered(DescribeStream(input, pieces)), whole) << file << ", " << claimed << " bytes";
    }
  }
}

}  // namespace
}  // namespace quillfen
