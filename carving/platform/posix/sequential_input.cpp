// Inputs read once, in order, on POSIX systems: standard input and FIFOs,
// read as their bytes come.
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/posix/handles.h"
#include "carving/platform/sequential_input.h"

namespace quillfen::platform {
namespace {

class TDescriptorInput final : public TSequentialInput {
 public:
  // Takes Descriptor over; standard input stays open for the process.
  explicit TDescriptorInput(int Descriptor) : Descriptor(Descriptor) {}
  ~TDescriptorInput() override {
    if (Descriptor != STDIN_FILENO) close(Descriptor);
  }

  TDescriptorInput(const TDescriptorInput&) = delete;
  TDescriptorInput& operator=(const TDescriptorInput&) = delete;

  // Waits in poll, not in read: a FIFO whose writer has not come yet reads
  // as ended, and a read blocked in the system would not end at a signal,
  // which restarts it.
  std::int64_t Read(void* Buffer, std::size_t Count, int WaitMilliseconds) override {
    pollfd ready{Descriptor, POLLIN, 0};
    const int polled = poll(&ready, 1, WaitMilliseconds);
    if (polled == 0 || (polled < 0 && errno == EINTR)) return NothingYet;
    if (polled < 0) throw EReadError();
    const ssize_t got = read(Descriptor, Buffer, Count);
    if (got >= 0) return got;
    if (errno == EINTR || errno == EAGAIN) return NothingYet;
    throw EReadError();
  }

  bool IsSameFile(const std::string& Path) const override { return IsSameFileAs(Descriptor, Path); }

 private:
  const int Descriptor;
};

}  // namespace

bool IsSequentialInput(const std::string& Path) {
  if (Path == StandardInputName) return true;
  struct stat info {};
  if (Path.empty() || stat(Path.c_str(), &info) != 0) return false;
  return S_ISFIFO(info.st_mode);
}

std::unique_ptr<TSequentialInput> OpenSequentialInput(const std::string& Path) {
  if (Path == StandardInputName) {
    // Standard input is shared with whoever started the program: its flags
    // stay as they are.
    struct stat info {};
    if (fstat(STDIN_FILENO, &info) != 0) throw platform::OpenError(Path, errno);
    return std::make_unique<TDescriptorInput>(STDIN_FILENO);
  }
  // The reads wait in poll, where the run can stop, not the opening.
  return std::make_unique<TDescriptorInput>(OpenReadable(Path, true));
}

}  // namespace quillfen::platform
