/*
 * Collects the kernel's identification and the real user's id and name; a query that fails leaves
 * its fields as constructed.
 */
#include "carving/platform/run_environment.h"

#include <pwd.h>
#include <sys/utsname.h>
#include <unistd.h>

#include <vector>

namespace quillfen::platform {

TRunEnvironment RunEnvironment() {
  TRunEnvironment environment;
  utsname names{};
  if (uname(&names) == 0) {
    environment.SystemName = names.sysname;
    environment.Release = names.release;
    environment.Version = names.version;
    environment.Host = names.nodename;
    environment.Architecture = names.machine;
  }
  const uid_t user = getuid();
  environment.UserId = std::to_string(user);
  std::vector<char> buffer(16384);
  passwd entry{};
  passwd* found = nullptr;
  // An id without an entry also returns 0, with found null. The name points into buffer, which
  // must outlive its use.
  if (getpwuid_r(user, &entry, buffer.data(), buffer.size(), &found) == 0 && found != nullptr) {
    environment.UserName = found->pw_name;
  }
  return environment;
}

}  // namespace quillfen::platform
