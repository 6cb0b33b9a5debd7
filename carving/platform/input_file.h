// The platform seam: the input file. Each system reads it in a source file
// of its own (posix/input_file.cpp, win32/input_file.cpp), which keeps that
// system's own state of the open file.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillfen::platform {

// The input, opened read-only for the length of a run.
class TInputFile {
 public:
  // Opens Path for reading (on Windows without sharing, so that nobody can
  // change it while the run holds it). Throws EFOpenError.
  explicit TInputFile(const std::string& Path);
  ~TInputFile();

  TInputFile(const TInputFile&) = delete;
  TInputFile& operator=(const TInputFile&) = delete;

  // The size when the file was opened.
  std::int64_t Size() const { return FileSize; }

  // Offsets given to Map are multiples of this.
  static std::size_t MapAlignment();

  // Maps Length bytes from Offset read-only, or returns nullptr where the
  // system will not map this file (the caller then reads instead). Offset is
  // a multiple of MapAlignment and Offset + Length is at most Size. Map is
  // for the window the search moves along, on one thread; it may ask the
  // system to read ahead of it.
  const std::uint8_t* Map(std::int64_t Offset, std::size_t Length);
  // True where the search's window of Length bytes from Offset is better
  // read into the cache before it is mapped: the system holds not all of
  // those bytes in its cache, so that reads of the window, which the system
  // fetches in requests of the device's largest size, take less time than
  // the faults would, which read in steps of the disk's read-ahead (at 128
  // KiB, a cold GiB took 0.17 s read ahead, as dd, against 0.27-0.33 s; at
  // 8 MiB 1.08-1.13 times dd's time against 1.17-1.20). False for a block
  // device, and where the system cannot tell what it holds.
  bool ReadsFasterThanMaps(std::int64_t Offset, std::size_t Length) const;
  // True when the system tells which bytes of the file it holds in its
  // cache (Linux 6.5 on), so that MapCached can map them.
  bool TellsCached() const;
  // Maps as Map does, for any thread (several may map and unmap at once,
  // and nothing is asked ahead), but only where the system holds every page
  // of the bytes in its cache already: nullptr where it does not, or cannot
  // tell, so that touching the mapping never waits for the disk.
  const std::uint8_t* MapCached(std::int64_t Offset, std::size_t Length);
  // The search's window and three scouts' chunks, with room to spare.
  static constexpr std::size_t MostMappings = 8;
  void Unmap(const std::uint8_t* Address, std::size_t Length);

  // True when mapped bytes may not have come from the file: a touch of a
  // mapped page failed, since the file has shrunk below Size since it was
  // opened or the system could not read the page, and the page read as
  // zeros. Cheap enough to ask often.
  bool MappedBytesLost() const;
  // MappedBytesLost, or the file is shorter now than when it was opened.
  bool Shrunk() const;
  // True while the file still reaches End: what the system read of a
  // mapping below End came from the file, not from the zeros past a new end.
  bool Reaches(std::int64_t End) const;
  // True when the file (or device) is shorter now than when it was opened,
  // or gone: what tells a lost page of a shrunk file from an unreadable one.
  bool ShorterNow() const;
  // Clears MappedBytesLost, once the caller has put away every byte it had
  // through the map.
  void ForgetLostBytes();

  // Reads up to Count bytes at Offset; returns how many arrived: fewer only
  // at the end of the file or when the system fails the read.
  std::size_t ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count) {
    int failure = 0;
    return ReadAt(Offset, Buffer, Count, failure);
  }
  // ReadAt, telling in Failure why fewer bytes arrived: 0 at the end of the
  // file, else the system's code of the read that failed. On a device, a
  // read that the system's cache fails with an I/O error goes on past the
  // cache, so that it stops at the sector that fails, not at its page.
  std::size_t ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count, int& Failure);
  // How many times in all a read that fails with an I/O error is tried
  // before it counts: a flaky sector, which fails once and then reads,
  // changes nothing.
  static constexpr int ReadAttempts = 3;

  // The smallest span the device reads, and fails, on its own: the logical
  // sector size of a block device, 512 for anything else.
  std::size_t SectorSize() const;
  // Reads Count bytes at Offset in one request, past the system's cache
  // where the input is a device, so that a bad sector fails no more than
  // itself. Offset and Count are multiples of SectorSize (Count may end at
  // the file's end instead), Buffer is aligned to SectorBufferAlignment.
  // Returns 0 once all arrived, else the system's code for the failure, or
  // -1 for the end of the file.
  int ReadSectors(std::int64_t Offset, void* Buffer, std::size_t Count);
  static constexpr std::size_t SectorBufferAlignment = 4096;
  // True when Code, of a read that failed, says that the medium could not
  // give the bytes (an I/O error): an area to read around, not a file gone.
  static bool IsUnreadableCode(int Code);
  // The code of those whose SystemErrorText is Text (system_errors.h), for
  // an area recorded by its text; the commonest when none has that text.
  static int UnreadableCodeOf(const std::string& Text);

  // The first offset at or after From that may hold a byte other than zero:
  // From itself unless it lies in a hole of a sparse file, Size when only
  // holes follow. A file that has shrunk gives no more than its new end (nor
  // less than From), so that the next read there fails.
  std::int64_t NextData(std::int64_t From) const;

  // True when Path names this very file, also through a hard or symbolic link.
  bool IsSameFile(const std::string& Path) const;

  // The system's handle of the file, for TOutputFile::CopyInKernel.
  std::intptr_t Handle() const { return NativeHandle; }

 private:
  // What one system alone keeps of the open file, defined in its source.
  struct TSystemState;

  // First, so that it is there before the file is opened and goes if the
  // opening fails.
  std::unique_ptr<TSystemState> State;
  std::intptr_t NativeHandle = -1;
  std::int64_t FileSize = 0;
};

}  // namespace quillfen::platform
