// The loader's event handler, "Vis Pennens OS Versjon" and the pen type detection.
#include "common/PortNumber.h"
#include "core/LongOperation.h"
#include "maintain/PenType.h"
#include "tests/maintain/MaintenanceFixture.h"
#include "tests/support/TestMain.h"

#include <optional>

using namespace velkar;
using namespace velkar::test;

namespace {

// An OS-version query of the command line and how it ends.
struct OsVersionCase {
    QString portText; // the Tag of OPL on the window
    QString answer;   // empty: the pen does not answer
    bool busy;        // another operation runs meanwhile
    OsVersionAnswer::Kind kind;
    // The type derived from the answer, empty if there is none. It need not be the text's own
    // prefix: an answer of XAQ gives XBQ.
    QString type;
    // Seconds on the fixture's clock when the query returns; 0 means that it ended without
    // waiting.
    double endsAt;
    // The texts of the dialogs shown on the way, in order.
    QStringList messages;
};

} // namespace

// Lets QTest keep the struct in a data column. It specialises a Qt template, so it has to stand at
// global scope and before the first addColumn or QFETCH of the type.
Q_DECLARE_METATYPE(OsVersionCase)

class TestPenType : public QObject {
    Q_OBJECT
private slots:
    // The handler stores the clock's time, the status and the percentage in the loader state and
    // puts the text on the window as it came, blanks included. The clock is moved to 3.25 first,
    // so that a recorded time differs from the initial 0.
    void eventIsRecorded() {
        ScriptedMaintenance pen;
        pen.time().advance(3.25);
        emit pen.loader.ProgressStatus(7, 42, 1020, QStringLiteral("  Laster  "));
        QCOMPARE(pen.loaderState.LasterTid, 3.25);
        QCOMPARE(pen.loaderState.LasterStatus, qint16(1020));
        QCOMPARE(pen.loaderState.LasterProsent, qint16(42));
        QCOMPARE(pen.view.loaderStatus, QStringLiteral("  Laster  "));
    }

    // Two events due at the same second are handled in one pass, and the later one replaces time,
    // status, percentage and text. Here the LBB text of second 1 is gone before the detection
    // reads it, so the wait goes on until the XBQ text of second 3.
    void burstLeavesOnlyTheLast() {
        ScriptedMaintenance pen;
        pen.emitAfter(1, 10, 1, QStringLiteral("LBB V02.37"));
        pen.emitAfter(1, 20, 2, QStringLiteral("Kobler til pennen"));
        pen.emitAfter(3, 0, 0, QStringLiteral("XBQ V02.05"));
        // The LBB answer is overwritten in the same pass, before the detection looks.
        QCOMPARE(FinnOplType(pen.services(), pen.view, pen.loaderState, 1), QStringLiteral("XBQ"));
        QCOMPARE(pen.time().elapsed(), 3.0);

        // The same burst without a detection running: advancing the clock alone delivers both
        // events, and the state keeps the values of the second.
        ScriptedMaintenance burst;
        burst.emitAfter(1, 10, 1, QStringLiteral("LBB"));
        burst.emitAfter(1, 20, 2, QStringLiteral("Kobler til pennen"));
        burst.time().advance(2);
        QCOMPARE(burst.loaderState.LasterStatus, qint16(2));
        QCOMPARE(burst.loaderState.LasterProsent, qint16(20));
        QCOMPARE(burst.view.loaderStatus, QStringLiteral("Kobler til pennen"));
    }

