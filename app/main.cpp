// Quillfen's desktop program: the application object, its one window and the
// message loop.
#include <memory>

#include "Unit1.h"
#include "application.h"
#include "display_check.h"
#include "ending_signals.h"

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
