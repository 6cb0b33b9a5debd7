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

  // True when Path names this very file (same device and inode), also
  // through a hard link or a symbolic link.
  bool IsSameFile(const std::string& Path) const;

  // The open file descriptor, for copying ranges of the file in the kernel.
  int Handle() const { return Descriptor; }

 private:
  // Fills the block from the position on; returns the bytes now held there.
  std::size_t FillBlock();

  int Descriptor = -1;
  std::int64_t FileSize = 0;
  std::int64_t FilePosition = 0;
  std::vector<std::uint8_t> Block;
  std::int64_t BlockStart = 0;    // file offset of Block[0]
  std::size_t BlockLength = 0;    // valid bytes in Block
};

}  // namespace quillfen
