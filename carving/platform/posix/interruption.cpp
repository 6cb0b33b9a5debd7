// Interruptions on POSIX systems: SIGINT, SIGTERM and SIGHUP. The handler
// only does what a signal handler may: on the first signal an atomic store
// and a write to the wake-up pipe; on the next, unlink, write and _exit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstring>

#include "carving/platform/interruption.h"
#include "carving/platform/temporary_files.h"

namespace quillfen::platform {
namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> FirstSignal{0};

// Written once when the first signal comes; the read end is what
// InterruptionDescriptor gives out.
int Wakeup[2] = {-1, -1};

// All that is written on the way out, copied before any signal is caught.
char Farewell[4096];
std::size_t FarewellSize = 0;

void OnSignal(int Signal) {
  int none = 0;
  if (!FirstSignal.compare_exchange_strong(none, Signal)) EndAtOnce(InterruptionExitCodeFor(Signal));
  const char woken = 1;
  const ssize_t written = write(Wakeup[1], &woken, 1);
  (void)written;  // nobody listens where there is no pipe
}

}  // namespace

void CatchInterruptions(const std::string& Text) {
  FarewellSize = std::min(Text.size(), sizeof Farewell);
  std::memcpy(Farewell, Text.data(), FarewellSize);
  if (Wakeup[0] < 0 && pipe2(Wakeup, O_CLOEXEC | O_NONBLOCK) != 0) Wakeup[0] = Wakeup[1] = -1;
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : EndingSignals) sigaction(signal, &action, nullptr);
}

void StopCatchingInterruptions() {
  for (const int signal : EndingSignals) std::signal(signal, SIG_DFL);
}

int InterruptionExitCode() {
  const int signal = FirstSignal.load();
  return signal == 0 ? 0 : InterruptionExitCodeFor(signal);
}

int InterruptionDescriptor() { return Wakeup[0]; }

void EndAtOnce(int ExitCode) {
  RemoveTemporaryFiles();
  const ssize_t written = write(STDERR_FILENO, Farewell, FarewellSize);
  (void)written;
  _exit(ExitCode);
}

}  // namespace quillfen::platform
