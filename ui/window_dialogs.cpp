#include "ui/window_dialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>

#include "window/form1_design.h"

namespace quillfen {
namespace {

class TDialogChoosers : public TPathChoosers {
 public:
  std::optional<QString> ChooseInputFile(QWidget* Owner) override {
    if (OpenDialog1 == nullptr || OpenDialog1->parentWidget() != Owner) OpenDialog1 = MakeOpenDialog(Owner);
    if (LastFile.isEmpty())
      OpenDialog1->setDirectory(QDir::currentPath());
    else
      OpenDialog1->selectFile(LastFile);
    if (OpenDialog1->exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = OpenDialog1->selectedFiles();
    if (files.isEmpty()) return std::nullopt;
    LastFile = files.first();
    return LastFile;
  }

  std::optional<QString> ChooseOutputFolder(QWidget* Owner, const QString& Prompt) override {
    QFileDialog chooser(Owner);
    chooser.setFileMode(QFileDialog::Directory);
    // Qt's own dialog, since only it has a place for the prompt above the
    // folder view; it also lists nothing but folders.
    chooser.setOptions(QFileDialog::ShowDirsOnly | QFileDialog::DontUseNativeDialog);
    chooser.setLabelText(QFileDialog::LookIn, Prompt);
    chooser.setDirectory(QDir::currentPath());
    if (chooser.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList folders = chooser.selectedFiles();
    if (folders.isEmpty()) return std::nullopt;
    return folders.first();
  }

 private:
  static QFileDialog* MakeOpenDialog(QWidget* Owner) {
    auto* dialog = new QFileDialog(Owner);
    dialog->setObjectName(QStringLiteral("OpenDialog1"));
    dialog->setAcceptMode(QFileDialog::AcceptOpen);
    // A typed name that does not exist may be confirmed; the run checks it.
    dialog->setFileMode(QFileDialog::AnyFile);
    // "*", not "*.*": names without a dot are files too.
    dialog->setNameFilter(QStringLiteral("All files (*)"));
    return dialog;
  }

  QPointer<QFileDialog> OpenDialog1;
  QString LastFile;
};

}  // namespace

std::unique_ptr<TPathChoosers> MakeDialogChoosers() { return std::make_unique<TDialogChoosers>(); }

void ShowErrorDialog(const QString& Message) {
  // No parent: the dialog belongs to the application and is centred on the
  // screen rather than over the window.
  QMessageBox box(QMessageBox::Critical, QString::fromUtf8(design::ErrorDialogTitle), Message, QMessageBox::Ok);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
}

design::TStorageAnswer AskStorageQuestion(const design::TStorageQuestion& Question) {
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(Question.Caption),
                  QString::fromStdString(Question.Text));
  QPushButton* chooseAnother =
      box.addButton(QString::fromStdString(Question.ChooseAnother), QMessageBox::RejectRole);
  QPushButton* writeAnyway = box.addButton(QString::fromStdString(Question.WriteAnyway), QMessageBox::AcceptRole);
  box.setDefaultButton(chooseAnother);
  box.setEscapeButton(chooseAnother);
  box.setWindowModality(Qt::ApplicationModal);
  box.exec();
  return box.clickedButton() == writeAnyway ? design::saWriteAnyway : design::saChooseAnother;
}

}  // namespace quillfen
