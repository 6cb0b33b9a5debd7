// Binds a run's progress to the window: the busy switch to the controls, the
// phase and the number to their labels, and yields to the message loop.
#pragma once

#include <QElapsedTimer>

#include "window/text_progress.h"

namespace quillfen {

class TForm1;

class TWindowProgress : public TTextProgress {
 public:
  // The longest the window goes without handling its events while the run
  // yields: 20 ms keeps the labels moving 50 times a second, while handling
  // the events costs the run only a small share of its time.
  static constexpr qint64 YieldIntervalMs = 20;

  explicit TWindowProgress(TForm1& Form) : Form(Form) {}

  void SetBusy(bool Busy) override;
  void ShowStatus(const std::string& Text) override;
  void ShowNumber(std::int32_t N) override;
  // Handles every event that is waiting, unless it did so less than
  // YieldIntervalMs ago; the run calls this far more often than a screen
  // can show.
  void Yield() override;

 private:
  TForm1& Form;
  QElapsedTimer SinceEvents;
};

}  // namespace quillfen
