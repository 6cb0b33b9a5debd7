// The program's one window: an input file, an output folder, "Scan" and
// "Quit", with the number of streams and the run's phase shown live.
#pragma once

#include <QWidget>
#include <functional>
#include <memory>
#include <string>

#include "window/form1_decisions.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace quillfen {

namespace design {
struct TControlDesign;
}
class TPathChoosers;

class TForm1 : public QWidget, private design::TForm1View {
  Q_OBJECT

 public:
  explicit TForm1(QWidget* Parent = nullptr);
  ~TForm1() override;

  QLabel* Label1;
  QLineEdit* Edit1;
  QPushButton* Button1;
  QLabel* Label2;
  QLineEdit* Edit2;
  QPushButton* Button2;
  QLabel* Label3;
  QLabel* Label4;
  QLabel* Label5;
  QPushButton* Button3;
  QPushButton* Button4;

  // Switches the edits and the buttons on or off together; a switched-off
  // edit takes the window's colour. Labels stay on.
  void SetControlsEnabled(bool Enabled);

  // Sets a label's text and sizes it to that text, growing to the right.
  void SetLabelCaption(QLabel* Label, const QString& Caption);

  // The click handlers. Errors pass through them; the window catches them
  // where it handles the click.
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button4Click();

  // Replaces the dialogs behind the two "..." buttons.
  void SetPathChoosers(std::unique_ptr<TPathChoosers> Choosers);

  // True while a run is in progress inside Button3Click.
  bool Running() const { return RunDepth > 0; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void AddControl(const design::TControlDesign& Control);
  void SetEditEnabled(QLineEdit* Edit, bool Enabled);
  QLineEdit* EditOf(design::TEdit Edit) const;

  // Runs a click handler as the shared decisions do; then honours a close
  // requested during a run.
  void HandleClick(void (TForm1::*Handler)());

  // TForm1View: Qt's side of the shared decisions.
  std::string PathText(design::TEdit Edit) const override;
  void FocusEdit(design::TEdit Edit) override;
  std::function<void()> FocusReturn() override;
  void ShowMessage(const design::TMessage& Message) override;
  design::TStorageAnswer Ask(const design::TStorageQuestion& Question) override;

  std::unique_ptr<TPathChoosers> Choosers;
  int RunDepth = 0;
  bool CloseRequested = false;
  bool Centred = false;
};

}  // namespace quillfen
