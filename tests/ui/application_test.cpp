// The application object's rules for the title and the text of its error box.
#include <QTest>
#include <new>
#include <stdexcept>

#include "ui/application.h"
#include "window/form1_decisions.h"

using quillfen::ApplicationTitle;
using quillfen::design::ErrorMessage;

// Qt Test calls each slot ending in _data first, then runs the slot of the same name once per row,
// where QFETCH reads the columns by name. The slot without a table runs once.
class TApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void title_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain name") << "quillfen" << "quillfen";
    QTest::newRow("cut at the first dot") << "quillfen.tar.gz" << "quillfen";
    // The cut leaves "QUILLFEN"; the first character stays as it is and the rest is lowered. The
    // plain name row shows that a lower-case first letter is not raised.
    QTest::newRow("lower case after the first character") << "QUILLFEN.Bin" << "Quillfen";
    QTest::newRow("nothing before the dot") << ".hidden" << "";
  }
  void title() {
    QFETCH(QString, fileName);
    QFETCH(QString, title);
    QCOMPARE(ApplicationTitle(fileName), title);
  }

  void fullStop_data() {
    QTest::addColumn<QString>("message");
    QTest::addColumn<QString>("shown");
    QTest::newRow("letter") << "Stream read error" << "Stream read error.";
    QTest::newRow("digit") << "Cannot create file 2" << "Cannot create file 2.";
    QTest::newRow("quote") << "Cannot open \"a\"" << "Cannot open \"a\"";
    QTest::newRow("already a full stop") << "Disk full." << "Disk full.";
    QTest::newRow("exclamation mark") << "Input file not found!" << "Input file not found!";
    // The last character is compared by code: "/" (47) is above "." (46) and gets a full stop,
    // while "!" (33) and the double quote (34) are below it and get none.
    QTest::newRow("slash sorts after the dot") << "/tmp/" << "/tmp/.";
    // There is no last character to compare, so nothing is added.
    QTest::newRow("empty") << "" << "";
  }
  void fullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    const std::runtime_error error(message.toStdString());
    const quillfen::design::TMessage box = ErrorMessage(&error);
    QCOMPARE(QString::fromStdString(box.Text), shown);
    QCOMPARE(box.Caption, quillfen::design::cpApplication);
  }

  // A failed allocation and anything thrown that is no std::exception.
  void errorsWithoutAMessageOfTheirOwn() {
    const std::bad_alloc noMemory;
    // The text of what() for bad_alloc varies by standard library, so a fixed message is expected.
    QCOMPARE(QString::fromStdString(ErrorMessage(&noMemory).Text), QStringLiteral("Out of memory."));
    QCOMPARE(QString::fromStdString(ErrorMessage(nullptr).Text), QStringLiteral("Unknown error."));
  }
};

// No application object is made, as these tests need neither an event loop nor widgets.
QTEST_APPLESS_MAIN(TApplicationTest)
#include "application_test.moc"
