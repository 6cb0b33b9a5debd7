/*
 * Gives each test a folder of its own, named by a random salt, and deletes it with the object.
 * Paths are held as UTF-8 in std::string; they pass through std::u8string on the way to a
 * filesystem path, and Utf8 brings them back, so names outside ASCII keep their meaning on Windows
 * too.
 */
#include "tests/support/temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <random>
#include <stdexcept>

namespace quillfen::test {
namespace {

std::string Utf8(const std::filesystem::path& Path) {
  const std::u8string text = Path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace

TempFolder::TempFolder(const std::string& Parent) {
  // Static, so that successive folders draw on one sequence instead of reseeding.
  static std::mt19937 salts(std::random_device{}());
  const std::filesystem::path base =
      Parent.empty() ? std::filesystem::temp_directory_path() : std::filesystem::path(std::u8string(Parent.begin(), Parent.end()));
  for (int attempt = 0; attempt < 100; ++attempt) {
    const std::filesystem::path folder = base / ("quillfen-test-" + std::to_string(salts()));
    // False means the folder already exists, so another salt is tried; a missing parent throws
    // instead.
    if (std::filesystem::create_directory(folder)) {
      Folder = Utf8(folder);
      return;
    }
  }
  throw std::runtime_error("cannot make a temporary folder in " + Utf8(base));
}

TempFolder::~TempFolder() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(std::filesystem::path(std::u8string(Folder.begin(), Folder.end())), ignored);
}

std::string TempFolder::operator/(const std::string& Name) const {
  std::string path = Folder + PathSeparator + Name;
  // Starts after Folder, so only the separator and Name are rewritten.
  std::replace(path.begin() + static_cast<std::ptrdiff_t>(Folder.size()), path.end(), '/', PathSeparator);
  return path;
}

std::vector<std::string> TempFolder::Names() const { return NamesIn(Folder); }

std::vector<std::string> NamesIn(const std::string& Folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(std::u8string(Folder.begin(), Folder.end())))
    names.push_back(Utf8(entry.path().filename()));
  // Directory iteration has no specified order.
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace quillfen::test
