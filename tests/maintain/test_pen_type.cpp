// The loader's event handler, "Vis Pennens OS Versjon" and the pen type detection.
#include "common/PortNumber.h"
#include "core/LongOperation.h"
#include "maintain/PenType.h"
#include "tests/maintain/MaintenanceFixture.h"
#include "tests/support/TestMain.h"

#include <optional>

using namespace velkar;
using namespace velkar::test;

class TestPenType : public QObject {
    Q_OBJECT
private slots:
    void eventIsRecorded() {
        ScriptedMaintenance pen;
        pen.time().advance(3.25);
        emit pen.loader.ProgressStatus(7, 42, 1020, QStringLiteral("  Laster  "));
        QCOMPARE(pen.loaderState.LasterTid, 3.25);
        QCOMPARE(pen.loaderState.LasterStatus, qint16(1020));
        QCOMPARE(pen.loaderState.LasterProsent, qint16(42));
        QCOMPARE(pen.window.Label3->text(), QStringLiteral("  Laster  "));
    }

    void burstLeavesOnlyTheLast() {
        ScriptedMaintenance pen;
        pen.emitAfter(1, 10, 1, QStringLiteral("LBB V02.37"));
        pen.emitAfter(1, 20, 2, QStringLiteral("Kobler til pennen"));
        pen.emitAfter(3, 0, 0, QStringLiteral("XBQ V02.05"));
        // The LBB answer is overwritten in the same pass, before the detection looks.
        QCOMPARE(FinnOplType(pen.window.services(), pen.window, pen.loaderState, 1),
                 QStringLiteral("XBQ"));
        QCOMPARE(pen.time().elapsed(), 3.0);

        ScriptedMaintenance burst;
        burst.emitAfter(1, 10, 1, QStringLiteral("LBB"));
        burst.emitAfter(1, 20, 2, QStringLiteral("Kobler til pennen"));
        burst.time().advance(2);
        QCOMPARE(burst.loaderState.LasterStatus, qint16(2));
        QCOMPARE(burst.loaderState.LasterProsent, qint16(20));
        QCOMPARE(burst.window.Label3->text(), QStringLiteral("Kobler til pennen"));
    }

