// Interruptions on Windows: Ctrl+C and Ctrl+Break, and the console closing
// (or the session ending). The console calls the handler on a thread of its
// own, where Again runs as it is. The first Ctrl+C is recorded; the next,
// like the console closing, ends the process, after Again. Exit statuses
// are those of the POSIX signals.
#include <windows.h>

#include <atomic>
#include <mutex>

#include "carving/platform/interruption.h"
#include "carving/platform/temporary_files.h"

namespace quillfen::platform {
namespace {

std::atomic<int> FirstSignal{0};
std::string Farewell;  // made before any interruption can come

// Held while Again runs, and by EndAtOnceFromNowOn while it drops it.
std::mutex AgainLock;
TInterruptedAgain Again;

[[noreturn]] void EndAfterAgain(int ExitCode) {
  // Held to the end, so that EndAtOnceFromNowOn waits for it.
  const std::lock_guard<std::mutex> guard(AgainLock);
  if (Again) Again(ExitCode);
  EndAtOnce(ExitCode);
}

BOOL WINAPI OnControl(DWORD Event) {
  int none = 0;
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) {
    FirstSignal.compare_exchange_strong(none, HangupSignal);
    EndAfterAgain(InterruptionExitCodeFor(HangupSignal));
  }
  if (FirstSignal.compare_exchange_strong(none, InterruptSignal)) return TRUE;
  EndAfterAgain(InterruptionExitCodeFor(InterruptSignal));
}

}  // namespace

void CatchInterruptions(const std::string& Text, TInterruptedAgain OnAgain) {
  Farewell = Text.substr(0, 4096);
  {
    const std::lock_guard<std::mutex> guard(AgainLock);
    Again = std::move(OnAgain);
  }
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void EndAtOnceFromNowOn() {
  const std::lock_guard<std::mutex> guard(AgainLock);
  Again = {};
}

void StopCatchingInterruptions() { SetConsoleCtrlHandler(OnControl, FALSE); }

int InterruptionExitCode() {
  const int signal = FirstSignal.load();
  return signal == 0 ? 0 : InterruptionExitCodeFor(signal);
}

int InterruptionDescriptor() { return -1; }

void EndAtOnce(int ExitCode) {
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) Sleep(INFINITE);
  }
  RemoveTemporaryFiles();
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), Farewell.data(), static_cast<DWORD>(Farewell.size()), &written, nullptr);
  ExitProcess(static_cast<UINT>(ExitCode));
}

}  // namespace quillfen::platform
