// PipeFeeder on Windows: a named pipe, connected and written with
// overlapped calls, each wait with a time limit; the thread owns the pipe.
#include <windows.h>

#include <chrono>
#include <stdexcept>

#include "tests/support/pipe_feeder.h"

namespace quillfen::test {
namespace {

constexpr auto FeedLimit = std::chrono::seconds(20);
constexpr DWORD Slice = 100;

std::wstring Widen(const std::string& Text) { return std::wstring(Text.begin(), Text.end()); }

// Waits for an overlapped call in slices until it completes; false when
// Stopping was set or the deadline passed, with the call cancelled.
bool Complete(HANDLE Pipe, OVERLAPPED& Call, DWORD& Done, const std::atomic<bool>& Stopping,
              std::chrono::steady_clock::time_point Deadline) {
  while (WaitForSingleObject(Call.hEvent, Slice) == WAIT_TIMEOUT) {
    if (Stopping || std::chrono::steady_clock::now() > Deadline) {
      CancelIo(Pipe);
      WaitForSingleObject(Call.hEvent, INFINITE);
      return false;
    }
  }
  return GetOverlappedResult(Pipe, &Call, &Done, FALSE) != 0;
}

}  // namespace

PipeFeeder::PipeFeeder(const std::string&, Bytes Data, bool HoldOpen) : Data(std::move(Data)), HoldOpen(HoldOpen) {
  static std::atomic<int> count{0};
  PipePath = "\\\\.\\pipe\\quillfen-test-" + std::to_string(GetCurrentProcessId()) + "-" + std::to_string(count++);
  const HANDLE pipe = CreateNamedPipeW(Widen(PipePath).c_str(), PIPE_ACCESS_OUTBOUND | FILE_FLAG_OVERLAPPED,
                                       PIPE_TYPE_BYTE | PIPE_WAIT, 1, 65536, 65536, 0, nullptr);
  if (pipe == INVALID_HANDLE_VALUE) throw std::runtime_error("CreateNamedPipe failed");
  Handle = reinterpret_cast<std::intptr_t>(pipe);
  Feeder = std::thread([this] { Feed(); });
}

PipeFeeder::~PipeFeeder() {
  Stopping = true;
  Feeder.join();
}

void PipeFeeder::Feed() {
  const HANDLE pipe = reinterpret_cast<HANDLE>(Handle);
  const auto deadline = std::chrono::steady_clock::now() + FeedLimit;
  OVERLAPPED call{};
  call.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
  DWORD done = 0;
  const bool connected = ConnectNamedPipe(pipe, &call) || GetLastError() == ERROR_PIPE_CONNECTED ||
                         (GetLastError() == ERROR_IO_PENDING && Complete(pipe, call, done, Stopping, deadline));
  while (connected && Written < Data.size()) {
    ResetEvent(call.hEvent);
    const auto wanted = static_cast<DWORD>(std::min<std::size_t>(Data.size() - Written, 65536));
    if (!WriteFile(pipe, Data.data() + Written, wanted, nullptr, &call) && GetLastError() != ERROR_IO_PENDING) break;
    if (!Complete(pipe, call, done, Stopping, deadline)) break;
    Written += done;
  }
  while (connected && HoldOpen && !Stopping && std::chrono::steady_clock::now() < deadline) Sleep(10);
  CloseHandle(call.hEvent);
  // Closed, not disconnected: the reader still gets what the pipe holds,
  // then the pipe's end.
  CloseHandle(pipe);
}

}  // namespace quillfen::test
