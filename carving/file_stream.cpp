/*
 * Serves reads of a regular file or block device from one block of memory, and copies ranges of it
 * to another descriptor. The position lives in the object, not in the kernel: reads and kernel
 * copies pass their offset explicitly, so the lseek calls that look for the size or for holes
 * disturb nothing. Peek shows the bytes at the position, refilling the block when it holds too
 * few; ReadBuffer and the block copy consume what it shows and then advance the position.
 */
#include "file_stream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "errors.h"

namespace quillfen {
namespace {

// Opens without blocking, so that a FIFO slipped in after the path check is
// refused instead of waited on, then makes the descriptor blocking again.
int OpenReadable(const std::string& Path) {
  const int descriptor = open(Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (descriptor < 0) throw EFOpenError(Path, errno);
  struct stat info {};
  int error = 0;
  if (fstat(descriptor, &info) != 0) {
    error = errno;
  } else if (S_ISDIR(info.st_mode)) {
    error = EISDIR;
  } else if (!S_ISREG(info.st_mode) && !S_ISBLK(info.st_mode)) {
    error = EINVAL;
  } else if (fcntl(descriptor, F_SETFL, 0) != 0) {
    error = errno;
  }
  // The error is kept in a variable because close may overwrite errno.
  if (error != 0) {
    close(descriptor);
    throw EFOpenError(Path, error);
  }
  return descriptor;
}

// Loops because write may take only part of the data. A result of 0 counts as failure, or the loop
// might never end.
void WriteAll(int Destination, const std::uint8_t* Data, std::size_t Count) {
  while (Count > 0) {
    const ssize_t written = write(Destination, Data, Count);
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) throw EWriteError();
    Data += written;
    Count -= static_cast<std::size_t>(written);
  }
}

}  // namespace

// The block has at least one byte: with none, CopyTo would compute chunks of 0 and never finish.
TFileStream::TFileStream(const std::string& Path, std::size_t BlockSize)
    : Descriptor(OpenReadable(Path)), Block(std::max<std::size_t>(BlockSize, 1)) {
  const off_t end = lseek(Descriptor, 0, SEEK_END);
  if (end < 0) {
    const int error = errno;
    // A constructor that throws runs no destructor, so the descriptor is closed here.
    close(Descriptor);
    throw EFOpenError(Path, error);
  }
  FileSize = end;
}

TFileStream::~TFileStream() { close(Descriptor); }

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin) {
  FilePosition = Origin == TSeekOrigin::soFromBeginning ? Offset : FilePosition + Offset;
  return FilePosition;
}

std::size_t TFileStream::FillBlock() {
  // Set before the range check, so that a failed fill leaves an empty block instead of stale
  // bytes.
  BlockStart = FilePosition;
  BlockLength = 0;
  if (FilePosition < 0 || FilePosition >= FileSize) return 0;
  const std::size_t wanted = static_cast<std::size_t>(
      std::min<std::int64_t>(static_cast<std::int64_t>(Block.size()), FileSize - FilePosition));
  while (BlockLength < wanted) {
    const ssize_t got = pread(Descriptor, Block.data() + BlockLength, wanted - BlockLength,
                              FilePosition + static_cast<std::int64_t>(BlockLength));
    if (got < 0 && errno == EINTR) continue;
    // End of file and a read error both stop here; the caller sees only a short block.
    if (got <= 0) break;
    BlockLength += static_cast<std::size_t>(got);
  }
  return BlockLength;
}

// With BlockStart 1000 and BlockLength 500, position 1200 gives 300 and position 1500 gives 0.
std::size_t TFileStream::BytesHeld() const {
  const std::int64_t offset = FilePosition - BlockStart;
  if (offset < 0 || offset >= static_cast<std::int64_t>(BlockLength)) return 0;
  return BlockLength - static_cast<std::size_t>(offset);
}

