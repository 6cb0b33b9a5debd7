#include "Unit1.h"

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
#include <exception>

#include "application.h"
#include "run.h"
#include "window_dialogs.h"
#include "window_progress.h"

// Resources compiled into a static library are registered only when asked
// for by name, outside any namespace.
static void RegisterIconResource() { Q_INIT_RESOURCE(quillfen); }

namespace quillfen {
namespace {

constexpr int ClientWidth = 262;
constexpr int ClientHeight = 151;
constexpr int LabelHeight = 16;
constexpr int EditLeft = 0;
constexpr int EditWidth = 217;
constexpr int EditHeight = 24;
constexpr int ButtonHeight = 25;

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
  return FontWithFallback(QStringLiteral("MS Sans Serif"), 11, QFont::SansSerif, QFontDatabase::GeneralFont);
}

QFont ControlFont() {
  return FontWithFallback(QStringLiteral("Fixedsys"), 13, QFont::TypeWriter, QFontDatabase::FixedFont);
}

QIcon MainIcon() {
  RegisterIconResource();
  QIcon icon;
  for (const int size : {16, 32, 48, 64, 128, 256})
    icon.addFile(QStringLiteral(":/MAINICON/quillfen-%1.png").arg(size), QSize(size, size));
  return icon;
}

// The path text as the file system spells it.
std::string PathText(const QLineEdit* Edit) { return QFile::encodeName(Edit->text()).toStdString(); }

// Counts a run for as long as it lives, also when the run throws.
class TRunScope {
 public:
  explicit TRunScope(int& Depth) : Depth(Depth) { ++Depth; }
  ~TRunScope() { --Depth; }
  TRunScope(const TRunScope&) = delete;
  TRunScope& operator=(const TRunScope&) = delete;

 private:
  int& Depth;
};

// Gives the focus back to a control when the run ends, error or not.
class TFocusReturn {
 public:
  explicit TFocusReturn(QWidget* Control) : Control(Control) {}
  ~TFocusReturn() {
    if (Control != nullptr && Control->isEnabled()) Control->setFocus();
  }
  TFocusReturn(const TFocusReturn&) = delete;
  TFocusReturn& operator=(const TFocusReturn&) = delete;

 private:
  QPointer<QWidget> Control;
};

}  // namespace

TForm1::TForm1(QWidget* Parent)
    : QWidget(Parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint |
                          Qt::WindowMinimizeButtonHint | Qt::WindowCloseButtonHint),
      Choosers(MakeDialogChoosers()) {
  setObjectName(QStringLiteral("Form1"));
  setWindowTitle(QStringLiteral("Quillfen by Vantorq"));
  setWindowIcon(MainIcon());
  setFont(WindowFont());
  setBackgroundRole(QPalette::Window);
  setAutoFillBackground(true);
  setFixedSize(ClientWidth, ClientHeight);

  Label1 = AddLabel("Label1", 0, 0, QStringLiteral("Input file:"));
  Edit1 = AddEdit("Edit1", 16);
  Button1 = AddButton("Button1", 224, 16, 33, QStringLiteral("..."));
  Label2 = AddLabel("Label2", 0, 48, QStringLiteral("Output path:"));
  Edit2 = AddEdit("Edit2", 64);
  Button2 = AddButton("Button2", 224, 64, 33, QStringLiteral("..."));
  Label3 = AddLabel("Label3", 8, 96, QStringLiteral("Files:"));
  Label4 = AddLabel("Label4", 64, 96, QStringLiteral("0"));
  Label5 = AddLabel("Label5", 168, 96, QString());
  Button3 = AddButton("Button3", 8, 120, 75, QStringLiteral("Scan"));
  Button4 = AddButton("Button4", 176, 120, 75, QStringLiteral("Quit"));

  setTabOrder(Edit1, Button1);
  setTabOrder(Button1, Edit2);
  setTabOrder(Edit2, Button2);
  setTabOrder(Button2, Button3);
  setTabOrder(Button3, Button4);

  connect(Button1, &QPushButton::clicked, this, [this] { HandleClick(&TForm1::Button1Click); });
  connect(Button2, &QPushButton::clicked, this, [this] { HandleClick(&TForm1::Button2Click); });
  connect(Button3, &QPushButton::clicked, this, [this] { HandleClick(&TForm1::Button3Click); });
  connect(Button4, &QPushButton::clicked, this, [this] { HandleClick(&TForm1::Button4Click); });

  SetControlsEnabled(true);
  Edit1->setFocus();
}

