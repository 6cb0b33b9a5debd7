/*
 * Builds the main window from the design tables and connects Qt's events to the decisions kept in
 * the design namespace. The constructor creates the controls first and then looks them up by name,
 * so the control pointers hold nothing usable before that. Clicks pass through HandleClick, which
 * runs the handler under design::HandleClick and afterwards carries out a close that was put off.
 * A scan raises RunDepth while it lasts; closeEvent reads it through Running() and, instead of
 * closing, sets CloseRequested for HandleClick to find.
 */
#include "ui/Unit1.h"

#include <QCloseEvent>
#include <QFile>
#include <QFontDatabase>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

#include "carving/run.h"
#include "ui/application.h"
#include "ui/window_dialogs.h"
#include "ui/window_progress.h"
#include "window/form1_design.h"

// Resources compiled into a static library are registered only when asked
// for by name, outside any namespace.
static void RegisterIconResource() { Q_INIT_RESOURCE(quillfen); }

namespace quillfen {
namespace {

using design::TControlDesign;

// Family first, then the system's own font of the same kind where the
// family is missing.
QFont FontWithFallback(const QString& Family, int PixelSize, QFont::StyleHint Hint,
                       QFontDatabase::SystemFont Fallback) {
  QFont font;
  font.setFamilies({Family, QFontDatabase::systemFont(Fallback).family()});
  font.setStyleHint(Hint);
  font.setFixedPitch(Fallback == QFontDatabase::FixedFont);
  font.setPixelSize(PixelSize);
  font.setWeight(QFont::Normal);
  font.setItalic(false);
  return font;
}

QFont WindowFont() {
  // The height is negated because setPixelSize takes only positive sizes: a design height of -13
  // gives 13 pixels.
  return FontWithFallback(QString::fromUtf8(design::WindowFont.Name), -design::WindowFont.Height, QFont::SansSerif,
                          QFontDatabase::GeneralFont);
}

QFont ControlFont() {
  return FontWithFallback(QString::fromUtf8(design::ControlFont.Name), -design::ControlFont.Height,
                          QFont::TypeWriter, QFontDatabase::FixedFont);
}

QIcon MainIcon() {
  // Must come before addFile, since the ":/MAINICON" paths can be found only once the resource is
  // registered.
  RegisterIconResource();
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/MAINICON/quillfen-%1.png").arg(size), QSize(size, size));
  return icon;
}

// Counts a run for as long as it lives, also when the run throws.
class TRunScope {
 public:
  // Inside this body Depth is the parameter, not the member, but both refer to the same counter.
  explicit TRunScope(int& Depth) : Depth(Depth) { ++Depth; }
  ~TRunScope() { --Depth; }
  // A copy would lower the counter a second time when destroyed.
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;

 private:
  // A reference, so the counter must outlive the scope.
  int& Depth;
};

}  // namespace

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Choosers(MakeDialogChoosers()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QString::fromUtf8(design::Form1Caption));
  setWindowIcon(MainIcon());
  setFont(WindowFont());
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  setFixedSize(design::Form1ClientWidth, design::Form1ClientHeight);

  // Gives the controls the object names that the lookups below rely on. A name or class that
  // differs from the design makes findChild return nullptr.
  for (const TControlDesign& control : design::Form1Controls) AddControl(control);
  Label1 = findChild<QLabel*>(QStringLiteral("Label1"));
  Edit1 = findChild<QLineEdit*>(QStringLiteral("Edit1"));
  Button1 = findChild<QPushButton*>(QStringLiteral("Button1"));
  Label2 = findChild<QLabel*>(QStringLiteral("Label2"));
  Edit2 = findChild<QLineEdit*>(QStringLiteral("Edit2"));
  Button2 = findChild<QPushButton*>(QStringLiteral("Button2"));
  Label3 = findChild<QLabel*>(QStringLiteral("Label3"));
  Label4 = findChild<QLabel*>(QStringLiteral("Label4"));
  Label5 = findChild<QLabel*>(QStringLiteral("Label5"));
  Button3 = findChild<QPushButton*>(QStringLiteral("Button3"));
  Button4 = findChild<QPushButton*>(QStringLiteral("Button4"));

