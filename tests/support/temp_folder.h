// A fresh folder under the system's temporary folder, removed with its
// contents when the object goes.
#pragma once

#include <string>
#include <vector>

namespace quillfen::test {

class TempFolder {
 public:
  // Parent is where the folder is made; empty for the system's temporary folder.
  explicit TempFolder(const std::string& Parent = "");
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  // The folder's path (UTF-8), without a final separator.
  const std::string& Path() const { return Folder; }
  // Path, the platform's path separator, and Name.
  std::string operator/(const std::string& Name) const;
  // The names in the folder, sorted.
  std::vector<std::string> Names() const;

 private:
  std::string Folder;
};

}  // namespace quillfen::test
