// The errors a carving run can end in. Every one carries the message a host
// shows to the user as it stands; there are no error codes.
#pragma once

#include <stdexcept>
#include <string>

namespace quillfen {

// Base of every error the engine throws.
class Exception : public std::runtime_error {
 public:
  explicit Exception(const std::string& Message) : std::runtime_error(Message) {}
};

// Reading the input ran short: the input ended early or the system failed the read.
class EReadError : public Exception {
 public:
  EReadError() : Exception("Stream read error") {}
};

// Writing an output file ran short: disk full, file-size limit, or a system
// failure. The message is the same whatever the cause; a host that words the
// reason itself finds the file and the system's code beside it.
class EWriteError : public Exception {
 public:
  EWriteError() : Exception("Stream write error") {}
  // ErrorCode as for EFOpenError.
  EWriteError(const std::string& FileName, int ErrorCode)
      : Exception("Stream write error"), File(FileName), Code(ErrorCode) {}
  // The output file that took fewer bytes, or "" when not known.
  const std::string& FileName() const { return File; }
  // The system's code for the failure, or 0 when not known.
  int SystemCode() const { return Code; }

 private:
  std::string File;
  int Code = 0;
};

// The input could not be opened. FullPath names it in full, Reason is the
// system's text for the failure (platform/file_errors.h words both).
class EFOpenError : public Exception {
 public:
  EFOpenError(const std::string& FullPath, const std::string& Reason);
};

// An output file could not be created. ErrorCode is the system's code for
// the failure (errno, or GetLastError on Windows), FullPath and Reason as
// for EFOpenError.
class EFCreateError : public Exception {
 public:
  EFCreateError(const std::string& FullPath, int ErrorCode, const std::string& Reason);
  // The system's code, for a host that words the reason itself.
  int SystemCode() const { return Code; }

 private:
  int Code;
};

// The output folder, FullFolder in full, is held by another run
// (platform/folder_lock.h), which Holder names ("pid 4242: quillfen-carve
// big.img out"): this one writes nothing there.
class EFolderInUse : public Exception {
 public:
  EFolderInUse(const std::string& FullFolder, const std::string& Holder);
  const std::string& Holder() const { return HolderText; }

 private:
  std::string HolderText;
};

// The system's cryptography could not compute a digest asked for: the build
// has none, or it refuses the algorithm (MD5 where only approved ones run).
// The message names the digest and the system's reason.
class EDigestError : public Exception {
 public:
  explicit EDigestError(const std::string& Why) : Exception("Hash error: " + Why) {}
};

// A found-stream record or a copy buffer could not be allocated.
class EOutOfMemory : public Exception {
 public:
  EOutOfMemory() : Exception("Out of memory") {}
};

}  // namespace quillfen
