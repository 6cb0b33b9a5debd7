// Real Ogg Vorbis files from the freedesktop sound theme, carved out of junk
// byte for byte.
#include <gtest/gtest.h>

#include <filesystem>

#include "run.h"
#include "support/ogg_builder.h"
#include "support/recording_progress.h"
#include "support/temp_folder.h"

namespace quillfen {
namespace {

using test::Bytes;

std::vector<Bytes> RealOggFiles() {
  std::vector<Bytes> files;
  for (const char* name : {"bell.oga", "complete.oga", "message.oga", "dialog-information.oga"}) {
    files.push_back(test::ReadFile(std::string(QUILLFEN_SOUNDS_DIR) + "/" + name));
  }
  return files;
}

TEST(RealOgg, EachFileIsCarvedOutOfJunkUnchanged) {
  const std::vector<Bytes> originals = RealOggFiles();
  Bytes input = test::Junk(1234);
  for (const Bytes& original : originals) input = test::Join({input, original, test::Junk(777)});
  test::TempFolder folder;
  test::WriteFile(folder / "image.bin", input);
  test::RecordingProgress progress;
  ASSERT_EQ(RunScan(folder / "image.bin", folder.Path(), progress), soDone);

  ASSERT_EQ(folder.Names(), (std::vector<std::string>{"1.ogg", "2.ogg", "3.ogg", "4.ogg", "image.bin"}));
  for (std::size_t i = 0; i < originals.size(); ++i) {
    EXPECT_EQ(test::ReadFile(folder / (std::to_string(i + 1) + ".ogg")), originals[i]) << "stream " << i + 1;
  }
}

}  // namespace
}  // namespace quillfen