    // The first three characters decide, in any case and without trimming. "xAq V01.00" begins
    // with XAQ, which is treated as an XBQ pen; " LBB V02.37" begins with a blank and gives no
    // type.
    void typeFromStatusText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("type");
        QTest::newRow("LBB") << "LBB V02.37"
                             << "LBB";
        QTest::newRow("lower case") << "lbb v02.37"
                                    << "LBB";
        QTest::newRow("XAQ mixed case") << "xAq V01.00"
                                        << "XBQ";
        // Three characters are enough: no version has to follow.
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
        // A scripted pen answers 0.8 s after the query, and the detection returns at that moment
        // instead of using up its 10 s.
        QTest::newRow("lower case") << "lbb v02.37"
                                    << "LBB" << 0.8;
        QTest::newRow("mixed case XAQ") << "XaQ V01.00"
                                        << "XBQ" << 0.8;
        // The text arrives at 0.8 s as well, but it names no type, so the detection keeps waiting
        // until its limit of 10 s.
        QTest::newRow("type after a blank") << " LBB V02.37"
                                            << "" << 10.0;
    }
    void detectionWaitsForTheAnswer() {
        QFETCH(QString, answer);
        QFETCH(QString, type);
        QFETCH(double, endsAt);
        ScriptedMaintenance pen;
        pen.scriptPen(answer);
        QCOMPARE(FinnOplType(pen.services(), pen.view, pen.loaderState, 5), type);
        QCOMPARE(pen.time().elapsed(), endsAt);
        // The port has to be set before the query goes out. The query is sent once and not
        // repeated, even when the wait runs to its end.
        QCOMPARE(pen.loader.calls, QStringList({"Port=5", "QueryOsVersion"}));
    }

    void noAnswerGivesNoTypeAfterTenSeconds() {
        ScriptedMaintenance pen;
        // Due exactly at the limit: the wait is over at 10.0 s, and an event of that very moment
        // no longer counts.
        pen.emitAfter(10, 0, 0, QStringLiteral("LBB too late"));
        QCOMPARE(FinnOplType(pen.services(), pen.view, pen.loaderState, 1), QString());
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
        // Leaves a valid XBQ text on the window. If the detection did not clear it, the row
        // without an answer would end at once with type XBQ instead of after 10 s with none.
        emit pen.loader.ProgressStatus(1, 0, 0, QStringLiteral("xbq V02.05")); // an earlier answer
        if (!answer.isEmpty()) {
            pen.onCall[QStringLiteral("QueryOsVersion")] = [&] {
                // With a delay of 0 the event comes while QueryOsVersion is still running. The old
                // text must therefore be cleared before the call: clearing it afterwards would
                // wipe out this answer and cost the full 10 s.
                if (answerDelay == 0)
                    emit pen.loader.ProgressStatus(1, 0, 0, answer);
                else
                    pen.emitAfter(answerDelay, 0, 0, answer);
            };
        }
        QCOMPARE(FinnOplType(pen.services(), pen.view, pen.loaderState, 1), type);
        QCOMPARE(pen.time().elapsed(), endsAt);
        QCOMPARE(pen.loader.calls, QStringList({"Port=1", "QueryOsVersion"}));
        // In the row without an answer this expects an empty label, which shows that the earlier
        // text was removed and not just ignored.
        QCOMPARE(pen.view.loaderStatus, answer);
    }

    void osVersionButtonWaitsForNoRunningOperation() {
        ScriptedMaintenance pen;
        // Marks an operation as running for as long as the object lives. The button then gives up
        // before its first call, so not even the port is set.
        LongOperation transfer(pen.services());
        Command4_Click(pen.services(), pen.port);
        QVERIFY(pen.loader.calls.isEmpty());
    }

    void osVersionShowsThePensAnswer() {
        DockedMaintenance dock;
        dock.setPen([](PenState& state) { state.type = QStringLiteral("XAQ"); });
        // The button sends the query and returns without waiting. The label is still empty right
        // after the click and gets the answer when the clock moves on.
        Command4_Click(dock.services(), dock.port);
        QVERIFY(dock.view.loaderStatus.isEmpty());
        dock.fixture.time.advance(2);
        QCOMPARE(dock.view.loaderStatus, QStringLiteral("XAQ V02.37"));
        // The label shows the pen's own text, "XAQ V02.37", while the detection turns the same
        // pen's answer into XBQ.
        QCOMPARE(FinnOplType(dock.services(), dock.view, dock.loaderState, 1),
                 QStringLiteral("XBQ"));
    }

    // The OS-version query of the command line: it waits for the answer as the transfers do,
    // and sends nothing without a usable port or while another operation talks to the pen.
    void askOsVersionEndsWithItsAnswer_data() {
        QTest::addColumn<OsVersionCase>("query");
        using Kind = OsVersionAnswer::Kind;
        QTest::newRow("answered") << OsVersionCase{.portText = "1",
                                                   .answer = "XAQ V02.37",
                                                   .busy = false,
                                                   .kind = Kind::Answered,
                                                   .type = "XBQ",
                                                   .endsAt = 0.8,
                                                   .messages = {}};
        // Any text counts as an answer and is handed back, but an unknown type does not end the
        // wait: the result comes after 10 s, with the text and without a type.
        QTest::newRow("an answer of no known type") << OsVersionCase{.portText = "1",
                                                                     .answer = "ABC V01.00",
                                                                     .busy = false,
                                                                     .kind = Kind::Answered,
                                                                     .type = "",
                                                                     .endsAt = 10.0,
                                                                     .messages = {}};
        QTest::newRow("no answer") << OsVersionCase{.portText = "1",
                                                    .answer = "",
                                                    .busy = false,
                                                    .kind = Kind::NoAnswer,
                                                    .type = "",
                                                    .endsAt = 10.0,
                                                    .messages = {}};
        // "0" is a readable number but no usable port: the user gets the message, and the query
        // ends at second 0 although a pen would answer.
        QTest::newRow("no port") << OsVersionCase{.portText = "0",
                                                  .answer = "LBB V02.37",
                                                  .busy = false,
                                                  .kind = Kind::NotSetUp,
                                                  .type = "",
                                                  .endsAt = 0.0,
                                                  .messages = {"Com Port Nr. må først settes!"}};
        // The query gives way without a message and reports the reason in its result alone.
        QTest::newRow("another operation runs") << OsVersionCase{.portText = "1",
                                                                 .answer = "LBB V02.37",
                                                                 .busy = true,
                                                                 .kind = Kind::Busy,
                                                                 .type = "",
                                                                 .endsAt = 0.0,
                                                                 .messages = {}};
    }
    void askOsVersionEndsWithItsAnswer() {
        QFETCH(OsVersionCase, query);
        ScriptedMaintenance pen;
        // An empty answer is not scripted at all, so no event comes and the wait runs out.
        if (!query.answer.isEmpty())
            pen.scriptPen(query.answer);
        // Holds the other operation for the busy row and stays empty otherwise. It lives until the
        // end of the test, so the operation is still running when the results are checked.
        std::optional<LongOperation> running;
        if (query.busy)
            running.emplace(pen.services());
        const OsVersionAnswer result =
            askOsVersion(pen.services(), pen.view, pen.loaderState, query.portText);
        QCOMPARE(int(result.kind), int(query.kind));
        QCOMPARE(result.type, query.type);
        // The text is filled in for an answered query and stays empty for the other three ends.
        QCOMPARE(result.text,
                 query.kind == OsVersionAnswer::Kind::Answered ? query.answer : QString());
        QCOMPARE(pen.time().elapsed(), query.endsAt);
        QCOMPARE(pen.fixture.dialogs.texts(), query.messages);
        const bool sent = query.kind == OsVersionAnswer::Kind::Answered ||
                          query.kind == OsVersionAnswer::Kind::NoAnswer;
        QCOMPARE(pen.loader.calls.contains(QStringLiteral("QueryOsVersion")), sent);
        // The query must hand back its own mark when it ends, yet leave the mark of another
        // operation alone: in the busy row the flag is still set.
        QCOMPARE(pen.services().longOperationRunning, query.busy);
    }

    void portText_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("port"); // -1: no 16-bit port
        QTest::newRow("plain") << "3" << 3;
        // Blanks are skipped and reading stops at the first character that cannot belong to a
        // number: " 1 2x" gives 1, then 2, so 12.
        QTest::newRow("blanks and letters") << " 1 2x" << 12;
        // Text without a number gives 0, not an empty result. Refusing port 0 is left to the
        // callers.
        QTest::newRow("empty") << "" << 0;
        QTest::newRow("letters") << "abc" << 0;
        QTest::newRow("largest") << "32767" << 32767;
        QTest::newRow("too large") << "32768" << -1;
        // An exponent is read as part of the number, so this is 1 followed by 30 zeros and not
        // port 1.
        QTest::newRow("far too large") << "1E30" << -1;
        // A fraction is rounded, and a half goes to the even neighbour: 2.5 becomes 2, not 3.
        QTest::newRow("half to even") << "2.5" << 2;
    }
    void portText() {
        QFETCH(QString, text);
        QFETCH(int, port);
        const std::optional<qint16> found = portFromText(text);
        // -1 stands for an empty result. No row expects a negative port, so the two cannot be
        // confused.
        QCOMPARE(found.has_value() ? int(*found) : -1, port);
    }
};

VELKAR_TEST_MAIN(TestPenType)
#include "test_pen_type.moc"
