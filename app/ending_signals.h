// The signals that end a desktop program (SIGINT, SIGTERM, SIGHUP) end
// Quillfen promptly, also during a run, and leave no temporary file.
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
  // application's event loop ends with status 128 + the signal's number;
  // during one, the run's temporary files are removed and the program ends
  // at once with that status, since the run would hold the loop up until
  // it ended.
  explicit TEndingSignals(std::function<bool()> RunInProgress);
  ~TEndingSignals() override;

 private:
  void End();

  std::function<bool()> RunInProgress;
  QSocketNotifier* Notifier = nullptr;
};

}  // namespace quillfen
