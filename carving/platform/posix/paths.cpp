// Path queries on POSIX systems (Linux).
#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

#include "carving/platform/paths.h"

namespace quillfen::platform {

const char PathSeparator = '/';

bool IsPathSeparator(char Character) { return Character == '/'; }

// Without a slash the whole path is the name: "a/b.img" gives 2, "b.img" gives 0. A trailing slash
// gives the path's length, an empty name.
std::size_t FileNameStart(const std::string& Path) {
  const auto slash = Path.rfind('/');
  return slash == std::string::npos ? 0 : slash + 1;
}

// stat follows symbolic links, so a link counts as what it points to.
bool IsExistingFile(const std::string& Path) {
  struct stat info {};
  if (Path.empty() || stat(Path.c_str(), &info) != 0) return false;
  return S_ISREG(info.st_mode) || S_ISBLK(info.st_mode);
}

std::int64_t FileSize(const std::string& Path) {
  struct stat info {};
  if (Path.empty() || stat(Path.c_str(), &info) != 0) return -1;
  if (S_ISREG(info.st_mode)) return info.st_size;
  // Only block devices go on: stat holds no length for them, so the kernel is asked through an
  // open descriptor.
  if (!S_ISBLK(info.st_mode)) return -1;
  const int device = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
  if (device < 0) return -1;
  std::uint64_t size = 0;
  const bool told = ioctl(device, BLKGETSIZE64, &size) == 0;
  close(device);
  return told ? static_cast<std::int64_t>(size) : -1;
}

bool IsExistingFolder(const std::string& Path) {
  struct stat info {};
  return !Path.empty() && stat(Path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string ProgramFolder() {
  std::error_code error;
  std::string executable = std::filesystem::read_symlink("/proc/self/exe", error).string();
  const auto slash = executable.rfind('/');
  // Either result ends in a slash, so a file name can be appended directly.
  if (error || slash == std::string::npos) return "./";
  return executable.substr(0, slash + 1);
}

// Works on the text alone: "/a/link/../b" becomes "/a/b" even where link is a symbolic link, and
// nothing need exist there.
std::string FullPath(const std::string& Path) {
  std::error_code error;
  std::filesystem::path full = std::filesystem::absolute(Path, error);
  if (error) return Path;
  return full.lexically_normal().string();
}

}  // namespace quillfen::platform
