#include "ui/application.h"

#include <QFileInfo>
#include <QMessageBox>
#include <string_view>

#include "window/application_rules.h"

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

void TApplication::ShowErrorBox(const QString& Message) {
  try {
    QMessageBox box(QMessageBox::Critical, Title(), Message, QMessageBox::Ok);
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

}  // namespace quillfen
