// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
#pragma once

#include <string>
#include <vector>

namespace quillfen::test {

// The separator of the system's paths, as the engine writes it.
#ifdef _WIN32
inline constexpr char PathSeparator = '\\';
#else
inline constexpr char PathSeparator = '/';
#endif

class TempFolder {
 public:
  // Parent is where the folder is made; empty for the system's temporary folder.
  explicit TempFolder(const std::string& Parent = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path (UTF-8), without a final separator.
  const std::string& Path() const { return Folder; }
  // Path, the platform's path separator, and Name, in which "/" stands for
  // that separator too: Folder / "out/1.ogg".
  std::string operator/(const std::string& Name) const;
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string Folder;
};

// The names in Folder (UTF-8), sorted.
std::vector<std::string> NamesIn(const std::string& Folder);

}  // namespace quillfen::test
