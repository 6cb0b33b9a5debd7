// Real Ogg files, from a sound theme, from the encoders of each codec, and a
// Theora video with Vorbis sound, carved out of junk byte for byte.
#include <gtest/gtest.h>

#include "carving/run.h"
#include "tests/support/ogg_builder.h"
#include "tests/support/recording_progress.h"
#include "tests/support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;

std::vector<std::string> RealOggFiles() {
  return {
      std::string(QUILLFEN_SOUNDS_DIR) + "/bell.oga",
      std::string(QUILLFEN_SOUNDS_DIR) + "/dialog-information.oga",
      std::string(QUILLFEN_SAMPLES_DIR) + "/vorbis.oga",
      std::string(QUILLFEN_SAMPLES_DIR) + "/opus.opus",
      std::string(QUILLFEN_SAMPLES_DIR) + "/flac.oga",
      std::string(QUILLFEN_SAMPLES_DIR) + "/speex.spx",
      // Its two logical streams end at different pages: it comes out whole.
      std::string(QUILLFEN_FIXTURES_DIR) + "/theora-vorbis.ogv",
  };
}

TEST(RealOgg, EachFileIsCarvedOutOfJunkUnchanged) {
  std::vector<Bytes> originals;
  for (const std::string& path : RealOggFiles()) originals.push_back(test::ReadFile(path));
  // Junk between the files, zeros after some, two files back to back.
  Bytes input = test::Junk(1234);
  for (std::size_t i = 0; i < originals.size(); ++i) {
    input = test::Join({input, originals[i], i % 3 == 1 ? Bytes() : i % 3 == 2 ? Bytes(4096, 0) : test::Junk(777)});
  }
  test::TempFolder folder;
  test::WriteFile(folder / "image.bin", input);
  test::RecordingProgress progress;
  ASSERT_EQ(RunScan(folder / "image.bin", folder.Path(), progress), soDone);

  ASSERT_EQ(progress.Streams.size(), originals.size());
  for (std::size_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(test::ReadFile(folder / (std::to_string(i + 1) + ".ogg")), originals[i]) << RealOggFiles()[i];
  }
}

}  // namespace
}  // namespace quillfen
