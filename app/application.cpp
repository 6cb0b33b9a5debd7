#include "app/application.h"

#include <QFileInfo>
#include <QMessageBox>
#include <new>
#include <string_view>

#include "ui/application_rules.h"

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
  const auto lowerCase = [](std::string_view Text) {
    return QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).toLower().toStdString();
  };
  return QString::fromStdString(ApplicationTitle(FileName.toStdString(), lowerCase));
}

QString MessageWithFullStop(const QString& Message) {
  return QString::fromStdString(MessageWithFullStop(Message.toStdString()));
}

}  // namespace quillfen
