// Quillfen's desktop program: the application object, its one window and the
// message loop.
#include "Unit1.h"
#include "application.h"
#include "ending_signals.h"

int main(int argc, char** argv) {
  quillfen::TApplication application(argc, argv);
  quillfen::TForm1 Form1;
  const quillfen::TEndingSignals endingSignals([&Form1] { return Form1.Running(); });
  Form1.show();
  return application.exec();
}
