// The window, driven as a user would: its layout, the busy switch, real runs
// over real Ogg files, its dialogs, its keys and its ways to close.
#include <QApplication>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include <sys/mount.h>
#include <unistd.h>

#include "carving/platform/folder_lock.h"
#include "ui/Unit1.h"
#include "ui/application.h"
#include "ui/window_dialogs.h"
#include "ui/window_progress.h"

using quillfen::TForm1;

namespace {

QByteArray ReadBytes(const QString& Path) {
  QFile file(Path);
  if (!file.open(QIODevice::ReadOnly)) return {};
  return file.readAll();
}

bool WriteBytes(const QString& Path, const QByteArray& Bytes) {
  QFile file(Path);
  return file.open(QIODevice::WriteOnly) && file.write(Bytes) == Bytes.size();
}

// An input that holds real Ogg files with other data before, between and
// after them, and an empty output folder beside it.
struct TOggInput {
  QTemporaryDir Folder;
  QString Input;
  QString Output;
  QList<QByteArray> Streams;

  explicit TOggInput(int Count) {
    const QStringList sounds =
        QDir(QStringLiteral(QUILLFEN_SOUNDS_DIR)).entryList({QStringLiteral("*.oga")}, QDir::Files, QDir::Name);
    QByteArray bytes(700, 'z');
    for (const QString& sound : sounds.mid(0, Count)) {
      Streams << ReadBytes(QStringLiteral(QUILLFEN_SOUNDS_DIR "/") + sound);
      bytes += Streams.last();
      bytes += QByteArray("junk between the streams, no capture pattern here\n").repeated(9);
    }
    for (int byte = 0; byte < 256; ++byte) bytes += static_cast<char>(byte);
    Input = Folder.filePath(QStringLiteral("input.bin"));
    Output = Folder.filePath(QStringLiteral("out"));
    WriteBytes(Input, bytes);
    QDir(Folder.path()).mkdir(QStringLiteral("out"));
  }
};

// How long a helper waits for a state that a window or a dialog reaches at
// once on an idle machine: ample for a loaded one, and far below the test's
// time-out, so that a wait that runs out fails with its own message.
constexpr int WaitLimitMs = 5000;
// How long any modal dialog may stay open before the watchdog closes it.
constexpr int ModalLimitMs = 8000;

// Closes every modal dialog that is open, innermost first, so that the code
// waiting in its message loop returns.
void CloseModalDialogs() {
  for (int left = 10; left > 0; --left) {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) return;
    if (auto* dialog = qobject_cast<QDialog*>(modal))
      dialog->done(QDialog::Rejected);
    else
      modal->close();
  }
}

QString Seconds(int Milliseconds) { return QStringLiteral("%1 s").arg(Milliseconds / 1000); }

// Acts on the next modal dialog from inside its own message loop, so that a
// test can go through code that waits for the user. It waits until the
// dialog is visible and active, acts once, then waits for the dialog to
// close. When a wait runs out, it closes the dialog itself and Failure says
// what it waited for; the test checks Failure after the click that opened
// the dialog has returned.
class TModalDriver : public QObject {
 public:
  explicit TModalDriver(std::function<void(QWidget*)> Action) : Action(std::move(Action)) {
    connect(&Poll, &QTimer::timeout, this, [this] { Step(); });
    Clock.start();
    Poll.start(10);
  }
  int Handled = 0;
  QString Failure;

 private:
  void Step() {
    QWidget* modal = QApplication::activeModalWidget();
    if (Handled == 0) {
      if (modal != nullptr && modal->isVisible() && QApplication::activeWindow() == modal) {
        ++Handled;
        Dialog = modal;
        Action(modal);
        Clock.restart();
      } else if (Clock.elapsed() > WaitLimitMs) {
        GiveUp(QStringLiteral("a modal dialog to be visible and active"));
      }
      return;
    }
    if (Dialog.isNull() || !Dialog->isVisible())
      Poll.stop();
    else if (Clock.elapsed() > WaitLimitMs)
      GiveUp(QStringLiteral("the dialog \"%1\" to close after it was answered").arg(Dialog->windowTitle()));
  }

  void GiveUp(const QString& What) {
    Poll.stop();
    Failure = QStringLiteral("gave up after %1 waiting for %2").arg(Seconds(WaitLimitMs), What);
    CloseModalDialogs();
  }

  std::function<void(QWidget*)> Action;
  QPointer<QWidget> Dialog;
  QElapsedTimer Clock;
  QTimer Poll;
};

