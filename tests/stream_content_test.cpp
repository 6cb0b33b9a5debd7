// What a stream holds, told from pages built byte by byte and from real
// encoded files: the extension each mix of codecs gets, Theora's frames from
// a granule position split by its KFGSHIFT, the damage a stream's pages show,
// and that the description the search's walk builds, also one put together
// from the descriptions of its parts, is that of the stream's pages taken
// one by one.
#include "carving/format/stream_content.h"

#include <gtest/gtest.h>

#include <cstring>

#include "carving/run.h"
#include "carving/search/search.h"
#include "tests/support/memory_file.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/page_description.h"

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
  for (std::size_t i = 0; i < Heads.size(); ++i) {
    stream = test::Join({stream, Page(0x04, 100 + i, {1}, LastGranule, 1)});
  }
  return stream;
}

// The description of the stream that starts Data, as the search's walk
// builds it.
TStreamContent Describe(const Bytes& Data) {
  const test::MemoryFile file(Data);
  TFileStream input(file.Path());
  TFoundStreamList found;
  TSilentProgress progress;
  SearchStreams(input, found, progress, nullptr, {}, nullptr, std::nullopt, true);
  if (found.FoundHead == nullptr) {
    ADD_FAILURE() << "no stream found";
    return {};
  }
  TStreamContent content = *found.ContentOf(*found.FoundHead);
  content.Pieces.clear();
  return content;
}

// Everything a description holds, as text, so that a difference shows.
std::string Rendered(const TStreamContent& Content) {
  std::string text;
  for (const TLogicalStream& s : Content.Streams) {
    const TCodecHeader& h = s.Header;
    text += std::to_string(s.Serial) + " " + CodecName(h.Codec) + " " + std::to_string(h.SampleRate) + " " +
            std::to_string(h.PreSkip) + " " + std::to_string(h.FrameRateNumerator) + "/" +
            std::to_string(h.FrameRateDenominator) + " " + std::to_string(h.GranuleShift) +
            (h.FramesCountFromZero ? " zero" : "") + " head" +
            std::string(s.Head.begin(), s.Head.begin() + static_cast<std::ptrdiff_t>(s.HeadSize)) +
            (s.Begun ? " begun" : "") + (s.Ended ? " ended" : "") + " " + std::to_string(s.LastGranule) + " pages " +
            std::to_string(s.FirstSequence) + "-" + std::to_string(s.LastSequence) + " at " +
            std::to_string(s.FirstPageAt) + "-" + std::to_string(s.LastPageEnd) + "\n";
  }
  for (const TDamagedSpan& d : Content.Damaged) {
    text += "damage " + std::to_string(d.Kind) + " serial " + std::to_string(d.Serial) + " pages " +
            std::to_string(d.FirstSequence) + "-" + std::to_string(d.LastSequence) + " bytes " +
            std::to_string(d.Start) + "-" + std::to_string(d.End) + "\n";
  }
  return text;
}

// The damaged spans alone, as text.
std::string RenderedDamage(const std::vector<TDamagedSpan>& Damaged) {
  TStreamContent content;
  content.Damaged = Damaged;
  return Rendered(content);
}

// Where each page of Data begins, and where the last one ends.
std::vector<std::size_t> PageStarts(const Bytes& Data) {
  std::vector<std::size_t> starts;
  std::size_t at = 0;
  while (at + ogg::HeaderSize <= Data.size() && ogg::StartsWithCapturePattern(Data.data() + at)) {
    starts.push_back(at);
    at += static_cast<std::size_t>(ogg::ReadPageHeader(Data.data() + at).PageSize());
  }
  starts.push_back(at);
  return starts;
}

Bytes WithoutBytes(const Bytes& Data, std::size_t From, std::size_t To) {
  Bytes cut(Data.begin(), Data.begin() + static_cast<std::ptrdiff_t>(From));
  cut.insert(cut.end(), Data.begin() + static_cast<std::ptrdiff_t>(To), Data.end());
  return cut;
}

