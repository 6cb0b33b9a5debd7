// Binds a run's progress to the window: the busy switch to the controls, the
// phase and the number to their labels, and yields to the message loop.
#pragma once

#include "window/text_progress.h"

namespace quillfen {

class TApplication;
class TForm1;

class TWindowProgress : public TTextProgress {
 public:
  TWindowProgress(TForm1& Form, TApplication& Application) : Form(Form), Application(Application) {}

  void SetBusy(bool Busy) override;
  void ShowStatus(const std::string& Text) override;
  void ShowNumber(std::int32_t N) override;
  // Dispatches every message that is waiting (painting, input, a close
  // request), then returns.
  void Yield() override;

 private:
  TForm1& Form;
  TApplication& Application;
};

}  // namespace quillfen
