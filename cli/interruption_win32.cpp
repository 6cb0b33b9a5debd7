// Interruptions on Windows: Ctrl+C and Ctrl+Break, and the console closing.
// The console calls the handler on a thread of its own. The first Ctrl+C
// asks the run to end its search and to write the streams found so far; the
// second, like the console closing, removes the temporary files and ends the
// process at once. Exit statuses are those of the POSIX signals.
#include <windows.h>

#include <algorithm>
#include <atomic>
#include <string>

#include "carving/platform/temporary_files.h"
#include "cli/arguments.h"
#include "cli/interruption.h"

namespace quillfen::cli {
namespace {

constexpr int Interrupt = 2;  // SIGINT's number
constexpr int Hangup = 1;     // SIGHUP's number

std::atomic<int> FirstSignal{0};
std::string Farewell;  // made before any interruption can come

[[noreturn]] void EndAtOnce(int Signal) {
  platform::RemoveTemporaryFiles();
  DWORD written = 0;
  WriteFile(GetStdHandle(STD_ERROR_HANDLE), Farewell.data(), static_cast<DWORD>(Farewell.size()), &written, nullptr);
  ExitProcess(static_cast<UINT>(128 + Signal));
}

BOOL WINAPI OnControl(DWORD Event) {
  if (Event != CTRL_C_EVENT && Event != CTRL_BREAK_EVENT) EndAtOnce(Hangup);
  int none = 0;
  if (FirstSignal.compare_exchange_strong(none, Interrupt)) return TRUE;
  EndAtOnce(Interrupt);
}

}  // namespace

void CatchInterruptions(std::size_t ProgressWidth) {
  const std::string message = std::string(ProgramName) + ": interrupted again: stopped at once\n";
  Farewell = ProgressWidth > 0 ? "\r" + std::string(std::min<std::size_t>(ProgressWidth, 1000), ' ') + "\r" : "";
  Farewell += message;
  SetConsoleCtrlHandler(OnControl, TRUE);
}

int InterruptionExitCode() {
  const int signal = FirstSignal.load();
  return signal == 0 ? 0 : 128 + signal;
}

}  // namespace quillfen::cli
