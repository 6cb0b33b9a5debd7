// The window as the program runs it, ending signals included, for tests
// that signal it from outside: prints "ready" once it catches them, then
// each phase the window shows. Given an input and an output folder, it
// scans them at once.
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "app/ending_signals.h"
#include "ui/Unit1.h"
#include "ui/application.h"

int main(int argc, char** argv) {
  quillfen::TApplication application(argc, argv);
  quillfen::TForm1 Form1;
  const quillfen::TEndingSignals endingSignals([&Form1] { return Form1.Running(); });
  Form1.show();
  QString shown;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (Form1.Label5->text() == shown) return;
    shown = Form1.Label5->text();
    std::printf("%s\n", qPrintable(shown));
    std::fflush(stdout);
  });
  watch.start(5);
  if (argc == 3) {
    Form1.Edit1->setText(QString::fromLocal8Bit(argv[1]));
    Form1.Edit2->setText(QString::fromLocal8Bit(argv[2]));
    QTimer::singleShot(0, Form1.Button3, &QPushButton::click);
  }
  std::printf("ready\n");
  std::fflush(stdout);
  return application.exec();
}
