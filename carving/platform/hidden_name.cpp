#include "carving/platform/hidden_name.h"

#include <cstdio>
#include <random>

namespace quillfen {

std::string HiddenNameFor(const std::string& Folder, const std::string& Name) {
  // One generator per thread: outputs are made on two threads at once.
  thread_local std::minstd_rand salts(std::random_device{}());
  char suffix[16];
  std::snprintf(suffix, sizeof suffix, "%08x", static_cast<unsigned>(salts()));
  return Folder + "." + Name + "." + suffix + ".part";
}

}  // namespace quillfen
