// A quillfen-fault-fs mounted for one test, and unmounted when it ends.
#pragma once

#include <sys/types.h>

#include <cerrno>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_folder.h"

namespace quillfen::test {

class FaultFsMount {
 public:
  // Mounts a fresh, empty file system whose reads, writes and copies take
  // SlowMsPerMiB milliseconds per MiB. Mounted() tells whether it worked:
  // FUSE needs /dev/fuse and root (or fusermount3).
  explicit FaultFsMount(long SlowMsPerMiB = 0);
  ~FaultFsMount();

  FaultFsMount(const FaultFsMount&) = delete;
  FaultFsMount& operator=(const FaultFsMount&) = delete;

  bool Mounted() const { return Server > 0; }
  // The mounted folder, and the same files as the real disk holds them.
  const std::string& Path() const { return MountPoint; }
  const std::string& Backing() const { return BackingFolder; }

  // Switches a fault on: "fail-reads", "fail-writes" or "fail-copies", each
  // failing with the error Code.
  void Fail(const std::string& Fault, int Code = EIO) const;
  // Makes every read that touches one of Ranges, {start, length} in bytes,
  // fail with EIO, whatever the file.
  void FailRanges(const std::vector<std::pair<std::int64_t, std::int64_t>>& Ranges) const;
  // Makes the first read that touches each of Ranges fail with EIO, and
  // later reads of it read, as a flaky sector does.
  void FailRangesOnce(const std::vector<std::pair<std::int64_t, std::int64_t>>& Ranges) const;
  // How many reads the file system has failed since it was mounted.
  long FailedReads() const;

 private:
  void WriteRanges(const std::string& Name, const std::vector<std::pair<std::int64_t, std::int64_t>>& Ranges) const;

  TempFolder Work;
  std::string BackingFolder = Work / "backing";
  std::string ControlFolder = Work / "control";
  std::string MountPoint = Work / "mount";
  pid_t Server = -1;
};

}  // namespace quillfen::test
