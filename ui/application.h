// The application object: starts the platform, owns the message loop and
// shows the errors that escape the window's click handlers.
#pragma once

#include <QApplication>
#include <QString>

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

  // Shows Message as it stands (see design::ErrorMessage) in the plain error
  // box, owned by the application, under the application's title, and
  // returns when the user has confirmed it. Never throws.
  void ShowErrorBox(const QString& Message);
};

// The title rule of application_rules.h for Qt's texts.
QString ApplicationTitle(const QString& FileName);

}  // namespace quillfen