std::span<const std::uint8_t> TFileStream::Peek(std::size_t MinimumBytes) {
  const std::size_t held = BytesHeld();
  if (held > 0 && held >= MinimumBytes) return {Block.data() + (FilePosition - BlockStart), held};
  // The growth is permanent, and CopyTo's chunks grow with it.
  if (Block.size() < MinimumBytes) Block.resize(MinimumBytes);
  return {Block.data(), FillBlock()};
}

void TFileStream::ReadBuffer(void* Buffer, std::size_t Count) {
  auto* out = static_cast<std::uint8_t*>(Buffer);
  while (Count > 0) {
    const std::span<const std::uint8_t> held = Peek(1);
    // Bytes already copied out stay consumed: the position is not moved back.
    if (held.empty()) throw EReadError();
    const std::size_t taken = std::min(held.size(), Count);
    std::memcpy(out, held.data(), taken);
    out += taken;
    Count -= taken;
    FilePosition += static_cast<std::int64_t>(taken);
  }
}

std::int64_t TFileStream::NextData(std::int64_t From) const {
  if (From < 0 || From >= FileSize) return From;
  const off_t data = lseek(Descriptor, From, SEEK_DATA);
  if (data >= 0) return std::min<std::int64_t>(data, FileSize);
  // Any other error, such as a file system that cannot report holes, skips nothing.
  if (errno != ENXIO) return From;
  // ENXIO: nothing but a hole from From on, or the file has shrunk since it
  // was opened. A shrunk file must not pass for holes: the search goes on at
  // its new end, where the next read fails as it should.
  const off_t end = lseek(Descriptor, 0, SEEK_END);
  if (end < 0 || end >= FileSize) return FileSize;
  // If a file of 1000 bytes shrank to 600, From 300 gives 600; if it shrank to 200, From stays
  // 300.
  return std::max<std::int64_t>(From, end);
}

bool TFileStream::IsSameFile(const std::string& Path) const {
  struct stat named {};
  struct stat open {};
  if (stat(Path.c_str(), &named) != 0 || fstat(Descriptor, &open) != 0) return false;
  return named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

void TFileStream::CopyTo(int Destination, std::int64_t Count,
                         const std::function<void(std::int64_t)>& OnChunk) {
  bool inKernel = true;
  std::int64_t copied = 0;
  while (copied < Count) {
    const std::size_t chunk =
        static_cast<std::size_t>(std::min<std::int64_t>(Count - copied, static_cast<std::int64_t>(Block.size())));
    std::size_t done = 0;
    if (inKernel) {
      done = CopyChunkInKernel(Destination, chunk);
      // One short kernel copy switches the remaining chunks to the block.
      inKernel = done == chunk;
    }
    // Continues where the kernel stopped, since both the position and Destination's offset have
    // moved by done.
    if (done < chunk) CopyChunkThroughBlock(Destination, chunk - done);
    copied += static_cast<std::int64_t>(chunk);
    OnChunk(copied);
  }
}

std::size_t TFileStream::CopyChunkInKernel(int Destination, std::size_t Count) {
  std::size_t done = 0;
  while (done < Count) {
    loff_t from = FilePosition;
    const ssize_t got = copy_file_range(Descriptor, &from, Destination, nullptr, Count - done, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      if (errno == ENOSPC || errno == EFBIG || errno == EDQUOT) throw EWriteError();
      if (errno == EIO) throw EReadError();
      return done;  // this pair of files cannot be copied in the kernel; the caller copies the rest
    }
    if (got == 0) throw EReadError();
    FilePosition += got;
    done += static_cast<std::size_t>(got);
  }
  return done;
}

void TFileStream::CopyChunkThroughBlock(int Destination, std::size_t Count) {
  while (Count > 0) {
    // Capped at the block's size so that Peek does not enlarge it.
    const std::span<const std::uint8_t> held = Peek(std::min(Count, Block.size()));
    if (held.empty()) throw EReadError();
    const std::size_t taken = std::min(held.size(), Count);
    WriteAll(Destination, held.data(), taken);
    FilePosition += static_cast<std::int64_t>(taken);
    Count -= taken;
  }
}

}  // namespace quillfen
