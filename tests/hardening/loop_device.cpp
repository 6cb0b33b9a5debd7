#include "tests/hardening/loop_device.h"

#include <unistd.h>

#include "tests/cli/child_process.h"

namespace quillfen::test {

// Each losetup is bounded, so that a device that hangs cannot hang the test.
LoopDevice::LoopDevice(const std::string& File) {
  if (geteuid() != 0 || access("/usr/sbin/losetup", X_OK) != 0) return;
  const ChildResult attached =
      RunChild({"/usr/bin/timeout", "20", "/usr/sbin/losetup", "--find", "--show", "--read-only", File});
  if (attached.ExitCode == 0 && attached.Out.starts_with("/dev/loop")) {
    Device = attached.Out.substr(0, attached.Out.find('\n'));
  }
}

LoopDevice::~LoopDevice() {
  if (!Device.empty()) RunChild({"/usr/bin/timeout", "20", "/usr/sbin/losetup", "--detach", Device});
}

}  // namespace quillfen::test
