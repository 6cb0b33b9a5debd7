// A read-only loop device over a file, for a test that searches a block
// device, detached again when the test ends.
#pragma once

#include <string>

namespace quillfen::test {

class LoopDevice {
 public:
  // Attaches the first free loop device to File; Path() stays empty where
  // none can be (not root, no losetup, no free device).
  explicit LoopDevice(const std::string& File);
  ~LoopDevice();

  LoopDevice(const LoopDevice&) = delete;
  LoopDevice& operator=(const LoopDevice&) = delete;

  // Empty when no device could be attached.
  const std::string& Path() const { return Device; }

 private:
  std::string Device;
};

}  // namespace quillfen::test
