// Quillfen's desktop program: the application object, its one window and the
// message loop.
#include <memory>

#include "app/display_check.h"
#include "app/ending_signals.h"
#include "ui/Unit1.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  if (quillfen::DisplayMissing()) quillfen::ExitForMissingDisplay();
  std::unique_ptr<quillfen::TApplication> application;
  {
    const quillfen::TDisplayGuard guard;
    application = std::make_unique<quillfen::TApplication>(argc, argv);
  }
  quillfen::TForm1 Form1;
  const quillfen::TEndingSignals endingSignals([&Form1] { return Form1.Running(); });
  Form1.show();
  return application->exec();
}
