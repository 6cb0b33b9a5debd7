// Quillfen's desktop program on Windows: the application object, its one
// window and the message loop.
#include "win32/windows_api.h"

#include "win32/Unit1.h"
#include "win32/application.h"

int WINAPI WinMain(HINSTANCE Module, HINSTANCE, LPSTR, int CmdShow) {
  quillfen::TApplication Application(Module);
  quillfen::TForm1 Form1(Application);
  Application.SetMainForm(Form1.Handle());
  ShowWindow(Form1.Handle(), CmdShow);
  Application.Run();
  return 0;
}
