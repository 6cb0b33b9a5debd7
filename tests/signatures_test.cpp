// The search's look for what may start a container: the cheap checks of the
// first bytes, and the kernels held against the scalar one.
#include "carving/search/signatures.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "carving/format/compressed_heads.h"
#include "tests/support/containers.h"
#include "tests/support/ogg_builder.h"

namespace quillfen {
namespace {

using test::Bytes;

// The first bytes of deflate data (zlib's own, less its header) and the
// answer the look at its first block gives.
TEST(Signatures, TheFirstDeflateBlockIsTakenByItsHeader) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate library to make a block";
  std::mt19937 random(3);
  Bytes letters(20000);
  for (std::uint8_t& letter : letters) letter = static_cast<std::uint8_t>('a' + random() % 26);
  const Bytes coded = test::Deflated(letters, test::TDeflateWrap::Raw);  // a block with its own codes
  const Bytes stored = {0x01, 0x05, 0x00, 0xFA, 0xFF, 'h', 'e', 'l', 'l', 'o'};
  struct TCase {
    const char* What;
    Bytes Data;
    bool AllowFixed;
    bool Fits;
  } cases[] = {
      {"its own codes", coded, false, true},
      {"stored, length and complement", stored, false, true},
      {"stored, a complement that is not", {0x01, 0x05, 0x00, 0xFB, 0xFF}, false, false},
      {"fixed codes, allowed", {0x03, 0x00}, true, true},
      {"fixed codes, no proof", {0x03, 0x00}, false, false},
      {"the reserved type", {0x07, 0x00}, false, false},
      {"too many length codes (HLIT 30)", {0x05 | 30 << 3, 0x00, 0x00, 0x00}, false, false},
      {"a code-length code that is not complete", {0x05, 0x00, 0x00, 0x00, 0x00}, false, false},
      {"cut short inside the header", {0x05}, false, true},
      {"cut short before the stored lengths", {0x01, 0x05}, false, true},
  };
  for (const TCase& c : cases) {
    EXPECT_EQ(compressed::MayStartDeflate(c.Data.data(), c.Data.data() + c.Data.size(), c.AllowFixed), c.Fits)
        << c.What;
  }
}

// Pieces a text is made of: signatures and their near misses.
std::vector<Bytes> Pieces() {
  const Bytes bell = test::OggStream(2, 7);
  return {
      test::FromText("OggS"), test::FromText("OggX"), test::FromText("Og"), test::FromText("PK\x03\x04"),
      test::FromText("PK\x03"), test::ZipEntry("a.ogg", bell, umDeflate), test::ZipEntry("b.ogg", bell, std::nullopt),
      test::Deflated(bell, test::TDeflateWrap::Gzip, "c.ogg"), test::Deflated(bell, test::TDeflateWrap::Zlib),
      {0x78, 0x9C, 0x03}, {0x78, 0x9D}, {0x68, 0x43, 0x05, 0x00}, {0x1F, 0x8B, 0x08, 0xE0},
      {0xFD, '7', 'z', 'X', 'Z', 0, 0, 1}, {0xFD, '7', 'z', 'X'}, test::FromText("BZh91AY&SY"),
      test::FromText("BZh0"), {0x28, 0xB5, 0x2F, 0xFD, 0x20}, {0x28, 0xB5, 0x2F, 0xFD, 0x28}, test::FromText("x"),
      {0x08}, {0x00}, {0xFF},
  };
}

// Every vector kernel must agree with the scalar one, wherever the
// signatures and their near misses fall against the vector's width.
TEST(Signatures, KernelsAgreeWithScalarEverywhere) {
  if (!test::Unpacks(umDeflate)) GTEST_SKIP() << "no deflate library to make the pieces";
  const std::vector<Bytes> pieces = Pieces();
  std::vector<TSignatureKernel> kernels = SignatureKernels();
  kernels.push_back({"chosen", FindSignature});
  std::mt19937 random(20270104);
  for (int round = 0; round < 5000; ++round) {
    Bytes text;
    const int count = static_cast<int>(random() % 12);
    for (int i = 0; i < count; ++i) {
      const Bytes& piece = pieces[random() % pieces.size()];
      text.insert(text.end(), piece.begin(), piece.end());
    }
    const std::uint8_t* begin = text.data();
    const std::uint8_t* end = begin + text.size();
    for (const std::uint8_t* from = begin; from <= end; from = FindSignatureScalar(from, end) + 1) {
      const std::uint8_t* expected = FindSignatureScalar(from, end);
      for (const TSignatureKernel& kernel : kernels) {
        ASSERT_EQ(kernel.Find(from, end) - begin, expected - begin) << kernel.Name << " in round " << round;
      }
      if (expected == end) break;
    }
  }
}

// Random bytes hold a zlib header every few thousand bytes; the look at the
// first block leaves few of them, and a decoder drops those.
TEST(Signatures, RandomBytesLeaveFewCandidates) {
  std::mt19937 random(17);
  Bytes bytes(std::size_t{16} << 20);
  for (std::uint8_t& byte : bytes) byte = static_cast<std::uint8_t>(random());
  int headers = 0;
  for (std::size_t i = 0; i + 1 < bytes.size(); ++i) headers += compressed::IsZlibHeader(bytes[i], bytes[i + 1]);
  int candidates = 0;
  const std::uint8_t* end = bytes.data() + bytes.size();
  for (const std::uint8_t* at = FindSignature(bytes.data(), end); at != end; at = FindSignature(at + 1, end)) {
    ++candidates;
  }
  EXPECT_GT(headers, 4000);
  EXPECT_LT(candidates, 32) << "of " << headers << " zlib headers";
}

}  // namespace
}  // namespace quillfen
