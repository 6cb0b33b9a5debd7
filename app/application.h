// The application object: starts the platform, owns the message loop and
// shows the errors that escape the window's click handlers.
#pragma once

#include <QApplication>
#include <QString>
#include <exception>

namespace quillfen {

class TApplication : public QApplication {
  Q_OBJECT

 public:
  // Takes only argv[0]: the program reads nothing from its command line, not
  // even the toolkit's own options.
  TApplication(int& ArgumentCount, char** Arguments);

  // The running application object, or nullptr when the process runs another
  // QApplication (or none).
  static TApplication* Instance();

  // The executable file's name as the title of the application's own boxes.
  QString Title() const;

  // Shows Error in the plain error box, owned by the application, and returns
  // when the user has confirmed it. Never throws.
  void ShowException(const std::exception& Error);
  // The same for an error that carries no message of its own.
  void ShowUnknownException();

 private:
  void ShowErrorBox(const QString& Message);
};

// The rules of application_rules.h for Qt's texts.
QString ApplicationTitle(const QString& FileName);
QString MessageWithFullStop(const QString& Message);

}  // namespace quillfen