    void typeFromStatusText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::newRow("LBB") << "LBB V02.37"
                             << "LBB";
        QTest::newRow("lower case") << "lbb v02.37"
                                    << "LBB";
        QTest::newRow("XAQ mixed case") << "xAq V01.00"
                                        << "XBQ";
        QTest::newRow("XBQ") << "XBQ"
                             << "XBQ";
        QTest::newRow("leading blank") << " LBB V02.37"
                                       << "";
        QTest::newRow("too short") << "LB"
                                   << "";
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("other") << "WAKEUP COMPLETE"
                               << "";
    }
    void typeFromStatusText() {
        QFETCH(QString, text);
        QFETCH(QString, type);
        QCOMPARE(penTypeFromStatusText(text), type);
    }

    void detectionWaitsForTheAnswer_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("endsAt");
        QTest::newRow("lower case") << "lbb v02.37"
                                    << "LBB" << 0.8;
        QTest::newRow("mixed case XAQ") << "XaQ V01.00"
                                        << "XBQ" << 0.8;
        QTest::newRow("type after a blank") << " LBB V02.37"
                                            << "" << 10.0;
    }
    void detectionWaitsForTheAnswer() {
        QFETCH(QString, answer);
        QFETCH(QString, type);
        QFETCH(double, endsAt);
        ScriptedMaintenance pen;
        pen.scriptPen(answer);
        QCOMPARE(FinnOplType(pen.window.services(), pen.window, pen.loaderState, 5), type);
        QCOMPARE(pen.time().elapsed(), endsAt);
        QCOMPARE(pen.loader.calls, QStringList({"Port=5", "QueryOsVersion"}));
    }

    void noAnswerGivesNoTypeAfterTenSeconds() {
        ScriptedMaintenance pen;
        pen.emitAfter(10, 0, 0, QStringLiteral("LBB too late"));
        QCOMPARE(FinnOplType(pen.window.services(), pen.window, pen.loaderState, 1), QString());
        QCOMPARE(pen.time().elapsed(), 10.0);
    }

    // Label3 may still show an earlier answer, of another pen perhaps: only the answer to the
    // query just sent tells the type, and one that comes during the call counts at once.
    void onlyTheAnswerToThisQueryCounts_data() {
        QTest::addColumn<QString>("answer");     // empty: the pen does not answer
        QTest::addColumn<double>("answerDelay"); // 0: during the call
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("endsAt");
        QTest::newRow("answer after 0.8 s") << "LBB V02.37" << 0.8 << "LBB" << 0.8;
        QTest::newRow("answer during the call") << "LBB V02.37" << 0.0 << "LBB" << 0.0;
        QTest::newRow("no answer") << "" << 0.0 << "" << 10.0;
    }
    void onlyTheAnswerToThisQueryCounts() {
        QFETCH(QString, answer);
        QFETCH(double, answerDelay);
        QFETCH(QString, type);
        QFETCH(double, endsAt);
        ScriptedMaintenance pen;
        emit pen.loader.ProgressStatus(1, 0, 0, QStringLiteral("xbq V02.05")); // an earlier answer
        if (!answer.isEmpty()) {
            pen.onCall[QStringLiteral("QueryOsVersion")] = [&] {
                if (answerDelay == 0)
                    emit pen.loader.ProgressStatus(1, 0, 0, answer);
                else
                    pen.emitAfter(answerDelay, 0, 0, answer);
            };
        }
        QCOMPARE(FinnOplType(pen.window.services(), pen.window, pen.loaderState, 1), type);
        QCOMPARE(pen.time().elapsed(), endsAt);
        QCOMPARE(pen.loader.calls, QStringList({"Port=1", "QueryOsVersion"}));
        QCOMPARE(pen.window.Label3->text(), answer);
    }

    void osVersionButtonSendsTheQuery_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("port");
        QTest::newRow("port 3") << "3"
                                << "Port=3";
        QTest::newRow("no port") << "0"
                                 << "Port=0";
        QTest::newRow("empty") << ""
                               << "Port=0";
        QTest::newRow("not a number") << "abc"
                                      << "Port=0";
        QTest::newRow("beyond 16 bits") << "70000"
                                        << "Port=0";
    }
    void osVersionButtonSendsTheQuery() {
        QFETCH(QString, tag);
        QFETCH(QString, port);
        ScriptedMaintenance pen;
        pen.window.setOplTag(tag);
        pen.window.Command4->click();
        QCOMPARE(pen.loader.calls, QStringList({port, "QueryOsVersion"}));
        QCOMPARE(pen.time().elapsed(), 0.0);
        QVERIFY(pen.window.isEnabled());
        QVERIFY(!pen.window.isBusyPointer());
        QVERIFY(!pen.window.services().longOperationRunning);
    }

    void osVersionButtonWaitsForNoRunningOperation() {
        ScriptedMaintenance pen;
        LongOperation transfer(pen.window.services());
        pen.window.Command4->click();
        QVERIFY(pen.loader.calls.isEmpty());
    }

    void osVersionShowsThePensAnswer() {
        DockedMaintenance dock;
        dock.setPen([](PenState& state) { state.type = QStringLiteral("XAQ"); });
        dock.window->Command4->click();
        QVERIFY(dock.window->Label3->text().isEmpty());
        dock.fixture.time.advance(2);
        QCOMPARE(dock.window->Label3->text(), QStringLiteral("XAQ V02.37"));
        QCOMPARE(FinnOplType(dock.window->services(), *dock.window, *dock.loaderState, 1),
                 QStringLiteral("XBQ"));
    }

    // The OS-version query of the command line: it waits for the answer as the transfers do,
    // and sends nothing without a usable port or while another operation talks to the pen.
    void askOsVersionEndsWithItsAnswer_data() {
        QTest::addColumn<QString>("tag");
        QTest::addColumn<QString>("answer"); // empty: the pen does not answer
        QTest::addColumn<bool>("busy");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("type");
        QTest::addColumn<double>("endsAt");
        QTest::addColumn<QStringList>("messages");
        using Kind = OsVersionAnswer::Kind;
        QTest::newRow("answered") << "1"
                                  << "XAQ V02.37" << false << int(Kind::Answered) << "XBQ" << 0.8
                                  << QStringList();
        QTest::newRow("an answer of no known type")
            << "1"
            << "ABC V01.00" << false << int(Kind::Answered) << "" << 10.0 << QStringList();
        QTest::newRow("no answer")
            << "1"
            << "" << false << int(Kind::NoAnswer) << "" << 10.0 << QStringList();
        QTest::newRow("no port") << "0"
                                 << "LBB V02.37" << false << int(Kind::NotSetUp) << "" << 0.0
                                 << QStringList{"Com Port Nr. må først settes!"};
        QTest::newRow("another operation runs")
            << "1"
            << "LBB V02.37" << true << int(Kind::Busy) << "" << 0.0 << QStringList();
    }
    void askOsVersionEndsWithItsAnswer() {
        QFETCH(QString, tag);
        QFETCH(QString, answer);
        QFETCH(bool, busy);
        QFETCH(int, kind);
        QFETCH(QString, type);
        QFETCH(double, endsAt);
        QFETCH(QStringList, messages);
        ScriptedMaintenance pen;
        pen.window.setOplTag(tag);
        if (!answer.isEmpty())
            pen.scriptPen(answer);
        std::optional<LongOperation> running;
        if (busy)
            running.emplace(pen.window.services());
        const OsVersionAnswer result =
            askOsVersion(pen.window.services(), pen.window, pen.loaderState, pen.window.oplTag());
        QCOMPARE(int(result.kind), kind);
        QCOMPARE(result.type, type);
        QCOMPARE(result.text, kind == int(OsVersionAnswer::Kind::Answered) ? answer : QString());
        QCOMPARE(pen.time().elapsed(), endsAt);
        QCOMPARE(pen.fixture.dialogs.texts(), messages);
        const bool sent = kind == int(OsVersionAnswer::Kind::Answered) ||
                          kind == int(OsVersionAnswer::Kind::NoAnswer);
        QCOMPARE(pen.loader.calls.contains(QStringLiteral("QueryOsVersion")), sent);
        QCOMPARE(pen.window.services().longOperationRunning, busy);
    }

    void portText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // -1: no 16-bit port
        QTest::newRow("plain") << "3" << 3;
        QTest::newRow("blanks and letters") << " 1 2x" << 12;
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("largest") << "32767" << 32767;
        QTest::newRow("too large") << "32768" << -1;
        QTest::newRow("far too large") << "1E30" << -1;
        QTest::newRow("half to even") << "2.5" << 2;
    }
    void portText() {
        QFETCH(QString, text);
        QFETCH(int, port);
        const std::optional<qint16> found = portFromText(text);
        QCOMPARE(found.has_value() ? int(*found) : -1, port);
    }
};

VELKAR_TEST_MAIN(TestPenType)
#include "test_pen_type.moc"
