#include "carving/platform/hidden_name.h"

#include <cstdio>
#include <random>

#include "carving/platform/paths.h"
#include "carving/platform/system_errors.h"
#include "carving/platform/temporary_files.h"

namespace quillfen::platform {
namespace {

// Names tried before the creation gives up: each is random, so more than a
// few taken in a row means something other than chance holds them.
constexpr int HiddenNameAttempts = 100;

}  // namespace

std::string HiddenNameFor(const std::string& Folder, const std::string& Name) {
  // One generator per thread: outputs are made on several threads at once.
  thread_local std::minstd_rand salts(std::random_device{}());
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(salts()));
  return Folder + "." + Name + "." + suffix + ".part";
}

std::string HiddenNameBeside(const std::string& FileName) {
  const std::size_t start = FileNameStart(FileName);
  return HiddenNameFor(FileName.substr(0, start), FileName.substr(start));
}

int MakeHiddenFile(const std::string& FileName, std::string& Name,
                   const std::function<int(const std::string& Name)>& Make) {
  int error = NameTakenCode();
  for (int attempt = 0; attempt < HiddenNameAttempts && error == NameTakenCode(); ++attempt) {
    Name = HiddenNameBeside(FileName);
    error = MakeListed(Name, [&] { return Make(Name); });
  }
  if (error != 0) Name.clear();
  return error;
}

}  // namespace quillfen::platform
