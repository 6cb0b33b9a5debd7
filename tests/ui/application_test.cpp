// The application object's rules for the title and the text of its error box.
#include <QTest>

#include "app/application.h"

using quillfen::ApplicationTitle;
using quillfen::MessageWithFullStop;

class TApplicationTest : public QObject {
  Q_OBJECT

 private slots:
  void title_data() {
    QTest::addColumn<QString>("fileName");
    QTest::addColumn<QString>("title");
    QTest::newRow("plain name") << "quillfen" << "quillfen";
    QTest::newRow("cut at the first dot") << "quillfen.tar.gz" << "quillfen";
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
    QTest::newRow("slash sorts after the dot") << "/tmp/" << "/tmp/.";
    QTest::newRow("empty") << "" << "";
  }
  void fullStop() {
    QFETCH(QString, message);
    QFETCH(QString, shown);
    QCOMPARE(MessageWithFullStop(message), shown);
  }
};

QTEST_APPLESS_MAIN(TApplicationTest)
#include "application_test.moc"
