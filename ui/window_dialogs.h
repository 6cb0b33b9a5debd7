// The dialogs the window opens: the choosers behind its two "..." buttons,
// the error dialog for paths that fail their checks, and the question
// before a run into a folder on the input's storage.
#pragma once

#include <QString>
#include <memory>
#include <optional>

#include "window/storage_question.h"

class QWidget;

namespace quillfen {

// Asks the user for a path. The program uses real file dialogs; tests put
// stand-ins in their place.
class TPathChoosers {
 public:
  virtual ~TPathChoosers() = default;

  // The input file: the confirmed file's full path, which need not exist, or
  // nothing when the user cancels.
  virtual std::optional<QString> ChooseInputFile(QWidget* Owner) = 0;
  // A folder, with Prompt shown above the folders: its path as the chooser
  // gives it, or nothing when the user cancels.
  virtual std::optional<QString> ChooseOutputFolder(QWidget* Owner, const QString& Prompt) = 0;
};

// The file dialogs. The input dialog is made at its first use and then kept,
// so that it offers the last confirmed file again.
std::unique_ptr<TPathChoosers> MakeDialogChoosers();

// The modal error dialog, titled "Error", with one "OK" button, centred on
// the screen; returns when the user has confirmed it.
void ShowErrorDialog(const QString& Message);

// Question as a modal message box with the warning icon, centred on the
// screen, with a button for each answer: ChooseAnother the default, which
// Enter, Escape and closing the box give too. Returns the answer.
design::TStorageAnswer AskStorageQuestion(const design::TStorageQuestion& Question);

}  // namespace quillfen
