// The platform seam: what a report tells of the machine a run ran on. Each
// system in a source file of its own (posix/run_environment.cpp,
// win32/run_environment.cpp).
#pragma once

#include <string>

namespace quillfen::platform {

// Each field as the system tells it, in UTF-8; "" where it tells none.
struct TRunEnvironment {
  std::string SystemName;    // uname -s: "Linux", "Windows"
  std::string Release;       // uname -r: "6.1.0-27-amd64", "10.0.19045"
  std::string Version;       // uname -v
  std::string Host;          // the machine's name
  std::string Architecture;  // uname -m: "x86_64", "aarch64"
  std::string UserId;        // the numeric user id on POSIX; "" on Windows
  std::string UserName;
};

// Asks the system; never fails, leaving out what it cannot tell.
TRunEnvironment RunEnvironment();

}  // namespace quillfen::platform
