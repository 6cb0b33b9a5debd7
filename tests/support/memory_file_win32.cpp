// MemoryFile on Windows, which has no anonymous files with a path: a
// temporary file, written and closed (the engine opens its input without
// sharing), and deleted when the object goes.
#include <atomic>
#include <filesystem>
#include <random>
#include <string>

#include "tests/support/memory_file.h"

namespace quillfen::test {
namespace {

std::filesystem::path TemporaryFileName() {
  static std::atomic<unsigned> counter{0};
  static const unsigned salt = std::random_device{}();
  return std::filesystem::temp_directory_path() /
         ("quillfen-input-" + std::to_string(salt) + "-" + std::to_string(counter++) + ".bin");
}

std::string Utf8(const std::filesystem::path& Path) {
  const std::u8string text = Path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

MemoryFile::MemoryFile(const Bytes& Data) : FilePath(Utf8(TemporaryFileName())) { Hold(Data); }

void MemoryFile::Hold(const Bytes& Data) { WriteFile(FilePath, Data); }

MemoryFile::~MemoryFile() {
  std::error_code ignored;
  std::filesystem::remove(std::u8string(FilePath.begin(), FilePath.end()), ignored);
}

std::string MemoryFile::Path() const { return FilePath; }

}  // namespace quillfen::test
