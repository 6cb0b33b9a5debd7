// The handler writes the signal's number into a pipe, the only thing it
// does; the event loop reads it on its next turn, which during a run comes
// with the run's next yield.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QSocketNotifier>
#include <csignal>

#include "app/ending_signals.h"
#include "carving/platform/temporary_files.h"

namespace quillfen {
namespace {

int SignalPipe[2] = {-1, -1};
constexpr int EndingSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnSignal(int Signal) {
  const auto number = static_cast<unsigned char>(Signal);
  const ssize_t written = write(SignalPipe[1], &number, 1);
  (void)written;  // a full pipe already holds a signal to end on
}

}  // namespace

TEndingSignals::TEndingSignals(std::function<bool()> InProgress)
    : RunInProgress(std::move(InProgress)) {
  if (SignalPipe[0] < 0 && pipe2(SignalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  Notifier = new QSocketNotifier(SignalPipe[0], QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, &TEndingSignals::End);
  struct sigaction action {};
  action.sa_handler = OnSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  for (const int signal : EndingSignals) sigaction(signal, &action, nullptr);
}

TEndingSignals::~TEndingSignals() {
  for (const int signal : EndingSignals) std::signal(signal, SIG_DFL);
}

void TEndingSignals::End() {
  unsigned char number = 0;
  if (read(SignalPipe[0], &number, 1) != 1) return;
  const int status = 128 + number;
  if (RunInProgress && RunInProgress()) {
    // The copies in flight are unnamed files, gone with the process, or
    // hidden ones, removed here.
    platform::RemoveTemporaryFiles();
    _exit(status);
  }
  QCoreApplication::exit(status);
}

}  // namespace quillfen
