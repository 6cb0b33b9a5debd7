// Interruptions on POSIX systems: SIGINT, SIGTERM and SIGHUP. The handler
// only does what a signal handler may: an atomic store on the first signal;
// on the second, unlink, write and _exit.
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <string>

#include "arguments.h"
#include "interruption.h"
#include "platform.h"

namespace quillfen::cli {
namespace {

std::atomic<int> FirstSignal{0};

// "\r", blanks over the progress line, "\r", then the message: all that is
// written on the way out, made before any signal can come.
char Farewell[1024];
std::size_t FarewellSize = 0;

void OnSignal(int Signal) {
  int none = 0;
  if (FirstSignal.compare_exchange_strong(none, Signal)) return;
  platform::RemoveTemporaryFiles();
  ssize_t written = write(STDERR_FILENO, Farewell, FarewellSize);
  (void)written;
  _exit(128 + Signal);
}

void PrepareFarewell(std::size_t ProgressWidth) {
  const std::string message = std::string(ProgramName) + ": interrupted again: stopped at once\n";
  const std::size_t blanks = std::min(ProgressWidth, sizeof Farewell - message.size() - 2);
  std::string text;
  // GCC 12 at -O3 takes putting a text in front of a std::string for a copy
  // between overlapping bytes (its bug 105329): a false -Wrestrict.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
  if (blanks > 0) text = "\r" + std::string(blanks, ' ') + "\r";
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  text += message;
  std::memcpy(Farewell, text.data(), text.size());
  FarewellSize = text.size();
}

}  // namespace

void CatchInterruptions(std::size_t ProgressWidth) {
  PrepareFarewell(ProgressWidth);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaction(signal, &action, nullptr);
}

int InterruptionExitCode() {
  const int signal = FirstSignal.load();
  return signal == 0 ? 0 : 128 + signal;
}

}  // namespace quillfen::cli
