/*
 * Runs the fault file system as a child process and steers it through small files in the control
 * folder, which the server looks up again on each request. The constructor forks the server and
 * polls until the mount appears; only then is Server set, and the destructor unmounts and reaps on
 * the strength of it. The fault switches write control files, and the count of failed reads comes
 * back the same way.
 */
#include "tests/hardening/fault_fs_mount.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <stdexcept>
#include <thread>

namespace quillfen::test {
namespace {

constexpr auto MountLimit = std::chrono::seconds(10);

// A mounted file system has its own device number, so the mount point's differs from its parent's
// once the mount is up. A failed stat counts as not mounted.
bool IsMountedOver(const std::string& MountPoint, const std::string& Parent) {
  struct stat mount {};
  struct stat parent {};
  return stat(MountPoint.c_str(), &mount) == 0 && stat(Parent.c_str(), &parent) == 0 &&
         mount.st_dev != parent.st_dev;
}

// Waits for the process Pid to end, up to Limit; false if it has not.
bool Reaped(pid_t Pid, std::chrono::milliseconds Limit) {
  const auto deadline = std::chrono::steady_clock::now() + Limit;
  while (waitpid(Pid, nullptr, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

}  // namespace

FaultFsMount::FaultFsMount(long SlowMsPerMiB) {
  // Unmounting takes root here; without it, the tests that need this skip.
  if (geteuid() != 0 || access("/dev/fuse", R_OK | W_OK) != 0 || *QUILLFEN_FAULT_FS == '\0') return;
  for (const std::string& folder : {BackingFolder, ControlFolder, MountPoint}) mkdir(folder.c_str(), 0777);
  const pid_t server = fork();
  if (server < 0) throw std::runtime_error("fork failed");
  if (server == 0) {
    const int quiet = open("/dev/null", O_WRONLY);
    dup2(quiet, 1);
    dup2(quiet, 2);
    const std::string slow = std::to_string(SlowMsPerMiB);
    execl(QUILLFEN_FAULT_FS, QUILLFEN_FAULT_FS, BackingFolder.c_str(), ControlFolder.c_str(), slow.c_str(),
          MountPoint.c_str(), static_cast<char*>(nullptr));
    // Not exit(): the child is a copy of the test process and must not run its exit handlers or
    // flush its buffers again.
    _exit(127);
  }
  const auto deadline = std::chrono::steady_clock::now() + MountLimit;
  while (!IsMountedOver(MountPoint, Work.Path())) {
    // A server that cannot mount ends at once; one that hangs is ended here.
    if (waitpid(server, nullptr, WNOHANG) != 0) return;
    if (std::chrono::steady_clock::now() > deadline) {
      kill(server, SIGKILL);
      waitpid(server, nullptr, 0);
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  Server = server;
}

FaultFsMount::~FaultFsMount() {
  if (Server <= 0) return;
  // Detaching works even while files are still open, but the server may then live on, hence the
  // bounded wait and the kill.
  umount2(MountPoint.c_str(), MNT_DETACH);
  if (!Reaped(Server, std::chrono::seconds(5))) {
    kill(Server, SIGKILL);
    waitpid(Server, nullptr, 0);
  }
}

void FaultFsMount::Fail(const std::string& Fault, int Code) const {
  // The temporary stream closes with this statement, so the fault is on when Fail returns. A Code
  // of 0 still fails, with EIO.
  std::ofstream(ControlFolder + "/" + Fault) << Code;
}

void FaultFsMount::WriteRanges(const std::string& Name,
                              const std::vector<std::pair<std::int64_t, std::int64_t>>& Ranges) const {
  std::ofstream ranges(ControlFolder + "/" + Name + ".new");
  // {4096, 512} becomes "4096 512" and covers bytes 4096 to 4607.
  for (const auto& [start, length] : Ranges) ranges << start << ' ' << length << '\n';
  ranges.close();
  // Closed first, then renamed, so the server finds the old list or the whole new one.
  std::rename((ControlFolder + "/" + Name + ".new").c_str(), (ControlFolder + "/" + Name).c_str());
}

void FaultFsMount::FailRanges(const std::vector<std::pair<std::int64_t, std::int64_t>>& Ranges) const {
  WriteRanges("bad-ranges", Ranges);
}

// The server remembers each pair that has failed, so listing the same pair again does not rearm
// it.
void FaultFsMount::FailRangesOnce(const std::vector<std::pair<std::int64_t, std::int64_t>>& Ranges) const {
  WriteRanges("flaky-ranges", Ranges);
}

long FaultFsMount::FailedReads() const {
  std::ifstream count(ControlFolder + "/failed-reads");
  long failed = 0;
  // The file is missing until a first read fails, which counts as 0.
  return count >> failed ? failed : 0;
}

}  // namespace quillfen::test
