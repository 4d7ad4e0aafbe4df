// Golden files: received files with the exact OPL.log bytes, list rows, panel texts and final
// name they must give. A downstream program reads OPL.log and the data files, so a change to
// what the result reader makes of a file must show up as a changed file under tests/data/golden.
//
// Each case is a folder named in tests/data/golden/cases.tsv:
//   PLDATA.OPL  the received file
//   OPL.log     the log after one reading into an empty data folder at 25.10.2017 13:55:58
//   list.txt    the list's rows as shown (UTF-8), each ended by CR LF (a row never holds a CR)
//   panel.txt   the pen ID, voltage and count cells, one a line
//   name.txt    the final name of the file for a write check passed at that same time
// VELKAR_GOLDEN_UPDATE=1 writes the expected files from what the program makes instead of
// comparing: review the difference before committing it.
#include "collect/CollectionLog.h"
#include "collect/FinalName.h"
#include "collect/ResultLines.h"
#include "collect/ResultReader.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

#include <QDir>

using namespace velkar;
using namespace velkar::test;

namespace {

const QString kGoldenFolder = QStringLiteral(VELKAR_TEST_DATA "/golden/");

// What the program made of one received file.
struct Outcome {
    QByteArray log;
    QByteArray list;
    QByteArray panel;
    QByteArray name;
};

// The result reader's output as its view receives it: the window shows the same rows and cells
// (its own tests hold that), and the command line prints them.
Outcome readThroughTheReader(const QByteArray& received) {
    ServicesFixture fixture;
    const QString data = fixture.path(QStringLiteral("data/"));
    QDir().mkpath(data);
    RecordingFetchView view;
    FetchState fetch;
    fetch.DataMappe = data;
    writeFile(data + QStringLiteral("PLDATA.OPL"), received);

    const QString penId = Visdata(fixture.services, view, fetch, received).results.penId;

    Outcome outcome;
    outcome.log = readFile(data + QStringLiteral("OPL.log"));
    for (const QString& row : view.rows())
        outcome.list += row.toUtf8() + "\r\n";
    for (const QString& cell : {view.penId, view.voltage, QString::number(view.codes)})
        outcome.panel += cell.toUtf8() + '\n';
    outcome.name = finalDataFileName(fixture.time.localNow(), penId).toUtf8() + '\n';
    return outcome;
}

void compareOrUpdate(const QString& path, const QByteArray& actual) {
    if (qEnvironmentVariableIntValue("VELKAR_GOLDEN_UPDATE") == 1) {
        writeFile(path, actual);
        return;
    }
    QCOMPARE(actual, readFile(path));
}

} // namespace

class TestGoldenFiles : public QObject {
    Q_OBJECT
private slots:
    void receivedFileGivesItsGoldenOutput_data() {
        QTest::addColumn<QString>("folder");
        const QByteArray index = readFile(kGoldenFolder + QStringLiteral("cases.tsv"));
        QVERIFY2(index != "<missing>", "tests/data/golden/cases.tsv is missing");
        for (const QByteArray& line : index.split('\n')) {
            if (line.isEmpty() || line.startsWith('#'))
                continue;
            const QByteArray name = line.split('\t').first();
            QTest::newRow(name.constData()) << kGoldenFolder + QString::fromUtf8(name) + u'/';
        }
    }
    void receivedFileGivesItsGoldenOutput() {
        QFETCH(QString, folder);
        const QByteArray received = readFile(folder + QStringLiteral("PLDATA.OPL"));
        QVERIFY2(received != "<missing>", qPrintable(folder));

        const Outcome outcome = readThroughTheReader(received);

        compareOrUpdate(folder + QStringLiteral("OPL.log"), outcome.log);
        compareOrUpdate(folder + QStringLiteral("list.txt"), outcome.list);
        compareOrUpdate(folder + QStringLiteral("panel.txt"), outcome.panel);
        compareOrUpdate(folder + QStringLiteral("name.txt"), outcome.name);
    }
};

VELKAR_TEST_MAIN(TestGoldenFiles)
#include "test_golden_files.moc"
