/*
 * Each function opens the file, makes one change and closes it again, so the two share nothing but
 * the file on disk. WriteAt opens without O_CREAT, so the file must already exist, for instance
 * from MakeSparseFile.
 */
#include "tests/support/sparse_file.h"

#include <fcntl.h>
#include <unistd.h>

#include <stdexcept>

namespace quillfen::test {

void MakeSparseFile(const std::string& Path, std::int64_t Size) {
  const int fd = open(Path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) throw std::runtime_error("cannot create " + Path);
  const bool sized = ftruncate(fd, Size) == 0;
  close(fd);
  if (!sized) throw std::runtime_error("cannot size " + Path);
}

void WriteAt(const std::string& Path, std::int64_t Offset, const Bytes& Data) {
  const int fd = open(Path.c_str(), O_WRONLY | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + Path);
  // A short write counts as failure too.
  const bool written = pwrite(fd, Data.data(), Data.size(), Offset) == static_cast<ssize_t>(Data.size());
  close(fd);
  if (!written) throw std::runtime_error("cannot write " + Path);
}

}  // namespace quillfen::test
