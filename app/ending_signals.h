// The signals that end a desktop program (SIGINT, SIGTERM, SIGHUP) end
// Quillfen promptly, also during a run, and leave no temporary file. The
// engine's interruptions (carving/platform/interruption.h) catch them; this
// object brings the first into the event loop.
#pragma once

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace quillfen {

class TEndingSignals : public QObject {
  Q_OBJECT

 public:
  // Catches the signals from now on, for as long as the object lives.
  // RunInProgress tells whether a run is under way: when none is, the
  // application's event loop ends with status 128 + the first signal's
  // number; during one, the run's temporary files are removed and the
  // program ends at once with that status, since the run would hold the loop
  // up until it ended. A second signal ends the program at once either way.
  explicit TEndingSignals(std::function<bool()> RunInProgress);
  ~TEndingSignals() override;

 private:
  void End();

  std::function<bool()> RunInProgress;
  QSocketNotifier* Notifier = nullptr;
};

}  // namespace quillfen
