// The fetch as the window runs and shows it: the click of OPL reads the port from the Tag of OPL
// and the data folder from Label12, and the window shows the fetch's stages in Label9, its
// progress in Bar1, the records in List1 and the results in Frame1. (The fetch itself is tested
// on a view that is no window, in tests/collect.)
#include "collect/DataFetch.h"
#include "shell/Handlers.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"
#include "tests/support/WindowFixture.h"

#include <QDir>

using namespace velkar;
using namespace velkar::test;

class TestFetchWindow : public QObject {
    Q_OBJECT
private slots:
    void clickOfOplRunsTheFetchAndShowsIt() {
        WindowFixture f;
        frmDataInn& window = f.load();
        const QString data = f.path(QStringLiteral("data"));
        QDir().mkpath(data);
        QDir().mkpath(f.path(QStringLiteral("work")));
        CurrentFolder cwd(f.path(QStringLiteral("work")));
        window.Label12->setText(data);
        window.setOplTag(QStringLiteral("3"));
        connectDataFetch(window);
        QObject context;
        f.recordingLink.onReceive = [&](QString& folder) {
            writeFile(folder + QStringLiteral("PLDATA.OPL"),
                      "0001i LBB V02.37 25.10.2017 13:53:51\r\n"
                      "3.95 25.10.2017 10:55:51 K000000000001\r\n");
            f.time.after(0.5, &context, [&] { emit f.recordingLink.TransferProgress(1, 40, 0); });
            f.time.after(0.6, &context,
                         [&] { emit f.recordingLink.TransferStatus(1000, {}, 0, 0); });
        };
        window.List1Items->append("earlier line");
        QString labelWhileWaking;
        f.time.after(1, &context, [&] { labelWhileWaking = window.Label9->text(); });
        QString labelDuringMessage;
        bool givenBackBeforeMessage = false;
        f.dialogs.onShow = [&] {
            labelDuringMessage = window.Label9->text();
            givenBackBeforeMessage = window.isEnabled() && !window.isBusyPointer();
        };

        window.OPL->click();

        QCOMPARE(f.dialogs.texts(), QStringList{kFetched});
        QCOMPARE(labelWhileWaking, QStringLiteral("Vekker OPL"));
        QCOMPARE(labelDuringMessage, QStringLiteral("Henter Data fra OPL"));
        QVERIFY(givenBackBeforeMessage);
        QVERIFY(window.Label9->text().isEmpty());
        QVERIFY(f.recordingLoader.calls.contains(QStringLiteral("Port=3")));
        QVERIFY(f.recordingLink.calls.join(u' ').contains(
            QStringLiteral("ReceiveFiles(1,%1/").arg(data)));
        QCOMPARE(window.List1Items->count(), 2);
        QCOMPARE(window.List1Items->bytes(0), QByteArray("0001i LBB V02.37 25.10.2017 13:53:51"));
        QVERIFY(window.Frame1->isVisible());
        QCOMPARE(window.Label5[3]->text(), QStringLiteral("0001"));
        QCOMPARE(window.Label5[5]->text(), QStringLiteral("3,95"));
        QCOMPARE(window.Label5[6]->text(), QStringLiteral("2"));
        QCOMPARE(window.Bar1->value(), 0);
        QVERIFY(window.isEnabled());
        QVERIFY(!window.isBusyPointer());
    }
};

VELKAR_TEST_MAIN(TestFetchWindow)
#include "test_fetch_window.moc"
