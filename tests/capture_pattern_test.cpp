#include "carving/search/capture_pattern.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace quillfen {
namespace {

// Every kernel this processor runs, and the one chosen for it.
std::vector<TPatternKernel> Kernels() {
  std::vector<TPatternKernel> kernels = PatternKernels();
  kernels.push_back({"chosen", FindCapturePattern});
  return kernels;
}

std::ptrdiff_t Offset(TPatternFinder Find, const std::string& Text) {
  const auto* begin = reinterpret_cast<const std::uint8_t*>(Text.data());
  return Find(begin, begin + Text.size()) - begin;
}

// Every vector kernel must agree with the scalar one, wherever the pattern
// and its near misses fall relative to the vector width.
TEST(CapturePattern, KernelsAgreeWithScalarEverywhere) {
  // Near misses of each byte the vectors compare or leave to the check after.
  const std::vector<std::string> pieces = {"OggS", "Ogg", "OgS", "OOggS", "OgxS", "OxgS", "gS", "S", "O", "x"};
  std::mt19937 random(20261215);
  for (int round = 0; round < 20000; ++round) {
    std::string text;
    const int pieceCount = static_cast<int>(random() % 40);
    for (int i = 0; i < pieceCount; ++i) text += pieces[random() % pieces.size()];
    const std::ptrdiff_t expected = Offset(FindCapturePatternScalar, text);
    for (const TPatternKernel& kernel : Kernels()) {
      ASSERT_EQ(Offset(kernel.Find, text), expected) << kernel.Name << " on \"" << text << "\"";
    }
  }
}

TEST(CapturePattern, FindsThePatternAtEveryOffsetAndNotPastTheEnd) {
  for (std::size_t offset = 0; offset < 100; ++offset) {
    std::string text(offset, 'g');
    text += "OggS";
    for (const TPatternKernel& kernel : Kernels()) {
      EXPECT_EQ(Offset(kernel.Find, text), static_cast<std::ptrdiff_t>(offset)) << kernel.Name;
      // Cut off by one byte, the pattern is not there.
      EXPECT_EQ(Offset(kernel.Find, text.substr(0, text.size() - 1)), static_cast<std::ptrdiff_t>(text.size() - 1))
          << kernel.Name;
    }
  }
}

}  // namespace
}  // namespace quillfen
