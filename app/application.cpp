#include "application.h"

#include <QFileInfo>
#include <QMessageBox>
#include <new>

namespace quillfen {
namespace {

// QApplication keeps a reference to the count it is given, so it must
// outlive the application object.
int ProgramNameOnly = 1;

}  // namespace

TApplication::TApplication(int& ArgumentCount, char** Arguments)
    : QApplication(ProgramNameOnly, Arguments) {
  (void)ArgumentCount;
  // Ties the window to the installed quillfen.desktop, for its icon and name
  // in panels that go by it.
  setDesktopFileName(QStringLiteral("quillfen"));
}

TApplication* TApplication::Instance() { return qobject_cast<TApplication*>(QCoreApplication::instance()); }

QString TApplication::Title() const { return ApplicationTitle(QFileInfo(applicationFilePath()).fileName()); }

void TApplication::ShowException(const std::exception& Error) {
  // A failed allocation says "std::bad_alloc"; the user is told what it means.
  if (dynamic_cast<const std::bad_alloc*>(&Error) != nullptr) {
    ShowErrorBox(QStringLiteral("Out of memory"));
    return;
  }
  ShowErrorBox(QString::fromStdString(Error.what()));
}

void TApplication::ShowUnknownException() { ShowErrorBox(QStringLiteral("Unknown error")); }

void TApplication::ShowErrorBox(const QString& Message) {
  try {
    QMessageBox box(QMessageBox::Critical, Title(), MessageWithFullStop(Message), QMessageBox::Ok);
    box.exec();
  } catch (...) {
    // Nothing is left to report a failure of the report itself to; the
    // program carries on as it would after the box.
  }
}

QString ApplicationTitle(const QString& FileName) {
  const QString name = FileName.section(QLatin1Char('.'), 0, 0);
  if (name.isEmpty()) return name;
  return name.left(1) + name.mid(1).toLower();
}

QString MessageWithFullStop(const QString& Message) {
  if (!Message.isEmpty() && Message.back() > QLatin1Char('.')) return Message + QLatin1Char('.');
  return Message;
}

}  // namespace quillfen
