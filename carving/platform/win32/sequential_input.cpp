// Inputs read once, in order, on Windows: standard input (a pipe, a file or
// the NUL device) and named pipes. An anonymous pipe cannot be waited on
// with a time limit, so its bytes are looked for before each read.
#include <windows.h>

#include <algorithm>

#include "carving/core/errors.h"
#include "carving/platform/file_errors.h"
#include "carving/platform/sequential_input.h"
#include "carving/platform/wide_text.h"
#include "carving/platform/win32/handles.h"

namespace quillfen::platform {
namespace {

// How long a wait for a pipe's bytes sleeps between looks.
constexpr DWORD LookInterval = 5;

bool IsPipeEnd(DWORD Error) { return Error == ERROR_BROKEN_PIPE || Error == ERROR_HANDLE_EOF; }

class THandleInput final : public TSequentialInput {
 public:
  // Owned handles are closed with the object; standard input stays open.
  THandleInput(HANDLE Handle, bool Owned) : Handle(Handle), Owned(Owned), Pipe(GetFileType(Handle) == FILE_TYPE_PIPE) {}
  ~THandleInput() override {
    if (Owned) CloseHandle(Handle);
  }

  THandleInput(const THandleInput&) = delete;
  THandleInput& operator=(const THandleInput&) = delete;

  std::int64_t Read(void* Buffer, std::size_t Count, int WaitMilliseconds) override {
    auto wanted = static_cast<DWORD>(std::min(Count, LargestTransfer));
    if (Pipe && Peekable) {
      const DWORD available = WaitForBytes(WaitMilliseconds);
      if (Ended) return 0;
      if (Peekable) {
        if (available == 0) return NothingYet;
        wanted = std::min(wanted, available);
      }
    }
    DWORD got = 0;
    if (!ReadFile(Handle, Buffer, wanted, &got, nullptr)) {
      const DWORD error = GetLastError();
      if (IsPipeEnd(error)) return 0;
      if (error != ERROR_MORE_DATA) throw EReadError();
    }
    return got;
  }

  bool IsSameFile(const std::string& Path) const override { return !Pipe && IsSameFileAs(Handle, Path); }

 private:
  // The bytes waiting in the pipe, once there are any or the wait is over;
  // 0 with Ended set once the pipe's writer has gone. A pipe that cannot
  // be looked into (wine gives a POSIX pipe so) clears Peekable: it is read
  // from then on with waits that the run cannot cut short.
  DWORD WaitForBytes(int WaitMilliseconds) {
    const ULONGLONG until = GetTickCount64() + static_cast<ULONGLONG>(std::max(WaitMilliseconds, 0));
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(Handle, nullptr, 0, nullptr, &available, nullptr)) {
        const DWORD error = GetLastError();
        if (IsPipeEnd(error)) {
          Ended = true;
        } else if (error == ERROR_NOT_SUPPORTED || error == ERROR_INVALID_FUNCTION) {
          Peekable = false;
        } else {
          throw EReadError();
        }
        return 0;
      }
      if (available > 0 || GetTickCount64() >= until) return available;
      Sleep(LookInterval);
    }
  }

  const HANDLE Handle;
  const bool Owned;
  const bool Pipe;
  bool Peekable = true;
  bool Ended = false;
};

bool StartsWithPipePrefix(const std::string& Path) {
  static constexpr char Prefix[] = "\\\\.\\pipe\\";
  constexpr std::size_t length = sizeof Prefix - 1;
  if (Path.size() <= length) return false;
  return std::equal(Prefix, Prefix + length, Path.begin(), [](char Wanted, char Given) {
    const char folded = Given == '/' ? '\\' : Given >= 'A' && Given <= 'Z' ? static_cast<char>(Given - 'A' + 'a') : Given;
    return folded == Wanted;
  });
}

}  // namespace

bool IsSequentialInput(const std::string& Path) { return Path == StandardInputName || StartsWithPipePrefix(Path); }

std::unique_ptr<TSequentialInput> OpenSequentialInput(const std::string& Path) {
  if (Path == StandardInputName) {
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    if (input == INVALID_HANDLE_VALUE) throw platform::OpenError(Path, static_cast<int>(GetLastError()));
    if (input == nullptr) throw platform::OpenError(Path, ERROR_INVALID_HANDLE);
    return std::make_unique<THandleInput>(input, false);
  }
  const HANDLE pipe = CreateFileW(Widen(Path).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) throw platform::OpenError(Path, static_cast<int>(GetLastError()));
  return std::make_unique<THandleInput>(pipe, true);
}

}  // namespace quillfen::platform