Bytes WithFlippedByte(Bytes Data, std::size_t At) {
  Data[At] ^= 0x5A;
  return Data;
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
  EXPECT_TRUE(content.Damaged.empty());
  EXPECT_FALSE(content.Complete());
}

// A real file whose pages are known: 20 pages of one logical stream.
struct AlarmClock {
  Bytes Data = test::ReadFile(QUILLFEN_SOUNDS_DIR "/alarm-clock-elapsed.oga");
  std::vector<std::size_t> Starts = PageStarts(Data);
  std::uint32_t Serial = ogg::ReadLittleEndian32(Data.data() + ogg::SerialNumberOffset);

  std::int64_t At(std::size_t Page) const { return static_cast<std::int64_t>(Starts[Page]); }
};

// Each kind of damage, with the pages and bytes it concerns.
TEST(StreamContent, DamageIsToldWithItsPagesAndItsBytes) {
  const AlarmClock file;
  ASSERT_EQ(file.Starts.size(), 21u);
  const std::uint32_t serial = file.Serial;
  const auto pageBody = [&](std::size_t Page) { return file.Starts[Page] + 200; };
  const struct {
    const char* What;
    Bytes Data;
    std::vector<TDamagedSpan> Expected;
  } cases[] = {
      {"untouched", file.Data, {}},
      {"a flipped byte in a page's body", WithFlippedByte(file.Data, pageBody(9)),
       {{dkChecksum, serial, 9, 9, file.At(9), file.At(10)}}},
      {"a flipped byte in a page's header", WithFlippedByte(file.Data, file.Starts[5] + ogg::GranulePositionOffset),
       {{dkChecksum, serial, 5, 5, file.At(5), file.At(6)}}},
      {"a page left out", WithoutBytes(file.Data, file.Starts[10], file.Starts[11]),
       {{dkMissingPages, serial, 9, 11, file.At(10), file.At(10)}}},
      {"three pages left out, a page damaged after them",
       WithFlippedByte(WithoutBytes(file.Data, file.Starts[4], file.Starts[7]), file.Starts[8] - file.Starts[7] +
                                                                                    file.Starts[4] + 100),
       {{dkMissingPages, serial, 3, 7, file.At(4), file.At(4)},
        {dkChecksum, serial, 8, 8, file.At(4) + file.At(8) - file.At(7), file.At(4) + file.At(9) - file.At(7)}}},
  };
  for (const auto& c : cases) {
    const TStreamContent content = Describe(c.Data);
    EXPECT_EQ(RenderedDamage(content.Damaged), RenderedDamage(c.Expected)) << c.What;
    ASSERT_EQ(content.Streams.size(), 1u) << c.What;
    EXPECT_EQ(content.Streams[0].LastSequence, 19u) << c.What;
    EXPECT_EQ(content.Complete(), c.Expected.empty()) << c.What;
  }
}

// Damage the walk never takes, told by the builder alike: two damaged pages
// in a row are one span; bytes that are no page between two pages, or after
// the last, are put down to the page before them.
TEST(StreamContent, TheBuilderJoinsDamagedPagesInARowAndTellsBytesThatAreNoPage) {
  const AlarmClock file;
  const std::uint32_t serial = file.Serial;
  const Bytes twoDamaged = WithFlippedByte(WithFlippedByte(file.Data, file.Starts[12] + 100), file.Starts[13] + 100);
  EXPECT_EQ(RenderedDamage(test::DescribePages(twoDamaged).Damaged),
            RenderedDamage({{dkChecksum, serial, 12, 13, file.At(12), file.At(14)}}));

  TContentBuilder builder;
  const auto take = [&](std::size_t Page, std::int64_t At) {
    builder.Take({At, ogg::ReadPageHeader(file.Data.data() + file.Starts[Page]), true, nullptr});
  };
  take(0, 0);
  take(1, file.At(1) + 100);  // 100 bytes that are no page before it
  take(2, file.At(2) + 100);
  builder.End(file.At(3) + 150);
  EXPECT_EQ(RenderedDamage(builder.Content().Damaged),
            RenderedDamage({{dkNotPages, serial, 0, 0, file.At(1), file.At(1) + 100},
                           {dkNotPages, serial, 2, 2, file.At(3) + 100, file.At(3) + 150}}));
  EXPECT_EQ(builder.Size(), file.At(3) + 150);
}

