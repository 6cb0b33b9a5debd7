// RunChild on the Win32 API: CreateProcessW with pipes for standard output
// and standard error, each drained by a thread of its own.
#include <windows.h>

#include <algorithm>
#include <stdexcept>
#include <thread>

#include "tests/cli/child_process.h"

namespace quillfen::test {

namespace {

// The longest a child may take before it is ended and the test fails.
constexpr DWORD ChildLimitSeconds = QUILLFEN_CHILD_LIMIT_SECONDS;

std::wstring Widen(const std::string& Text) {
  if (Text.empty()) return {};
  const int size = static_cast<int>(Text.size());
  std::wstring wide(static_cast<std::size_t>(MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, nullptr, 0)), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, Text.data(), size, wide.data(), static_cast<int>(wide.size()));
  return wide;
}

// One argument quoted so that CommandLineToArgvW and the C runtime give it
// back unchanged: backslashes count only before a double quote.
std::wstring Quoted(const std::wstring& Argument) {
  if (!Argument.empty() && Argument.find_first_of(L" \t\"") == std::wstring::npos) return Argument;
  std::wstring quoted = L"\"";
  std::size_t backslashes = 0;
  for (const wchar_t character : Argument) {
    if (character == L'\\') {
      ++backslashes;
      continue;
    }
    quoted.append(character == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
    backslashes = 0;
    quoted += character;
  }
  quoted.append(backslashes * 2, L'\\');
  return quoted + L"\"";
}

class THandle {
 public:
  explicit THandle(HANDLE Handle = nullptr) : Handle(Handle) {}
  ~THandle() { Close(); }
  THandle(const THandle&) = delete;
  THandle& operator=(const THandle&) = delete;
  HANDLE Get() const { return Handle; }
  HANDLE* Out() { return &Handle; }
  void Close() {
    if (Handle != nullptr && Handle != INVALID_HANDLE_VALUE) CloseHandle(Handle);
    Handle = nullptr;
  }

 private:
  HANDLE Handle;
};

void MakePipe(THandle& Read, THandle& Write) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  if (!CreatePipe(Read.Out(), Write.Out(), &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
  SetHandleInformation(Read.Get(), HANDLE_FLAG_INHERIT, 0);
}

// Reads Pipe to its end. The C runtime ends the lines of its text streams
// with CR LF on Windows; the tests compare lines, so LF stays alone.
void Drain(HANDLE Pipe, std::string& Sink) {
  char buffer[65536];
  DWORD got = 0;
  while (ReadFile(Pipe, buffer, sizeof buffer, &got, nullptr) && got > 0) Sink.append(buffer, got);
  std::size_t at = 0;
  while ((at = Sink.find("\r\n", at)) != std::string::npos) Sink.erase(at, 1);
}

}  // namespace

ChildResult RunChild(const std::vector<std::string>& Args, const ChildOptions& Options) {
  if (Options.ErrOnTerminal) throw std::runtime_error("no console can be captured here");
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  THandle in;
  THandle inWrite;
  if (Options.In.empty()) {
    *in.Out() = CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inheritable, OPEN_EXISTING, 0,
                            nullptr);
  } else {
    if (!CreatePipe(in.Out(), inWrite.Out(), &inheritable, 0)) throw std::runtime_error("CreatePipe failed");
    SetHandleInformation(inWrite.Get(), HANDLE_FLAG_INHERIT, 0);
  }
  THandle outRead, outWrite, errRead, errWrite;
  if (Options.OutPath.empty()) {
    MakePipe(outRead, outWrite);
  } else {
    *outWrite.Out() = CreateFileW(Widen(Options.OutPath).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                  &inheritable, OPEN_EXISTING, 0, nullptr);
    if (outWrite.Get() == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot open " + Options.OutPath);
  }
  MakePipe(errRead, errWrite);

  std::wstring commandLine;
  for (const std::string& argument : Args) commandLine += (commandLine.empty() ? L"" : L" ") + Quoted(Widen(argument));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = in.Get();
  startup.hStdOutput = outWrite.Get();
  startup.hStdError = errWrite.Get();
  PROCESS_INFORMATION process{};
  const std::wstring folder = Widen(Options.WorkingDir);
  if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr,
                      folder.empty() ? nullptr : folder.c_str(), &startup, &process))
    throw std::runtime_error("cannot start " + Args.front());
  THandle processHandle(process.hProcess);
  THandle threadHandle(process.hThread);
  // Only the child holds the writing ends now, so the reads end with it.
  outWrite.Close();
  errWrite.Close();
  in.Close();
  // Ends once all is written, or once the child has gone and the pipe with it.
  std::thread feeder;
  if (inWrite.Get() != nullptr) {
    feeder = std::thread([&Options, &inWrite] {
      DWORD put = 0;
      for (std::size_t at = 0; at < Options.In.size(); at += put) {
        const auto wanted = static_cast<DWORD>(std::min<std::size_t>(Options.In.size() - at, 1 << 16));
        if (!WriteFile(inWrite.Get(), Options.In.data() + at, wanted, &put, nullptr) || put == 0) break;
      }
      inWrite.Close();
    });
  }

  ChildResult result;
  std::thread outReader;
  if (outRead.Get() != nullptr) outReader = std::thread(Drain, outRead.Get(), std::ref(result.Out));
  std::thread errReader(Drain, errRead.Get(), std::ref(result.Err));
  const bool ended = WaitForSingleObject(processHandle.Get(), ChildLimitSeconds * 1000) == WAIT_OBJECT_0;
  if (!ended) TerminateProcess(processHandle.Get(), 124);
  if (outReader.joinable()) outReader.join();
  errReader.join();
  if (feeder.joinable()) feeder.join();
  if (!ended) {
    throw std::runtime_error(Args.front() + " did not end within " + std::to_string(ChildLimitSeconds) + " s");
  }
  DWORD exitCode = 0;
  GetExitCodeProcess(processHandle.Get(), &exitCode);
  result.ExitCode = static_cast<int>(exitCode);
  return result;
}

}  // namespace quillfen::test
