// Quillfen's desktop program: the application object, its one window and the
// message loop.
#include "Unit1.h"
#include "application.h"

int main(int argc, char** argv) {
  quillfen::TApplication application(argc, argv);
  quillfen::TForm1 Form1;
  Form1.show();
  return application.exec();
}
