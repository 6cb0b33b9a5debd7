// Images of real file systems made by their own tools (see
// fixtures/make_fs_images.sh), holding real Ogg files in fragments: FAT32
// whose files grew together, and ext4 whose block groups split files and
// which leaves blocks of zeros unstored. Every file comes out exact, and no
// stream holds a byte from outside the file it comes from.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/cluster_image.h"
#include "tests/support/engine_search.h"
#include "tests/support/ogg_builder.h"

namespace quillfen {
namespace {

using test::Bytes;
using test::CarvedStream;

const std::string Images = QUILLFEN_FS_IMAGES_DIR;

std::vector<Bytes> StoredFiles() {
  std::vector<Bytes> files;
  std::ifstream list(Images + "/files.txt");
  for (std::string path; std::getline(list, path);) {
    if (!path.empty()) files.push_back(test::ReadFile(path));
  }
  return files;
}

// How many of Files come out of Carved exact.
int ExactFiles(const std::vector<Bytes>& Files, const std::vector<CarvedStream>& Carved) {
  return static_cast<int>(std::count_if(Files.begin(), Files.end(), [&](const Bytes& File) {
    return std::any_of(Carved.begin(), Carved.end(), [&](const CarvedStream& S) { return S.Data == File; });
  }));
}

class FileSystemImages : public ::testing::TestWithParam<const char*> {};

TEST_P(FileSystemImages, EveryFragmentedFileComesOutExact) {
  const std::vector<Bytes> files = StoredFiles();
  if (files.empty()) GTEST_SKIP() << "no images: mkfs.vfat, mtools or mke2fs was missing when the tests were built";
  const Bytes image = test::ReadFile(Images + "/" + GetParam());

  const std::vector<CarvedStream> plain = test::Carve(image, false);
  const std::vector<CarvedStream> rejoined = test::Carve(image);
  std::printf("[ figures  ] %s: %d of %zu files exact in %zu streams without rejoining, %d in %zu with\n", GetParam(),
              ExactFiles(files, plain), files.size(), plain.size(), ExactFiles(files, rejoined), rejoined.size());
  // The images hold fragmented files: without rejoining some come out in pieces.
  EXPECT_LT(ExactFiles(files, plain), static_cast<int>(files.size()));

  for (std::size_t i = 0; i < files.size(); ++i) {
    EXPECT_TRUE(std::any_of(rejoined.begin(), rejoined.end(),
                            [&](const CarvedStream& S) { return S.Data == files[i]; }))
        << "file " << i << " of " << files[i].size() << " bytes";
  }
  for (const CarvedStream& stream : rejoined) {
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [&](const Bytes& File) {
                              return std::search(File.begin(), File.end(), stream.Data.begin(), stream.Data.end()) !=
                                     File.end();
                            }))
        << "a stream of " << stream.Data.size() << " bytes from " << stream.Pieces.front().Start;
  }
}

INSTANTIATE_TEST_SUITE_P(, FileSystemImages, ::testing::Values("fat32.img", "ext4.img"),
                         [](const ::testing::TestParamInfo<const char*>& Info) {
                           return std::string(Info.param).substr(0, std::string(Info.param).find('.'));
                         });

}  // namespace
}  // namespace quillfen
