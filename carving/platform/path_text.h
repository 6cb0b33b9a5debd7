// Paths between the engine's UTF-8 texts and std::filesystem, the same way
// on every system (a plain std::string would be taken in the system's code
// page on Windows).
#pragma once

#include <filesystem>
#include <string>

namespace quillfen {

inline std::filesystem::path PathFromText(const std::string& Text) {
  return std::filesystem::path(std::u8string(Text.begin(), Text.end()));
}

inline std::string TextFromPath(const std::filesystem::path& Path) {
  const std::u8string text = Path.u8string();
  return std::string(text.begin(), text.end());
}

}  // namespace quillfen