  QWidget* previous = nullptr;
  // Links neighbours in pairs: stops A, B, C give A to B, then B to C. The first stop has no
  // predecessor and is only remembered.
  for (const TControlDesign* stop : design::TabOrder()) {
    QWidget* control = findChild<QWidget*>(QString::fromUtf8(stop->Name));
    if (previous != nullptr) setTabOrder(previous, control);
    previous = control;
  }

  connect(Button1, &QPushButton::clicked, this, [this] { HandleClick(&TForm1::Button1Click); });
  connect(Button2, &QPushButton::clicked, this, [this] { HandleClick(&TForm1::Button2Click); });
  connect(Button3, &QPushButton::clicked, this, [this] { HandleClick(&TForm1::Button3Click); });
  connect(Button4, &QPushButton::clicked, this, [this] { HandleClick(&TForm1::Button4Click); });

  // Also gives both edits their colours from the window's palette, so it has to follow the
  // lookups.
  SetControlsEnabled(true);
  Edit1->setFocus();
}

// Defined here because the unique_ptr needs the complete TPathChoosers to delete it, and the
// header only declares that class.
TForm1::~TForm1() = default;

void TForm1::AddControl(const TControlDesign& Control) {
  QWidget* widget = nullptr;
  const QString caption = QString::fromUtf8(Control.Caption);
  // A new control class needs its own case, as the lines after the switch use widget without a
  // check.
  switch (Control.Class) {
    case design::ccLabel: {
      auto* label = new QLabel(this);
      label->setTextFormat(Qt::PlainText);
      label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
      widget = label;
      break;
    }
    case design::ccEdit:
      widget = new QLineEdit(caption, this);
      break;
    case design::ccButton: {
      auto* button = new QPushButton(caption, this);
      // Neither Enter nor Escape presses a button that lacks the focus.
      button->setAutoDefault(false);
      button->setDefault(false);
      // Sends the button's key presses through eventFilter, which makes Enter work on the focused
      // button.
      button->installEventFilter(this);
      widget = button;
      break;
    }
  }
  widget->setObjectName(QString::fromUtf8(Control.Name));
  widget->setFont(ControlFont());
  widget->setGeometry(Control.Left, Control.Top, Control.Width, Control.Height);
  // Comes last: the caption is measured in the font set above, and the resulting width replaces
  // the one from the design.
  if (auto* label = qobject_cast<QLabel*>(widget)) SetLabelCaption(label, caption);
}

void TForm1::SetLabelCaption(QLabel* Label, const QString& Caption) {
  Label->setText(Caption);
  // An empty label keeps the width of one blank, so that it can be found.
  const QString measured = Caption.isEmpty() ? QStringLiteral(" ") : Caption;
  Label->resize(Label->fontMetrics().horizontalAdvance(measured), Label->height());
}

void TForm1::SetEditEnabled(QLineEdit* Edit, bool Enabled) {
  Edit->setEnabled(Enabled);
  // A switched-off edit shows the window's colour instead of its own.
  const QPalette& window = palette();
  QPalette colours = Edit->palette();
  // Qt picks the colour group by the widget's state, so all three are set to keep the edit's
  // colour right whether or not the window is active.
  for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
    colours.setColor(group, QPalette::Base, window.color(group, Enabled ? QPalette::Base : QPalette::Window));
  Edit->setPalette(colours);
}

void TForm1::SetControlsEnabled(bool Enabled) {
  SetEditEnabled(Edit1, Enabled);
  SetEditEnabled(Edit2, Enabled);
  Button1->setEnabled(Enabled);
  Button2->setEnabled(Enabled);
  Button3->setEnabled(Enabled);
  Button4->setEnabled(Enabled);
}

void TForm1::Button1Click() {
  // A cancelled dialog returns no value and leaves the edit as it was.
  if (const std::optional<QString> file = Choosers->ChooseInputFile(this)) Edit1->setText(*file);
}

