// The platform seam: an input that can be read only once, in order, such as
// standard input or a pipe. Each system reads it in a source file of its own
// (posix/sequential_input.cpp, win32/sequential_input.cpp).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace quillfen::platform {

// The text that names standard input as an input.
inline constexpr const char* StandardInputName = "-";

// True when Path is StandardInputName or names what can only be read once,
// in order: on POSIX a FIFO (also the /dev/fd/N of a pipe or of a shell's
// process substitution; a character device, which may never end, is no
// input); on Windows a named pipe (\\.\pipe\NAME). Nothing is opened, so
// nothing waits.
bool IsSequentialInput(const std::string& Path);

// The bytes of an input read once, in order. The run's window over it
// (stream_window.h) keeps what the search still looks at.
class TSequentialInput {
 public:
  // What Read returns when nothing came within the wait.
  static constexpr std::int64_t NothingYet = -1;

  virtual ~TSequentialInput() = default;

  // Reads up to Count bytes into Buffer, waiting at most about
  // WaitMilliseconds for the first of them; returns how many arrived, 0 once
  // the input has ended, or NothingYet. Throws EReadError when the system
  // fails the read.
  virtual std::int64_t Read(void* Buffer, std::size_t Count, int WaitMilliseconds) = 0;

  // True when Path names this very input, also through a link.
  virtual bool IsSameFile(const std::string& Path) const = 0;
};

// Opens Path for reading once, in order: StandardInputName for standard
// input, else a path that IsSequentialInput takes. Waits for nothing, not
// even for a FIFO's writer (Read waits for that). Throws EFOpenError.
std::unique_ptr<TSequentialInput> OpenSequentialInput(const std::string& Path);

}  // namespace quillfen::platform
