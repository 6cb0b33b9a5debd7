// The platform seam: the few calls where POSIX and Windows differ. Each
// system has one source file behind this header (platform_posix.cpp,
// platform_win32.cpp); the rest of the engine is one source for both.
//
// Paths are UTF-8 text throughout the engine; each side converts them to what
// its system takes. System error codes are errno values on POSIX and
// GetLastError values on Windows; only SystemErrorText reads them.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace quillfen::platform {

// The separator the run puts between an output folder and a file name.
extern const char PathSeparator;

// True for every character the system takes as a path separator.
bool IsPathSeparator(char Character);

// True when Path names something that can be read to an end: a regular file,
// or on POSIX a block device, also through symbolic links. Folders, FIFOs,
// sockets and character devices are not files here. Nothing is opened, so
// nothing waits.
bool IsExistingFile(const std::string& Path);

// True when Path names an existing folder.
bool IsExistingFolder(const std::string& Path);

// The folder of the running executable, ending with PathSeparator.
std::string ProgramFolder();

// Path made absolute against the current folder and normalised, for messages.
std::string FullPath(const std::string& Path);

// The system's text for Code, without the blanks, line breaks and full stops
// at its end.
std::string SystemErrorText(int Code);

// The code an output reports when its name leads to the run's own input.
int InputInUseCode();

// Readies the process for a run; called at the start of each. On POSIX a
// file-size limit must end a write with an error, not end the process, and
// mapped input that vanishes must read as a detectable failure.
void PrepareForRun();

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
  // a multiple of MapAlignment and Offset + Length is at most Size.
  const std::uint8_t* Map(std::int64_t Offset, std::size_t Length);
  void Unmap(const std::uint8_t* Address, std::size_t Length);

  // True when mapped bytes may not have come from the file: it has shrunk
  // below Size since it was opened, and what lay past its new end read as
  // zeros. Cheap enough to ask often.
  bool MappedBytesLost() const;
  // MappedBytesLost, or the file is shorter now than when it was opened.
  bool Shrunk() const;

  // Reads up to Count bytes at Offset; returns how many arrived: fewer only
  // at the end of the file or when the system fails the read.
  std::size_t ReadAt(std::int64_t Offset, void* Buffer, std::size_t Count);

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
  // POSIX: has the system start reading the bytes the next window will map.
  void ReadAhead(std::int64_t Offset, std::size_t Length) const;

  std::intptr_t NativeHandle = -1;
  [[maybe_unused]] std::intptr_t MappingHandle = 0;  // Windows: the file mapping object
  std::int64_t FileSize = 0;
  [[maybe_unused]] int MapGuard = -1;  // POSIX: this file's slot in the guard of mapped bytes
};

// Removes the hidden temporary files of the outputs not yet complete, for a
// process that is about to end at once, e.g. on a signal. Does only what a
// POSIX signal handler may do; outputs made as unnamed files need nothing,
// since they vanish with the process. Complete outputs stay.
void RemoveTemporaryFiles();

// An output file that appears under its final name only once it is complete.
class TOutputFile {
 public:
  // Creates a new temporary file in the folder of FileName. Throws
  // EFCreateError (naming FileName) when it cannot be created.
  explicit TOutputFile(const std::string& FileName);
  // Removes the temporary file unless Commit succeeded.
  ~TOutputFile();

  TOutputFile(const TOutputFile&) = delete;
  TOutputFile& operator=(const TOutputFile&) = delete;

  // Appends Count bytes. Throws EWriteError when the file takes fewer (disk
  // full, file-size limit, a failing disk).
  void Write(const void* Data, std::size_t Count);

  // Appends Count bytes of Input from Offset, copied by the system without
  // passing through the process where it can. Returns how many it copied:
  // fewer than Count once the system declines, or cannot tell which side
  // failed; the caller copies the rest itself. Throws EWriteError when the
  // output is full.
  std::int64_t CopyInKernel(TInputFile& Input, std::int64_t Offset, std::int64_t Count);

  // Closes the file and gives it its final name, replacing any file or
  // symbolic link there (a link is replaced, not followed). Throws
  // EWriteError when closing reports a lost write, EFCreateError when the
  // name cannot be given.
  void Commit();

 private:
  std::string FileName;
  std::string TemporaryName;
  std::intptr_t NativeHandle = -1;
  bool Committed = false;
};

}  // namespace quillfen::platform
