// The window, driven as a user would: its layout, the busy switch, real runs
// over real Ogg files, its dialogs, its keys and its ways to close.
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>

#include "Unit1.h"
#include "application.h"
#include "window_dialogs.h"
#include "window_progress.h"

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

// Acts on the next modal dialog as soon as it is up, from inside its own
// message loop, so that a test can go through code that waits for the user.
class TModalDriver : public QObject {
 public:
  explicit TModalDriver(std::function<void(QWidget*)> Action) : Action(std::move(Action)) {
    connect(&Poll, &QTimer::timeout, this, [this] {
      QWidget* dialog = QApplication::activeModalWidget();
      if (dialog == nullptr || !dialog->isVisible()) return;
      Poll.stop();
      ++Handled;
      this->Action(dialog);
    });
    Poll.start(10);
  }
  int Handled = 0;

 private:
  std::function<void(QWidget*)> Action;
  QTimer Poll;
};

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

void ShowActive(TForm1& Form) {
  Form.show();
  QApplication::setActiveWindow(&Form);
  QVERIFY(QTest::qWaitForWindowActive(&Form));
}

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
    ShowActive(form);
    QCOMPARE(form.frameGeometry().center(), form.screen()->geometry().center());
  }

  void tabOrder() {
    TForm1 form;
    ShowActive(form);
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
    ShowActive(form);
    QTest::keyClicks(form.Edit1, input.Input);
    QTest::keyClicks(form.Edit2, input.Output);  // without a final "/"
    QTest::mouseClick(form.Button3, Qt::LeftButton);

    QCOMPARE(form.Label5->text(), QStringLiteral("[Done]"));
    QCOMPARE(form.Label4->text(), QStringLiteral("3"));
    // The labels grew to the right to fit their new texts.
    QCOMPARE(form.Label5->geometry(), QRect(168, 96, form.Label5->fontMetrics().horizontalAdvance("[Done]"), 16));
    QCOMPARE(QDir(input.Output).entryList(QDir::Files, QDir::Name), QStringList({"1.ogg", "2.ogg", "3.ogg"}));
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
    ShowActive(form);
    form.Edit1->setText(inputExists ? input.Input : input.Folder.filePath("missing.bin"));
    form.Edit2->setText(outputExists ? input.Output : input.Folder.filePath("missing/"));
    form.Button4->setFocus();

    TShownBox shown;
    TModalDriver driver([&](QWidget* dialog) { shown.Read(dialog, form); });
    QTest::mouseClick(form.Button3, Qt::LeftButton);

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
    ShowActive(form);
    form.Edit1->setText(input);
    form.Edit2->setText(folder.path());

    TShownBox shown;
    TModalDriver driver([&](QWidget* dialog) { shown.Read(dialog, form); });
    QTest::mouseClick(form.Button3, Qt::LeftButton);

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

  // The real dialogs behind "...", driven while they are up.
  void realDialogs() {
    QTemporaryDir folder;
    const QString typed = folder.filePath("not there yet.bin");
    TForm1 form;
    ShowActive(form);

    QStringList filters;
    QString offered;
    {
      TModalDriver driver([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (files == nullptr) return void(dialog->close());
        filters = files->nameFilters();
        offered = files->directory().absolutePath();
        files->selectFile(typed);
        static_cast<QDialog*>(files)->accept();  // as the dialog's own button does
      });
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QCOMPARE(driver.Handled, 1);
    }
    QCOMPARE(filters, QStringList({"All files (*)"}));
    QCOMPARE(offered, QDir::currentPath());
    QCOMPARE(form.Edit1->text(), typed);

    // The dialog offers the last confirmed file again; cancel keeps the text.
    form.Edit1->setText("kept");
    {
      TModalDriver driver([&](QWidget* dialog) {
        auto* files = qobject_cast<QFileDialog*>(dialog);
        if (files == nullptr) return void(dialog->close());
        offered = files->selectedFiles().value(0);
        files->reject();
      });
      QTest::mouseClick(form.Button1, Qt::LeftButton);
      QCOMPARE(driver.Handled, 1);
    }
    QCOMPARE(offered, typed);
    QCOMPARE(form.Edit1->text(), QStringLiteral("kept"));

    QString prompt;
    bool foldersOnly = false;
    {
      TModalDriver driver([&](QWidget* dialog) {
        auto* folders = qobject_cast<QFileDialog*>(dialog);
        if (folders == nullptr) return void(dialog->close());
        prompt = folders->labelText(QFileDialog::LookIn);
        offered = folders->directory().absolutePath();
        foldersOnly = folders->fileMode() == QFileDialog::Directory && folders->testOption(QFileDialog::ShowDirsOnly);
        folders->setDirectory(folder.path());
        static_cast<QDialog*>(folders)->accept();
      });
      QTest::mouseClick(form.Button2, Qt::LeftButton);
      QCOMPARE(driver.Handled, 1);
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
    ShowActive(form);
    form.Edit1->setText(input.Input);
    form.Edit2->setText(input.Output);
    QList<QSignalSpy*> clicks;
    for (QPushButton* button : {form.Button1, form.Button2, form.Button3, form.Button4})
      clicks << new QSignalSpy(button, &QPushButton::clicked);
    auto* target = form.findChild<QWidget*>(focus);
    target->setFocus();
    QTest::keyClick(target, Qt::Key(key));

    QCOMPARE(form.Label5->text(), runs ? QStringLiteral("[Done]") : QString());
    QCOMPARE(QDir(input.Output).entryList(QDir::Files), runs ? QStringList({"1.ogg"}) : QStringList());
    QCOMPARE(clicks[2]->count(), runs ? 1 : 0);
    QCOMPARE(clicks[0]->count() + clicks[1]->count() + clicks[3]->count(), 0);
    QVERIFY(form.isVisible());
    QCOMPARE(QApplication::focusWidget(), target);
    qDeleteAll(clicks);
  }

  // The window handles its events at least 25 times a second while a run
  // yields, but not at every yield.
  void yieldPacing() {
    TForm1 form;
    quillfen::TWindowProgress progress(form);
    int handled = 0;
    QTimer counter;
    connect(&counter, &QTimer::timeout, [&] { ++handled; });
    counter.start(0);
    long long yields = 0;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 400) {
      progress.Yield();
      ++yields;
    }
    QVERIFY2(handled >= 10, qPrintable(QString::number(handled)));
    QVERIFY2(handled <= 30, qPrintable(QString::number(handled)));
    QVERIFY(yields > 100 * handled);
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
    ShowActive(form);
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
    QTimer::singleShot(20000, [] { QApplication::exit(1); });
    QCOMPARE(QApplication::exec(), 0);  // the message loop ended

    QVERIFY(!form.isVisible());
    if (duringRun) {
      QVERIFY(busyWhenAsked);
      QCOMPARE(statusWhenAsked, QStringLiteral("[Searching]"));
      QVERIFY(!closedAtOnce);
      QCOMPARE(form.Label5->text(), QStringLiteral("[Done]"));
      QCOMPARE(QDir(input.Output).entryList(QDir::Files), QStringList({"1.ogg", "2.ogg"}));
    }
  }
};

int main(int argc, char** argv) {
  quillfen::TApplication application(argc, argv);
  TWindowTest test;
  return QTest::qExec(&test, argc, argv);
}

#include "window_test.moc"
