/*
 * Passes a run's progress straight to the form and rations event handling by a timer.
 */
#include "ui/window_progress.h"

#include <QCoreApplication>
#include <QLabel>

#include "ui/Unit1.h"

namespace quillfen {

void TWindowProgress::SetBusy(bool Busy) { Form.SetControlsEnabled(!Busy); }

void TWindowProgress::ShowStatus(const std::string& Text) {
  Form.SetLabelCaption(Form.Label5, QString::fromStdString(Text));
}

void TWindowProgress::ShowNumber(std::int32_t N) { Form.SetLabelCaption(Form.Label4, QString::number(N)); }

void TWindowProgress::Yield() {
  // The timer is invalid until first started, so the first call never returns here.
  if (SinceEvents.isValid() && SinceEvents.elapsed() < YieldIntervalMs) return;
  QCoreApplication::processEvents(QEventLoop::AllEvents);
  // Restarted only after the events, so time spent handling them does not count towards the
  // interval.
  SinceEvents.start();
}

}  // namespace quillfen
