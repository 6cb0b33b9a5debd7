/*
 * Keeps the input in a memfd that the object owns, and names it by its descriptor under
 * /proc/self/fd, so the path holds only while the object lives.
 */
#include "tests/support/memory_file.h"

#include <sys/mman.h>
#include <unistd.h>

#include <stdexcept>

namespace quillfen::test {

MemoryFile::MemoryFile(const Bytes& Data) : Descriptor(memfd_create("quillfen-input", MFD_CLOEXEC)) {
  if (Descriptor < 0) throw std::runtime_error("memfd_create failed");
  Hold(Data);
}

MemoryFile::~MemoryFile() { close(Descriptor); }

void MemoryFile::Hold(const Bytes& Data) {
  // Emptied first, or a shorter input would keep the tail of a longer one.
  if (ftruncate(Descriptor, 0) != 0) throw std::runtime_error("emptying the memory file failed");
  std::size_t written = 0;
  while (written < Data.size()) {
    const ssize_t n = pwrite(Descriptor, Data.data() + written, Data.size() - written, static_cast<off_t>(written));
    if (n <= 0) throw std::runtime_error("writing the memory file failed");
    written += static_cast<std::size_t>(n);
  }
}

std::string MemoryFile::Path() const { return "/proc/self/fd/" + std::to_string(Descriptor); }

}  // namespace quillfen::test