// The cases the description of a walked stream is held against the
// stream's pages one by one with.
std::vector<std::pair<std::string, Bytes>> WalkedCases() {
  const AlarmClock file;
  return {
      {"codecs side by side", Stream({Packet(std::string("fishead\0", 8)), TheoraHeader(1, 25, 6),
                                      Packet(std::string("\x01vorbis", 7)), Packet("OpusHead", 19)},
                                     1234)},
      {"a piece without its head", test::Join({Page(0x00, 7, {1}, 0, 40), Page(0x04, 7, {1, 2}, 99, 41)})},
      {"a first packet longer than a page",
       test::Join({test::OggPage(0x02, {255, 255}, 0x41, 5), test::OggPage(0x04, {9}, 0x41, 5)})},
      {"a real Vorbis file", file.Data},
      {"a real Theora video with Vorbis sound", test::ReadFile(QUILLFEN_FIXTURES_DIR "/theora-vorbis.ogv")},
      {"a real FLAC file", test::ReadFile(QUILLFEN_SAMPLES_DIR "/flac.oga")},
      {"a damaged page", WithFlippedByte(file.Data, file.Starts[3] + 500)},
      {"a page left out", WithoutBytes(file.Data, file.Starts[15], file.Starts[16])},
  };
}

TEST(StreamContent, TheWalksDescriptionIsThatOfTheStreamsPagesOneByOne) {
  for (const auto& [what, data] : WalkedCases()) {
    const TStreamContent expected = test::DescribePages(data);
    ASSERT_FALSE(expected.Streams.empty()) << what;
    EXPECT_EQ(Rendered(Describe(data)), Rendered(expected)) << what;
    EXPECT_EQ(Describe(data), expected) << what;
  }
}

// The rejoining describes a stream it puts together from the descriptions
// of its parts: at every page boundary, two parts appended tell what the
// whole tells, the damage across the boundary too.
TEST(StreamContent, PartsDescribedAndAppendedTellWhatTheWholeTells) {
  const AlarmClock file;
  std::vector<std::pair<std::string, Bytes>> cases = WalkedCases();
  cases.emplace_back("two damaged pages in a row",
                     WithFlippedByte(WithFlippedByte(file.Data, file.Starts[6] + 100), file.Starts[7] + 100));
  cases.emplace_back("bytes that are no page at the end", test::Join({file.Data, test::Junk(300)}));
  for (const auto& [what, data] : cases) {
    const TStreamContent whole = test::DescribePages(data);
    const std::vector<std::size_t> starts = PageStarts(data);
    for (std::size_t split = 1; split < starts.size(); ++split) {
      const auto at = static_cast<std::ptrdiff_t>(starts[split]);
      const Bytes head(data.begin(), data.begin() + at);
      const Bytes rest(data.begin() + at, data.end());
      TContentBuilder joined(test::DescribePages(head), at);
      joined.Append(at, TContentBuilder(test::DescribePages(rest), static_cast<std::int64_t>(rest.size())));
      EXPECT_EQ(Rendered(joined.Content()), Rendered(whole)) << what << ", split at page " << split;
      EXPECT_EQ(joined.Size(), static_cast<std::int64_t>(data.size())) << what << ", split at page " << split;
    }
  }
}

}  // namespace
}  // namespace quillfen
