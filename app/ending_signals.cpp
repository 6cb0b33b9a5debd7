// The engine catches the signals (carving/platform/interruption.h); the
// event loop hears of the first through the descriptor it makes readable, on
// its next turn, which during a run comes with the run's next yield.
#include "app/ending_signals.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include "carving/platform/interruption.h"

namespace quillfen {

TEndingSignals::TEndingSignals(std::function<bool()> InProgress)
    : RunInProgress(std::move(InProgress)) {
  platform::CatchInterruptions();
  const int descriptor = platform::InterruptionDescriptor();
  if (descriptor < 0) {
    // With nothing to wake the loop, the signals keep their default actions.
    platform::StopCatchingInterruptions();
    return;
  }
  Notifier = new QSocketNotifier(descriptor, QSocketNotifier::Read, this);
  connect(Notifier, &QSocketNotifier::activated, this, &TEndingSignals::End);
}

TEndingSignals::~TEndingSignals() { platform::StopCatchingInterruptions(); }

void TEndingSignals::End() {
  // The descriptor stays readable: the first signal is heard once; a later
  // one ends the program by itself.
  Notifier->setEnabled(false);
  const int status = platform::InterruptionExitCode();
  if (RunInProgress && RunInProgress()) {
    // The copies in flight are unnamed files, gone with the process, or
    // hidden ones, removed on the way out.
    platform::EndAtOnce(status);
  }
  QCoreApplication::exit(status);
}

}  // namespace quillfen