// Closes any modal dialog that stays open for longer than ModalLimitMs,
// e.g. an error box that no test expected, so that no test blocks on one.
// Report names each dialog it had to close.
class TModalWatchdog : public QObject {
 public:
  TModalWatchdog() {
    connect(&Poll, &QTimer::timeout, this, [this] { Step(); });
  }
  void Start() {
    Report.clear();
    Open = nullptr;
    Poll.start(100);
  }
  void Stop() { Poll.stop(); }
  QString Report;

 private:
  void Step() {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal != Open) {
      Open = modal;
      OpenFor.start();
    } else if (modal != nullptr && OpenFor.elapsed() > ModalLimitMs) {
      Report += QStringLiteral("closed the modal dialog \"%1\", still open after %2; ")
                    .arg(modal->windowTitle(), Seconds(ModalLimitMs));
      CloseModalDialogs();
    }
  }

  QPointer<QWidget> Open;
  QElapsedTimer OpenFor;
  QTimer Poll;
};

// Qt's own file dialog as a user meets it: the file-name field and the
// button that accepts (titled "Open" or "Choose").
QLineEdit* FileNameField(QFileDialog* Dialog) { return Dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")); }

QPushButton* DialogButton(QFileDialog* Dialog, QDialogButtonBox::StandardButton Which) {
  auto* buttons = Dialog->findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"));
  return buttons == nullptr ? nullptr : buttons->button(Which);
}

// Types Name into the dialog's file-name field and presses its accepting
// button. Returns what went wrong, or an empty text.
QString TypeAndAccept(QFileDialog* Dialog, const QString& Name) {
  QLineEdit* field = FileNameField(Dialog);
  QPushButton* accept = DialogButton(Dialog, QDialogButtonBox::Open);
  if (field == nullptr || accept == nullptr) return QStringLiteral("the dialog has no file-name field or no Open button");
  // As a user's typing does: the field has the focus, so that the dialog
  // takes the text as typed and does not rewrite it from its list.
  field->setFocus(Qt::OtherFocusReason);
  if (!field->hasFocus()) return QStringLiteral("the file-name field did not take the focus");
  field->setText(Name);
  if (!accept->isEnabled()) return QStringLiteral("the Open button is off with \"%1\" typed").arg(Name);
  QTest::mouseClick(accept, Qt::LeftButton);
  return {};
}

// What the error box showed, read while it was up; then it is confirmed.
struct TShownBox {
  QString Title;
  QString Text;
  QMessageBox::Icon Icon = QMessageBox::NoIcon;
  QList<QMessageBox::StandardButton> Buttons;
  bool OwnedByApplication = false;
  QWidget* Focus = nullptr;

  void Read(QWidget* Dialog, const TForm1& Form) {
    auto* box = qobject_cast<QMessageBox*>(Dialog);
    if (box == nullptr) return;
    Title = box->windowTitle();
    Text = box->text();
    Icon = box->icon();
    for (QAbstractButton* button : box->buttons()) Buttons << box->standardButton(button);
    OwnedByApplication = box->parentWidget() == nullptr;
    Focus = Form.focusWidget();
    box->button(QMessageBox::Ok)->click();
  }
};

// Stand-ins for the dialogs behind "...": each gives a set answer.
class TFakeChoosers : public quillfen::TPathChoosers {
 public:
  std::optional<QString> Input;
  std::optional<QString> Folder;
  QString Prompt;

  std::optional<QString> ChooseInputFile(QWidget*) override { return Input; }
  std::optional<QString> ChooseOutputFolder(QWidget*, const QString& NewPrompt) override {
    Prompt = NewPrompt;
    return Folder;
  }
};

// Runs a program of the system's, bounded; true when it ran and exited 0.
// Output gets what it printed.
bool RunTool(const QString& Program, const QStringList& Arguments, QString* Output = nullptr) {
  QProcess tool;
  tool.start(Program, Arguments);
  if (!tool.waitForFinished(20000)) {
    tool.kill();
    tool.waitForFinished(5000);
    return false;
  }
  if (Output != nullptr) *Output = QString::fromLocal8Bit(tool.readAllStandardOutput()).trimmed();
  return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// An ext4 file system in an image, on a loop device mounted in a folder of
// its own, holding one real Ogg file; unmounted and detached again at the
// end. Problem says why it could not be made (not root, no losetup …).
struct TLoopFileSystem {
  QTemporaryDir Folder;
  QString Device;
  QString MountPoint;
  bool Mounted = false;
  QString Problem;

  explicit TLoopFileSystem(const QString& OggFile) { Problem = Make(OggFile); }
  ~TLoopFileSystem() {
    if (Mounted) umount2(qPrintable(MountPoint), MNT_DETACH);
    if (!Device.isEmpty()) RunTool(QStringLiteral("/usr/sbin/losetup"), {"--detach", Device});
  }
  TLoopFileSystem(const TLoopFileSystem&) = delete;
  TLoopFileSystem& operator=(const TLoopFileSystem&) = delete;

 private:
  QString Make(const QString& OggFile) {
    if (geteuid() != 0 || access("/usr/sbin/losetup", X_OK) != 0 || access("/dev/loop-control", F_OK) != 0)
      return QStringLiteral("loop devices can be made only by root, with losetup and /dev/loop-control");
    const QString image = Folder.filePath(QStringLiteral("disk.img"));
    if (QFile file(image); !file.open(QIODevice::WriteOnly) || !file.resize(8 << 20))
      return QStringLiteral("no room for an 8 MiB image");
    if (!RunTool(QStringLiteral("/usr/sbin/mkfs.ext4"), {"-q", "-F", image}))
      return QStringLiteral("no mkfs.ext4 here");
    QString attached;
    if (!RunTool(QStringLiteral("/usr/sbin/losetup"), {"--find", "--show", image}, &attached) ||
        !attached.startsWith(QStringLiteral("/dev/loop")))
      return QStringLiteral("no loop device could be attached");
    Device = attached;
    MountPoint = Folder.filePath(QStringLiteral("mnt"));
    Mounted = QDir().mkdir(MountPoint) && mount(qPrintable(Device), qPrintable(MountPoint), "ext4", 0, nullptr) == 0;
    if (!Mounted) return QStringLiteral("the file system cannot be mounted here");
    // Synced, so that the device's own bytes hold the file.
    if (!QFile::copy(OggFile, MountPoint + QStringLiteral("/sound.oga")) ||
        !RunTool(QStringLiteral("/usr/bin/sync"), {"--file-system", MountPoint}))
      return QStringLiteral("the Ogg file could not be put on the file system");
    return {};
  }
};

// Shows the window and waits until it is active; false when it never became so.
[[nodiscard]] bool ShowActive(TForm1& Form) {
  Form.show();
  QApplication::setActiveWindow(&Form);
  return QTest::qWaitForWindowActive(&Form, WaitLimitMs);
}
#define SHOW_ACTIVE(Form) QVERIFY2(ShowActive(Form), "gave up waiting for the window to be active")

QString Caption(const QWidget* Control) {
  if (auto* label = qobject_cast<const QLabel*>(Control)) return label->text();
  if (auto* edit = qobject_cast<const QLineEdit*>(Control)) return edit->text();
  if (auto* button = qobject_cast<const QPushButton*>(Control)) return button->text();
  return {};
}

QColor BaseColour(const QLineEdit* Edit) { return Edit->palette().color(QPalette::Active, QPalette::Base); }

}  // namespace

class TWindowTest : public QObject {
  Q_OBJECT

 private slots:
  void init() { Watchdog.Start(); }
  void cleanup() {
    Watchdog.Stop();
    QVERIFY2(Watchdog.Report.isEmpty(), qPrintable(Watchdog.Report));
  }

  void layout_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QRect>("geometry");  // a label's width follows its text
    QTest::addColumn<QString>("caption");
    QTest::newRow("Label1") << "Label1" << "QLabel" << QRect(0, 0, 0, 16) << "Input file:";
    QTest::newRow("Edit1") << "Edit1" << "QLineEdit" << QRect(0, 16, 217, 24) << "";
    QTest::newRow("Button1") << "Button1" << "QPushButton" << QRect(224, 16, 33, 25) << "...";
    QTest::newRow("Label2") << "Label2" << "QLabel" << QRect(0, 48, 0, 16) << "Output path:";
    QTest::newRow("Edit2") << "Edit2" << "QLineEdit" << QRect(0, 64, 217, 24) << "";
    QTest::newRow("Button2") << "Button2" << "QPushButton" << QRect(224, 64, 33, 25) << "...";
    QTest::newRow("Label3") << "Label3" << "QLabel" << QRect(8, 96, 0, 16) << "Files:";
    QTest::newRow("Label4") << "Label4" << "QLabel" << QRect(64, 96, 0, 16) << "0";
    QTest::newRow("Label5") << "Label5" << "QLabel" << QRect(168, 96, 0, 16) << "";
    QTest::newRow("Button3") << "Button3" << "QPushButton" << QRect(8, 120, 75, 25) << "Scan";
    QTest::newRow("Button4") << "Button4" << "QPushButton" << QRect(176, 120, 75, 25) << "Quit";
  }
  void layout() {
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QRect, geometry);
    QFETCH(QString, caption);
    TForm1 form;
    auto* control = form.findChild<QWidget*>(name);
    QVERIFY(control != nullptr);
    QCOMPARE(control->metaObject()->className(), className);
    if (className == QLatin1String("QLabel")) {
      const QString measured = caption.isEmpty() ? QStringLiteral(" ") : caption;
      geometry.setWidth(control->fontMetrics().horizontalAdvance(measured));
      QVERIFY(geometry.width() > 0);
    }
    QCOMPARE(control->geometry(), geometry);
    QCOMPARE(Caption(control), caption);
    // Each control has its own monospaced font, "Fixedsys" where the system
    // has it and the system's monospaced font where not.
    QCOMPARE(control->font().families().value(0), QStringLiteral("Fixedsys"));
    QCOMPARE(control->font().pixelSize(), 13);
    const QFontMetrics metrics(control->font());
    QCOMPARE(metrics.horizontalAdvance(QLatin1Char('i')), metrics.horizontalAdvance(QLatin1Char('W')));
  }

  void window() {
    TForm1 form;
    QCOMPARE(form.windowTitle(), QStringLiteral("Quillfen by Vantorq"));
    QCOMPARE(form.minimumSize(), QSize(262, 151));
    QCOMPARE(form.maximumSize(), QSize(262, 151));
    QVERIFY(!(form.windowFlags() & Qt::WindowMaximizeButtonHint));
    QVERIFY(form.windowFlags() & Qt::WindowMinimizeButtonHint);
    QCOMPARE(form.font().families().value(0), QStringLiteral("MS Sans Serif"));
    QCOMPARE(form.font().pixelSize(), 11);
    QVERIFY(!form.windowIcon().availableSizes().isEmpty());
    SHOW_ACTIVE(form);
    QCOMPARE(form.frameGeometry().center(), form.screen()->geometry().center());
  }

  void tabOrder() {
    TForm1 form;
    SHOW_ACTIVE(form);
    QCOMPARE(QApplication::focusWidget(), form.Edit1);
    QStringList visited;
    for (int step = 0; step < 6; ++step) {
      QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
      visited << QApplication::focusWidget()->objectName();
    }
    QCOMPARE(visited, QStringList({"Button1", "Edit2", "Button2", "Button3", "Button4", "Edit1"}));
  }

  void controlsEnabled_data() {
    QTest::addColumn<bool>("enabled");
    QTest::newRow("off") << false;
    QTest::newRow("on again") << true;
  }
  void controlsEnabled() {
    QFETCH(bool, enabled);
    TForm1 form;
    form.SetControlsEnabled(false);
    form.SetControlsEnabled(enabled);
    const QColor expected = form.palette().color(QPalette::Active, enabled ? QPalette::Base : QPalette::Window);
    QVERIFY(expected != form.palette().color(QPalette::Active, enabled ? QPalette::Window : QPalette::Base));
    for (QLineEdit* edit : {form.Edit1, form.Edit2}) {
      QCOMPARE(edit->isEnabled(), enabled);
      QCOMPARE(BaseColour(edit), expected);
    }
    for (QPushButton* button : {form.Button1, form.Button2, form.Button3, form.Button4})
      QCOMPARE(button->isEnabled(), enabled);
    for (QLabel* label : {form.Label1, form.Label2, form.Label3, form.Label4, form.Label5})
      QVERIFY(label->isEnabled());
  }

  void scanOverRealOgg() {
    TOggInput input(3);
    QCOMPARE(input.Streams.size(), 3);
    TForm1 form;
    SHOW_ACTIVE(form);
    QTest::keyClicks(form.Edit1, input.Input);
    QTest::keyClicks(form.Edit2, input.Output);  // without a final "/"
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    QCOMPARE(form.Label5->text(), QStringLiteral("[Done]"));
    QCOMPARE(form.Label4->text(), QStringLiteral("3"));
    // The labels grew to the right to fit their new texts.
    QCOMPARE(form.Label5->geometry(), QRect(168, 96, form.Label5->fontMetrics().horizontalAdvance("[Done]"), 16));
    QCOMPARE(QDir(input.Output).entryList(QDir::Files, QDir::Name), QStringList({"1.ogg", "2.ogg", "3.ogg", "report.xml"}));
    for (int number = 1; number <= 3; ++number)
      QVERIFY(ReadBytes(QStringLiteral("%1/%2.ogg").arg(input.Output).arg(number)) == input.Streams[number - 1]);
    // A run leaves the texts as typed and the controls on.
    QCOMPARE(form.Edit2->text(), input.Output);
    QVERIFY(form.Button3->isEnabled() && form.Edit1->isEnabled());
  }

  void pathMessages_data() {
    QTest::addColumn<bool>("inputExists");
    QTest::addColumn<bool>("outputExists");
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("focus");
    QTest::newRow("no input") << false << true << "Input file not found!" << "Edit1";
    QTest::newRow("input checked first") << false << false << "Input file not found!" << "Edit1";
    QTest::newRow("no output folder") << true << false << "Output path not found!" << "Edit2";
  }
  void pathMessages() {
    QFETCH(bool, inputExists);
    QFETCH(bool, outputExists);
    QFETCH(QString, message);
    QFETCH(QString, focus);
    TOggInput input(1);
    TForm1 form;
    SHOW_ACTIVE(form);
    form.Edit1->setText(inputExists ? input.Input : input.Folder.filePath("missing.bin"));
    form.Edit2->setText(outputExists ? input.Output : input.Folder.filePath("missing/"));
    form.Button4->setFocus();

    TShownBox shown;
    TModalDriver driver([&](QWidget* dialog) { shown.Read(dialog, form); });
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    QVERIFY2(driver.Failure.isEmpty(), qPrintable(driver.Failure));
    QCOMPARE(driver.Handled, 1);
    QCOMPARE(shown.Text, message);
    QCOMPARE(shown.Title, QStringLiteral("Error"));
    QCOMPARE(shown.Icon, QMessageBox::Critical);
    QCOMPARE(shown.Buttons, QList<QMessageBox::StandardButton>({QMessageBox::Ok}));
    QVERIFY(shown.OwnedByApplication);
    QVERIFY(shown.Focus != nullptr);
    QCOMPARE(shown.Focus->objectName(), focus);
    // Nothing ran.
    QCOMPARE(form.Label4->text(), QStringLiteral("0"));
    QCOMPARE(form.Label5->text(), QString());
    QVERIFY(QDir(input.Output).isEmpty());
  }

  void errorEscapingTheClick() {
    QTemporaryDir folder;
    // The input sits in the output folder under the name of the first output.
    const QString input = folder.filePath("1.ogg");
    const QByteArray stream = ReadBytes(QStringLiteral(QUILLFEN_SOUNDS_DIR "/bell.oga"));
    QVERIFY(WriteBytes(input, stream));
    TForm1 form;
    SHOW_ACTIVE(form);
    form.Edit1->setText(input);
    form.Edit2->setText(folder.path());

    TShownBox shown;
    TModalDriver driver([&](QWidget* dialog) { shown.Read(dialog, form); });
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    QVERIFY2(driver.Failure.isEmpty(), qPrintable(driver.Failure));
    QCOMPARE(driver.Handled, 1);
    QCOMPARE(shown.Text, QStringLiteral("Cannot create file \"%1\". Device or resource busy.").arg(input));
    QCOMPARE(shown.Title, QStringLiteral("window_tests"));
    QCOMPARE(shown.Icon, QMessageBox::Critical);
    QCOMPARE(shown.Buttons, QList<QMessageBox::StandardButton>({QMessageBox::Ok}));
    QVERIFY(ReadBytes(input) == stream);
    // The program carries on, with its controls on again.
    QVERIFY(form.isVisible());
    QVERIFY(form.Button3->isEnabled() && form.Edit1->isEnabled());
    QCOMPARE(BaseColour(form.Edit1), form.palette().color(QPalette::Active, QPalette::Base));
  }

  // Another run, of either program, holds the output folder: the run is
  // refused with the error box naming it, and nothing is written.
  void aFolderInUse() {
    TOggInput input(1);
    const quillfen::platform::TFolderLock held(input.Output.toStdString());
    TForm1 form;
    SHOW_ACTIVE(form);
    form.Edit1->setText(input.Input);
    form.Edit2->setText(input.Output);

    TShownBox shown;
    TModalDriver driver([&](QWidget* dialog) { shown.Read(dialog, form); });
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    QVERIFY2(driver.Failure.isEmpty(), qPrintable(driver.Failure));
    QCOMPARE(driver.Handled, 1);
    const QString named = QStringLiteral("Output path \"%1/\" in use by another run (pid %2: window_tests")
                              .arg(QDir(input.Output).absolutePath())
                              .arg(QCoreApplication::applicationPid());
    QVERIFY2(shown.Text.startsWith(named) && shown.Text.endsWith(QLatin1Char(')')), qPrintable(shown.Text));
    QCOMPARE(shown.Icon, QMessageBox::Critical);
    QCOMPARE(QDir(input.Output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList({QString::fromUtf8(quillfen::platform::FolderLockName)}));
    QVERIFY(form.Button3->isEnabled());
  }

  // A run into a folder on a file system of the input device asks first,
  // "Choose another folder" the default, and writes nothing until answered.
  void aFolderOnTheInputsDevice_data() {
    QTest::addColumn<QString>("answer");
    QTest::addColumn<bool>("runs");
    QTest::newRow("another folder") << "Choose another folder" << false;
    QTest::newRow("written anyway") << "Write there anyway" << true;
  }
  void aFolderOnTheInputsDevice() {
    QFETCH(QString, answer);
    QFETCH(bool, runs);
    const QString sound = QStringLiteral(QUILLFEN_SOUNDS_DIR "/bell.oga");
    const TLoopFileSystem disk(sound);
    if (!disk.Problem.isEmpty()) QSKIP(qPrintable(disk.Problem));
    const QString output = disk.MountPoint + QStringLiteral("/carved");
    QVERIFY(QDir().mkdir(output));
    TForm1 form;
    SHOW_ACTIVE(form);
    form.Edit1->setText(disk.Device);
    form.Edit2->setText(output);

    QString title;
    QString text;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QStringList buttons;
    QString defaultButton;
    QStringList namesWhenAsked{QStringLiteral("not asked")};
    TModalDriver driver([&](QWidget* dialog) {
      auto* box = qobject_cast<QMessageBox*>(dialog);
      if (box == nullptr) return;
      title = box->windowTitle();
      text = box->text();
      icon = box->icon();
      for (QAbstractButton* button : box->buttons()) buttons << button->text();
      defaultButton = box->defaultButton() == nullptr ? QString() : box->defaultButton()->text();
      namesWhenAsked = QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
      for (QAbstractButton* button : box->buttons())
        if (button->text() == answer) button->click();
    });
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    QVERIFY2(driver.Failure.isEmpty(), qPrintable(driver.Failure));
    QCOMPARE(driver.Handled, 1);
    QCOMPARE(title, QStringLiteral("Output folder on the input's storage"));
    QCOMPARE(text, QStringLiteral("The output folder \"%1\" is on %2, the input itself.\n\nWriting there can "
                                  "overwrite deleted files that are still to be searched, and lose them for good.")
                       .arg(output, disk.Device));
    QCOMPARE(icon, QMessageBox::Warning);
    buttons.sort();
    QCOMPARE(buttons, QStringList({"Choose another folder", "Write there anyway"}));
    QCOMPARE(defaultButton, QStringLiteral("Choose another folder"));
    QCOMPARE(namesWhenAsked, QStringList());
    const QStringList written = QDir(output).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    if (runs) {
      QCOMPARE(form.Label5->text(), QStringLiteral("[Done]"));
      QCOMPARE(written, QStringList({"1.ogg", "report.xml"}));
      QVERIFY(ReadBytes(output + QStringLiteral("/1.ogg")) == ReadBytes(sound));
    } else {
      QCOMPARE(form.Label5->text(), QString());
      QCOMPARE(written, QStringList());
      QCOMPARE(form.focusWidget(), form.Edit2);
    }
    QVERIFY(form.Button3->isEnabled());
  }

  void choosers_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("answer");  // null: cancelled
    QTest::addColumn<QString>("edit1");
    QTest::addColumn<QString>("edit2");
    QTest::newRow("input file") << "Button1" << "/data/in put.bin" << "/data/in put.bin" << "old2";
    QTest::newRow("input cancelled") << "Button1" << QString() << "old1" << "old2";
    QTest::newRow("folder gets a slash") << "Button2" << "/data/out" << "old1" << "/data/out/";
    QTest::newRow("root keeps its slash") << "Button2" << "/" << "old1" << "/";
    QTest::newRow("folder cancelled") << "Button2" << QString() << "old1" << "old2";
  }
  void choosers() {
    QFETCH(QString, button);
    QFETCH(QString, answer);
    QFETCH(QString, edit1);
    QFETCH(QString, edit2);
    TForm1 form;
    auto fakes = std::make_unique<TFakeChoosers>();
    TFakeChoosers& choosers = *fakes;
    if (!answer.isNull()) choosers.Input = choosers.Folder = answer;
    form.SetPathChoosers(std::move(fakes));
    form.Edit1->setText("old1");
    form.Edit2->setText("old2");
    QTest::mouseClick(form.findChild<QPushButton*>(button), Qt::LeftButton);
    QCOMPARE(form.Edit1->text(), edit1);
    QCOMPARE(form.Edit2->text(), edit2);
    if (button == QLatin1String("Button2")) QCOMPARE(choosers.Prompt, QStringLiteral("Choose output directory:"));
  }

  // The real dialogs behind "...", answered through their own widgets once
  // they are up and active.
  void realDialogs() {
    QTemporaryDir folder;
    const QString typed = folder.filePath("not there yet.bin");
    TForm1 form;
    SHOW_ACTIVE(form);

    QStringList filters;
    QString offered;
    {
      QString problem;
      TModalDriver driver([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (files == nullptr) return;
        filters = files->nameFilters();
        offered = files->directory().absolutePath();
        problem = TypeAndAccept(files, typed);
      });
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QVERIFY2(driver.Failure.isEmpty(), qPrintable(driver.Failure));
      QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QCOMPARE(filters, QStringList({"All files (*)"}));
    QCOMPARE(offered, QDir::currentPath());
    QCOMPARE(form.Edit1->text(), typed);

    // The dialog offers the last confirmed file again; cancel keeps the text.
    form.Edit1->setText("kept");
    QString offeredName;
    {
      TModalDriver driver([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (files == nullptr) return;
        offered = files->directory().absolutePath();
        if (QLineEdit* field = FileNameField(files)) offeredName = field->text();
        if (QPushButton* cancel = DialogButton(files, QDialogButtonBox::Cancel))
          QTest::mouseClick(cancel, Qt::LeftButton);
      });
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QVERIFY2(driver.Failure.isEmpty(), qPrintable(driver.Failure));
    }
    QCOMPARE(offered, folder.path());
    QCOMPARE(offeredName, QStringLiteral("not there yet.bin"));
    QCOMPARE(form.Edit1->text(), QStringLiteral("kept"));

    QString prompt;
    bool foldersOnly = false;
    {
      QString problem;
      TModalDriver driver([&](QWidget* dialog) {
        auto* folders = qobject_cast<QFileDialog*>(dialog);
        if (folders == nullptr) return;
        prompt = folders->labelText(QFileDialog::LookIn);
        offered = folders->directory().absolutePath();
        foldersOnly = folders->fileMode() == QFileDialog::Directory && folders->testOption(QFileDialog::ShowDirsOnly);
        problem = TypeAndAccept(folders, folder.path());
      });
      QTest::mouseClick(form.Button2, Qt::LeftButton);
      QVERIFY2(driver.Failure.isEmpty(), qPrintable(driver.Failure));
      QVERIFY2(problem.isEmpty(), qPrintable(problem));
    }
    QCOMPARE(prompt, QStringLiteral("Choose output directory:"));
    QCOMPARE(offered, QDir::currentPath());
    QVERIFY(foldersOnly);
    QCOMPARE(form.Edit2->text(), folder.path() + "/");
  }

  void keys_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("runs");
    QTest::newRow("Enter on Scan") << "Button3" << int(Qt::Key_Return) << true;
    QTest::newRow("keypad Enter on Scan") << "Button3" << int(Qt::Key_Enter) << true;
    QTest::newRow("Space on Scan") << "Button3" << int(Qt::Key_Space) << true;
    QTest::newRow("Enter in an edit") << "Edit1" << int(Qt::Key_Return) << false;
    QTest::newRow("Enter in the other edit") << "Edit2" << int(Qt::Key_Enter) << false;
    QTest::newRow("Escape in an edit") << "Edit1" << int(Qt::Key_Escape) << false;
    QTest::newRow("Escape on Scan") << "Button3" << int(Qt::Key_Escape) << false;
  }
  void keys() {
    QFETCH(QString, focus);
    QFETCH(int, key);
    QFETCH(bool, runs);
    TOggInput input(1);
    TForm1 form;
    SHOW_ACTIVE(form);
    form.Edit1->setText(input.Input);
    form.Edit2->setText(input.Output);
    QList<QSignalSpy*> clicks;
    for (QPushButton* button : {form.Button1, form.Button2, form.Button3, form.Button4})
      clicks << new QSignalSpy(button, &QPushButton::clicked);
    auto* target = form.findChild<QWidget*>(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));

    QCOMPARE(form.Label5->text(), runs ? QStringLiteral("[Done]") : QString());
    QCOMPARE(QDir(input.Output).entryList(QDir::Files), runs ? QStringList({"1.ogg", "report.xml"}) : QStringList());
    QCOMPARE(clicks[2]->count(), runs ? 1 : 0);
    QCOMPARE(clicks[0]->count() + clicks[1]->count() + clicks[3]->count(), 0);
    QVERIFY(form.isVisible());
    QCOMPARE(QApplication::focusWidget(), target);
    qDeleteAll(clicks);
  }

  // While a run yields, the window handles its events once YieldIntervalMs
  // have passed since it last did, and not before. Each yield is judged by
  // clock readings taken around it, which bracket the window's own reading,
  // so that a loaded machine that delays the loop cannot make this fail.
  void yieldPacing() {
    TForm1 form;
    quillfen::TWindowProgress progress(form);
    int handled = 0;
    QTimer counter;
    connect(&counter, &QTimer::timeout, [&] { ++handled; });
    counter.start(0);
    constexpr qint64 interval = quillfen::TWindowProgress::YieldIntervalMs * 1000 * 1000;
    QElapsedTimer clock;
    clock.start();
    qint64 beforeHandling = 0;  // just before the last yield that handled events
    qint64 afterHandling = 0;   // just after it returned
    int handlings = 0;
    long long skipped = 0;
    while (handlings < 10 && clock.elapsed() < WaitLimitMs) {
      const int handledBefore = handled;
      const qint64 before = clock.nsecsElapsed();
      progress.Yield();
      const qint64 after = clock.nsecsElapsed();
      if (handled != handledBefore) {
        if (handlings > 0)
          QVERIFY2(after - beforeHandling >= interval,
                   qPrintable(QStringLiteral("handled events again after %1 ns").arg(after - beforeHandling)));
        beforeHandling = before;
        afterHandling = after;
        ++handlings;
      } else {
        QVERIFY2(handlings > 0, "the first yield did not handle the waiting events");
        QVERIFY2(before - afterHandling < interval,
                 qPrintable(QStringLiteral("left events waiting %1 ns after it last handled them")
                                .arg(before - afterHandling)));
        ++skipped;
      }
    }
    QVERIFY2(handlings == 10, qPrintable(QStringLiteral("gave up after %1 waiting for 10 rounds of events, saw %2")
                                             .arg(Seconds(WaitLimitMs))
                                             .arg(handlings)));
    QVERIFY(skipped > 0);
  }

  // "Quit" and the close button end the program; a close requested during
  // a run lets the run finish first.
  void closing_data() {
    QTest::addColumn<bool>("duringRun");
    QTest::newRow("Quit while idle") << false;
    QTest::newRow("close during a run") << true;
  }
  void closing() {
    QFETCH(bool, duringRun);
    TOggInput input(2);
    TForm1 form;
    SHOW_ACTIVE(form);
    form.Edit1->setText(input.Input);
    form.Edit2->setText(input.Output);

    bool busyWhenAsked = false;
    bool closedAtOnce = true;
    QString statusWhenAsked;
    QTimer::singleShot(0, &form, [&] {
      if (!duringRun) return QTest::mouseClick(form.Button4, Qt::LeftButton);
      // The first yield of the run handles this: ask to close from inside it.
      QTimer::singleShot(0, &form, [&] {
        busyWhenAsked = form.Running() && !form.Button4->isEnabled() && !form.Edit1->isEnabled() &&
                        BaseColour(form.Edit1) == form.palette().color(QPalette::Active, QPalette::Window);
        statusWhenAsked = form.Label5->text();
        form.close();
        closedAtOnce = !form.isVisible();
      });
      QTest::mouseClick(form.Button3, Qt::LeftButton);
    });
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, [] { QApplication::exit(1); });
    limit.start(WaitLimitMs);
    QVERIFY2(QApplication::exec() == 0,
             qPrintable(QStringLiteral("gave up after %1 waiting for the message loop to end").arg(Seconds(WaitLimitMs))));

    QVERIFY(!form.isVisible());
    if (duringRun) {
      QVERIFY(busyWhenAsked);
      QCOMPARE(statusWhenAsked, QStringLiteral("[Searching]"));
      QVERIFY(!closedAtOnce);
      QCOMPARE(form.Label5->text(), QStringLiteral("[Done]"));
      QCOMPARE(QDir(input.Output).entryList(QDir::Files), QStringList({"1.ogg", "2.ogg", "report.xml"}));
    }
  }

 private:
  TModalWatchdog Watchdog;
};

int main(int argc, char** argv) {
  quillfen::TApplication application(argc, argv);
  TWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
