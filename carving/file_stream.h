// TFileStream: the carving run's read-only view of its input file.
//
// The one place that reads the input. Sizes and positions are signed 64-bit.
// Moves never fail, also past the end; only a later read does. Reads are
// exact: a read that gets fewer bytes than asked throws EReadError.
//
// The stream reads the file in blocks and serves small reads and moves from
// the block it holds, so that walking page headers byte by byte costs no
// system call per byte.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace quillfen {

enum class TSeekOrigin { soFromBeginning, soFromCurrent };

class TFileStream {
 public:
  static constexpr std::size_t DefaultBlockSize = std::size_t{1} << 20;

  // Opens Path read-only and close-on-exec, positioned at 0. The size is
  // taken once, by seeking to the end, so that block devices have one too.
  // Throws EFOpenError when the file cannot be opened.
  explicit TFileStream(const std::string& Path, std::size_t BlockSize = DefaultBlockSize);
  ~TFileStream();

  TFileStream(const TFileStream&) = delete;
  TFileStream& operator=(const TFileStream&) = delete;

  std::int64_t Size() const { return FileSize; }
  std::int64_t Position() const { return FilePosition; }

  // Moves the position and returns the new one. Never fails.
  std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin);

  // Reads exactly Count bytes at the position into Buffer and moves past
  // them; a Count of 0 does nothing. Throws EReadError when fewer arrive.
  void ReadBuffer(void* Buffer, std::size_t Count);

  // The bytes the stream holds from the position on, at least MinimumBytes of
  // them unless the file ends (or the system fails the read) first: then
  // whatever could be read, possibly none. Does not move the position. The
  // view stays valid until the next call on this stream.
  std::span<const std::uint8_t> Peek(std::size_t MinimumBytes);

  // How many bytes the stream holds from the position on without reading.
  std::size_t BytesHeld() const;

  // The first offset at or after From that may hold a byte other than zero:
  // From itself unless it lies in a hole of a sparse file, the size when
  // only holes follow. Holes read as zeros, so skipping them skips nothing
  // but zeros. A file that has shrunk since it was opened gives no more than
  // its new end (nor less than From), so that the next read there fails.
  std::int64_t NextData(std::int64_t From) const;

  // True when Path names this very file (same device and inode), also
  // through a hard link or a symbolic link.
  bool IsSameFile(const std::string& Path) const;

  // Copies exactly Count bytes from the position on to the file open as
  // Destination, at its current offset, and moves past them; in the kernel
  // where the system can, else through the stream's block. Calls OnChunk with
  // the bytes copied so far after each chunk of at most one block.
  // Throws EReadError when the input runs short, EWriteError when Destination
  // takes fewer bytes (disk full, file-size limit).
  void CopyTo(int Destination, std::int64_t Count, const std::function<void(std::int64_t)>& OnChunk);

 private:
  // Fills the block from the position on; returns the bytes now held there.
  std::size_t FillBlock();
  // Copies up to Count bytes by copy_file_range; returns how many it copied
  // before the system declined to copy between these two files in the kernel.
  std::size_t CopyChunkInKernel(int Destination, std::size_t Count);
  void CopyChunkThroughBlock(int Destination, std::size_t Count);

  int Descriptor = -1;
  std::int64_t FileSize = 0;
  std::int64_t FilePosition = 0;
  std::vector<std::uint8_t> Block;
  std::int64_t BlockStart = 0;    // file offset of Block[0]
  std::size_t BlockLength = 0;    // valid bytes in Block
};

}  // namespace quillfen