TForm1::~TForm1() = default;

QLabel* TForm1::AddLabel(const char* Name, int Left, int Top, const QString& Caption) {
  auto* label = new QLabel(this);
  label->setObjectName(QLatin1String(Name));
  label->setFont(ControlFont());
  label->setTextFormat(Qt::PlainText);
  label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  label->move(Left, Top);
  SetLabelCaption(label, Caption);
  return label;
}

QLineEdit* TForm1::AddEdit(const char* Name, int Top) {
  auto* edit = new QLineEdit(this);
  edit->setObjectName(QLatin1String(Name));
  edit->setFont(ControlFont());
  edit->setGeometry(EditLeft, Top, EditWidth, EditHeight);
  return edit;
}

QPushButton* TForm1::AddButton(const char* Name, int Left, int Top, int Width, const QString& Caption) {
  auto* button = new QPushButton(Caption, this);
  button->setObjectName(QLatin1String(Name));
  button->setFont(ControlFont());
  button->setGeometry(Left, Top, Width, ButtonHeight);
  // Neither Enter nor Escape presses a button that lacks the focus.
  button->setAutoDefault(false);
  button->setDefault(false);
  button->installEventFilter(this);
  return button;
}

void TForm1::SetLabelCaption(QLabel* Label, const QString& Caption) {
  Label->setText(Caption);
  // An empty label keeps the width of one blank, so that it can be found.
  const QString measured = Caption.isEmpty() ? QStringLiteral(" ") : Caption;
  Label->resize(Label->fontMetrics().horizontalAdvance(measured), LabelHeight);
}

void TForm1::SetEditEnabled(QLineEdit* Edit, bool Enabled) {
  Edit->setEnabled(Enabled);
  // A switched-off edit shows the window's colour instead of its own.
  const QPalette& window = palette();
  QPalette colours = Edit->palette();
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
  if (const std::optional<QString> file = Choosers->ChooseInputFile(this)) Edit1->setText(*file);
}

void TForm1::Button2Click() {
  std::optional<QString> folder = Choosers->ChooseOutputFolder(this, QStringLiteral("Choose output directory:"));
  if (!folder) return;
  if (!folder->endsWith(QLatin1Char('/'))) *folder += QLatin1Char('/');
  Edit2->setText(*folder);
}

void TForm1::Button3Click() {
  TWindowProgress progress(*this);
  TScanOutcome outcome;
  {
    TRunScope run(RunDepth);
    // Qt moves the focus off a control as it is switched off; the control
    // that had it before the run gets it back.
    const TFocusReturn focusReturn(focusWidget());
    outcome = RunScan(PathText(Edit1), PathText(Edit2), progress);
  }
  switch (outcome) {
    case soInputNotFound:
      Edit1->setFocus();
      ShowErrorDialog(QStringLiteral("Input file not found!"));
      break;
    case soOutputNotFound:
      Edit2->setFocus();
      ShowErrorDialog(QStringLiteral("Output path not found!"));
      break;
    case soDone:
      break;
  }
}

void TForm1::Button4Click() { close(); }

void TForm1::SetPathChoosers(std::unique_ptr<TPathChoosers> NewChoosers) { Choosers = std::move(NewChoosers); }

void TForm1::HandleClick(void (TForm1::*Handler)()) {
  // Nothing may be thrown through Qt's event loop, and the program carries
  // on after an error, so this is the edge where errors stop.
  try {
    (this->*Handler)();
  } catch (const std::exception& Error) {
    if (TApplication* application = TApplication::Instance())
      application->ShowException(Error);
    else
      qCritical("%s", Error.what());
  } catch (...) {
    if (TApplication* application = TApplication::Instance())
      application->ShowUnknownException();
    else
      qCritical("Unknown error");
  }
  if (CloseRequested && !Running()) close();
}

void TForm1::showEvent(QShowEvent* Event) {
  if (!Centred) {
    Centred = true;
    if (const QScreen* display = screen()) {
      // The frame counts where the platform knows it already.
      QRect placed = frameGeometry();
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
    const int key = static_cast<QKeyEvent*>(Event)->key();
    auto* button = qobject_cast<QPushButton*>(Watched);
    if (button != nullptr && (key == Qt::Key_Return || key == Qt::Key_Enter)) {
      if (button->isEnabled()) button->click();
      return true;
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace quillfen
