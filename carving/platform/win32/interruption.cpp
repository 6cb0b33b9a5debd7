// Interruptions on Windows: Ctrl+C and Ctrl+Break, and the console closing
// (or the session ending). The console calls the handler on a thread of its
// own. The first Ctrl+C is recorded; the next, like the console closing,
// ends the process at once. Exit statuses are those of the POSIX signals.
#include <windows.h>

#include <atomic>

#include "carving/platform/interruption.h"
#include "carving/platform/temporary_files.h"

namespace quillfen::platform {
namespace {

std::atomic<int> FirstSignal{0};
std::string Farewell;  // made before any interruption can come

BOOL WINAPI OnControl(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) EndAtOnce(InterruptionExitCodeFor(HangupSignal));
  int none = 0;
  if (FirstSignal.compare_exchange_strong(none, InterruptSignal)) return TRUE;
  EndAtOnce(InterruptionExitCodeFor(InterruptSignal));
}

}  // namespace

void CatchInterruptions(const std::string& Text) {
  Farewell = Text.substr(0, 4096);
  SetConsoleCtrlHandler(OnControl, TRUE);
}

void StopCatchingInterruptions() { SetConsoleCtrlHandler(OnControl, FALSE); }

int InterruptionExitCode() {
  const int signal = FirstSignal.load();
  return signal == 0 ? 0 : InterruptionExitCodeFor(signal);
}

int InterruptionDescriptor() { return -1; }

void EndAtOnce(int ExitCode) {
  RemoveTemporaryFiles();
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), Farewell.data(), static_cast<DWORD>(Farewell.size()), &written, nullptr);
  ExitProcess(static_cast<UINT>(ExitCode));
}

}  // namespace quillfen::platform
