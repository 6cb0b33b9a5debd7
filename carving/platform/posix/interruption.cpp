// Interruptions on POSIX systems: SIGINT, SIGTERM and SIGHUP. The handler
// only does what a signal handler may: on the first signal an atomic store
// and a write to the wake-up pipe; on the next, a write to the pipe of the
// thread that does what the host asked for (Again), or, without one,
// unlink, write and _exit.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

#include "carving/platform/interruption.h"
#include "carving/platform/temporary_files.h"

namespace quillfen::platform {
namespace {

constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

std::atomic<int> FirstSignal{0};

// Written once when the first signal comes; the read end is what
// InterruptionDescriptor gives out.
int Wakeup[2] = {-1, -1};

// Each signal after the first is written here, for the thread that runs
// Again; only while that thread is there to read it.
int Later[2] = {-1, -1};
std::atomic<bool> LaterRead{false};
// Set by a signal after the first, before it looks at LaterRead.
std::atomic<bool> LaterCame{false};

// Held while Again runs, and by EndAtOnceFromNowOn while it drops it.
std::mutex AgainLock;
TInterruptedAgain Again;

// All that is written on the way out, copied before any signal is caught.
char Farewell[4096];
std::size_t FarewellSize = 0;

void OnSignal(int Signal) {
  const int saved = errno;
  int none = 0;
  if (FirstSignal.compare_exchange_strong(none, Signal)) {
    const char woken = 1;
    const ssize_t written = write(Wakeup[1], &woken, 1);
    (void)written;  // nobody listens where there is no pipe
  } else {
    LaterCame.store(true);
    if (!LaterRead.load()) EndAtOnce(InterruptionExitCodeFor(Signal));
    const auto number = static_cast<unsigned char>(Signal);
    const ssize_t written = write(Later[1], &number, 1);
    (void)written;  // a full pipe: the thread has one to read already
  }
  errno = saved;
}

// The thread that waits for the second signal and does what Again asks.
void ReadLaterSignals() {
  unsigned char number = 0;
  for (;;) {
    const ssize_t got = read(Later[0], &number, 1);
    if (got == 1) break;
    if (got < 0 && errno == EINTR) continue;
    // The pipe broke: the signals are left to the handler.
    LaterRead.store(false);
    if (LaterCame.load()) EndAtOnce(InterruptionExitCodeFor(FirstSignal.load()));
    return;
  }
  const int exitCode = InterruptionExitCodeFor(number);
  // Held to the end, so that EndAtOnceFromNowOn waits for it.
  const std::lock_guard<std::mutex> guard(AgainLock);
  if (Again) Again(exitCode);
  EndAtOnce(exitCode);
}

// Starts the thread for Again; false where it cannot be had.
bool StartLaterThread() {
  if (Later[0] < 0 && pipe2(Later, O_CLOEXEC | O_NONBLOCK) != 0) {
    Later[0] = Later[1] = -1;
    return false;
  }
  // The thread waits in its read; only the handler's end is non-blocking.
  fcntl(Later[0], F_SETFL, fcntl(Later[0], F_GETFL) & ~O_NONBLOCK);
  try {
    std::thread(ReadLaterSignals).detach();
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

}  // namespace

void CatchInterruptions(const std::string& Text, TInterruptedAgain OnAgain) {
  FarewellSize = std::min(Text.size(), sizeof Farewell);
  std::memcpy(Farewell, Text.data(), FarewellSize);
  if (Wakeup[0] < 0 && pipe2(Wakeup, O_CLOEXEC | O_NONBLOCK) != 0) Wakeup[0] = Wakeup[1] = -1;
  if (OnAgain && !LaterRead.load()) {
    Again = std::move(OnAgain);
    LaterRead.store(StartLaterThread());
  }
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : EndingSignals) sigaction(signal, &action, nullptr);
}

void EndAtOnceFromNowOn() {
  LaterRead.store(false);
  // A signal that found the thread there is its to act on: it ends the
  // process, after Again.
  if (LaterCame.load()) {
    for (;;) pause();
  }
  const std::lock_guard<std::mutex> guard(AgainLock);
  Again = {};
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
  static std::atomic<bool> ending{false};
  if (ending.exchange(true)) {
    for (;;) pause();
  }
  RemoveTemporaryFiles();
  const ssize_t written = write(STDERR_FILENO, Farewell, FarewellSize);
  (void)written;
  _exit(ExitCode);
}

}  // namespace quillfen::platform