void TForm1::Button2Click() {
  std::optional<QString> folder = Choosers->ChooseOutputFolder(this, QString::fromUtf8(design::OutputFolderPrompt));
  if (!folder) return;
  // The edit's folder ends in one slash: "/data/out" becomes "/data/out/", while "/" stays as it
  // is.
  if (!folder->endsWith(QLatin1Char('/'))) *folder += QLatin1Char('/');
  Edit2->setText(*folder);
}

void TForm1::Button3Click() {
  TWindowProgress progress(*this);
  design::TScanAnswer answer;
  {
    // The inner block ends the run before the answer is handled, so Running() is already false in
    // AnswerScan and a close is no longer put off. If ScanPaths throws, the counter still drops.
    TRunScope run(RunDepth);
    answer = design::ScanPaths(*this, progress);
  }
  design::AnswerScan(*this, answer);
}

// Goes through closeEvent, so it obeys the same rule about a running scan as the title bar's
// button.
void TForm1::Button4Click() { close(); }

void TForm1::SetPathChoosers(std::unique_ptr<TPathChoosers> NewChoosers) { Choosers = std::move(NewChoosers); }

void TForm1::HandleClick(void (TForm1::*Handler)()) {
  // Nothing may be thrown through Qt's event loop.
  design::HandleClick(*this, [&] { (this->*Handler)(); });
  // A click handled while a scan is still on the stack sees Running() as true and leaves the close
  // to the outer call.
  if (CloseRequested && !Running()) close();
}

QLineEdit* TForm1::EditOf(design::TEdit Edit) const { return Edit == design::edEdit1 ? Edit1 : Edit2; }

std::string TForm1::PathText(design::TEdit Edit) const {
  // Turns the text into the bytes the platform uses for file names, which need not be the same as
  // those of a plain UTF-8 conversion.
  return QFile::encodeName(EditOf(Edit)->text()).toStdString();
}

void TForm1::FocusEdit(design::TEdit Edit) { EditOf(Edit)->setFocus(); }

std::function<void()> TForm1::FocusReturn() {
  // The control is noted now, not when the returned function runs. QPointer turns null if it is
  // deleted meanwhile, and a disabled control is passed over.
  return [control = QPointer<QWidget>(focusWidget())] {
    if (control != nullptr && control->isEnabled()) control->setFocus();
  };
}

void TForm1::ShowMessage(const design::TMessage& Message) {
  const QString text = QString::fromStdString(Message.Text);
  if (Message.Caption == design::cpErrorDialog) {
    // Messages captioned cpErrorDialog get the window's own dialog; others go to the application's
    // box, or to the log when the process runs no TApplication.
    ShowErrorDialog(text);
  } else if (TApplication* application = TApplication::Instance()) {
    application->ShowErrorBox(text);
  } else {
    qCritical("%s", qPrintable(text));
  }
}

design::TStorageAnswer TForm1::Ask(const design::TStorageQuestion& Question) {
  return AskStorageQuestion(Question);
}

void TForm1::showEvent(QShowEvent* Event) {
  // Only the first showing centres the window, so one the user has moved stays put when shown
  // again.
  if (!Centred) {
    Centred = true;
    if (const QScreen* display = screen()) {
      // The frame counts where the platform knows it already.
      QRect placed = frameGeometry();
      // On a 1920 by 1080 screen at the origin, a 400 by 200 frame gets its top left corner at
      // 760, 440.
      placed.moveCenter(display->geometry().center());
      move(placed.topLeft());
    }
  }
  QWidget::showEvent(Event);
}

void TForm1::closeEvent(QCloseEvent* Event) {
  // There is no cancel: a run goes on to its end, and the window closes
  // once the click that started it has been handled.
  if (Running()) {
    CloseRequested = true;
    Event->ignore();
    return;
  }
  QWidget::closeEvent(Event);
}

bool TForm1::eventFilter(QObject* Watched, QEvent* Event) {
  // Enter, like Space, presses the button that has the focus.
  if (Event->type() == QEvent::KeyPress) {
    // The cast is valid only because the event type was checked first.
    const int key = static_cast<QKeyEvent*>(Event)->key();
    auto* button = qobject_cast<QPushButton*>(Watched);
    if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      if (button->isEnabled()) button->click();
      // Returning true ends the key's handling here, even for a disabled button, so the button
      // itself never sees it.
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace quillfen
