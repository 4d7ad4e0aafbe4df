// "Overfør  OS" and "Overfør Program": the choice of image, the wake-up, the load and the
// state of the window and the pointer at every end.
#include "common/FolderPath.h"
#include "devices/virtual/SRecord.h"
#include "maintain/IdStamp.h"
#include "maintain/PenType.h"
#include "maintain/Transfer.h"
#include "tests/maintain/MaintenanceFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>

using namespace velkar;
using namespace velkar::test;

namespace {

const QString kNoPort = QStringLiteral("Com Port Nr. må først settes!");
const QString kLoadingText = QStringLiteral("Vennligst vent, pennen initieres.");

// An unreadable file gives a marker and not an empty array, so a missing file cannot pass for one
// with empty content.
QByteArray readFile(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The window's state as the user would meet it: enabled or not, busy pointer or not.
struct WindowState {
    bool enabled;
    bool busy;
    // QCOMPARE and the comparison of whole lists of states need this operator.
    bool operator==(const WindowState&) const = default;
};
WindowState stateOf(const RecordingMaintenanceView& view) {
    return {view.inputEnabled, view.busyPointer};
}
// The state at every end of a transfer, and already while a closing message is on the screen.
constexpr WindowState kGivenBack{true, false};
// The state during the type detection and the ID prompt: the pointer is busy, but input is still
// possible.
constexpr WindowState kBusyEnabled{true, true};
// The state from the wake-up until the load has ended, when the user must not start anything else.
constexpr WindowState kBusyDisabled{false, true};

// QCOMPARE finds this overload through the type's namespace and prints both states when they
// differ. QTest frees the text with delete[], hence qstrdup.
char* toString(const WindowState& state) {
    return qstrdup(
        QStringLiteral("enabled=%1 busy=%2").arg(state.enabled).arg(state.busy).toLatin1());
}

} // namespace

class TestTransfer : public QObject {
    Q_OBJECT
private slots:
    // All four labels are without a usable port. " 0 x" is read as 0, and 70000 is above 32767,
    // the largest 16-bit port.
    void noPortEndsAtOnce_data() {
        QTest::addColumn<QString>("label7");
        QTest::newRow("not a number") << "abc";
        QTest::newRow("empty") << "";
        QTest::newRow("zero") << " 0 x";
        QTest::newRow("beyond 16 bits") << "70000";
    }
    void noPortEndsAtOnce() {
        QFETCH(QString, label7);
        ScriptedMaintenance pen;
        // The port is checked before the old stamped copy is deleted, so this file must still be
        // there afterwards.
        pen.putImage(QStringLiteral("TEMP.S32"), "old copy");
        // A value left from an earlier transfer: the bar goes back to 0 even when the transfer
        // ends at the port check.
        pen.view.barValue = 50;
        Overfør(pen.services(), pen.view, pen.loaderState, kProgramJob, label7);
        QCOMPARE(pen.fixture.dialogs.texts(), QStringList{kNoPort});
        QVERIFY(pen.loader.calls.isEmpty());
        QCOMPARE(pen.view.barValue, 0);
        QCOMPARE(stateOf(pen.view), kGivenBack);
        QVERIFY(QFile::exists(pen.programFolder() + "TEMP.S32"));
        QVERIFY(!pen.services().longOperationRunning);
    }

    // The image follows from two choices: the detected type, with XAQ treated as XBQ, and the job.
    // Only the exact word "Program" selects the program image; other job texts, such as "program"
    // or an empty one, load the OS image.
    void imageIsChosenByTypeAndJob_data() {
        QTest::addColumn<QString>("answer");
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("image");
        QTest::newRow("LBB OS") << "LBB V02.37"
                                << "OS"
                                << "LBBV0237.S32";
        QTest::newRow("XAQ OS") << "XAQ V01.00"
                                << "OS"
                                << "XBQV0205.S32";
        QTest::newRow("XBQ OS") << "xbq V02.05"
                                << "OS"
                                << "XBQV0205.S32";
        QTest::newRow("LBB program") << "lbb V02.37"
                                     << "Program"
                                     << "KVTIDR.S32";
        QTest::newRow("XAQ program") << "XAQ V01.00"
                                     << "Program"
                                     << "KVTOSE2.S32";
        QTest::newRow("job in lower case") << "LBB V02.37"
                                           << "program"
                                           << "LBBV0237.S32";
        QTest::newRow("empty job") << "XBQ V02.05"
                                   << ""
                                   << "XBQV0205.S32";
    }
    void imageIsChosenByTypeAndJob() {
        QFETCH(QString, answer);
        QFETCH(QString, job);
        QFETCH(QString, image);
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.scriptPen(answer);
        // Each event holds the seconds after LoadFile, the percentage and the status. Status 1000
        // at second 2 ends the load.
        pen.scriptLoad({{1, 50, 1}, {2, 100, 1000}});
        // Queued for every row, but the OS rows do not ask for an ID and leave it unused.
        pen.fixture.dialogs.inputAnswers.enqueue(QStringLiteral("42"));
        Overfør(pen.services(), pen.view, pen.loaderState, job, pen.port);

        const bool program = job == kProgramJob;
        // An OS image is loaded from where it lies. A program image is first copied with the pen's
        // ID stamped in, and the loader gets the copy.
        const QString loaded = pen.programFolder() + (program ? kStampedCopyName : image);
        // The calls must come in this order: the type has to be known before the file can be
        // chosen, and the file name must be set before LoadFile.
        QCOMPARE(pen.loader.calls, QStringList({"Port=1", "QueryOsVersion", "FileName=" + loaded,
                                                "WakeUp", "LoadFile"}));
        QCOMPARE(pen.fixture.dialogs.shown.size(), program ? 1 : 0); // only the ID prompt
        // The typed ID is padded to four digits, so "42" is stamped as "0042".
        if (program)
            QCOMPARE(readFile(loaded), *stampImage(sampleImage(image), QStringLiteral("0042")));
        QCOMPARE(stateOf(pen.view), kGivenBack);
    }

    void missingImageEndsBeforeThePenIsWoken_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<QString>("image");
        QTest::addColumn<QString>("supplier"); // the setting [Leverandør] Adresse; "-": none
        QTest::addColumn<QString>("from");     // the second line after "Hent filen fra "
        QTest::newRow("OS, no supplier set") << "OS"
                                             << "LBBV0237.S32"
                                             << "-"
                                             << "leverandøren av pennen";
        QTest::newRow("program, supplier set") << "Program"
                                               << "KVTIDR.S32"
                                               << "https://leverandør.example/penner"
                                               << "https://leverandør.example/penner";
        // An empty setting counts as no setting: the message falls back to the general wording and
        // does not end in "fra " with nothing behind it.
        QTest::newRow("supplier set empty") << "Program"
                                            << "KVTIDR.S32"
                                            << ""
                                            << "leverandøren av pennen";
    }
    void missingImageEndsBeforeThePenIsWoken() {
        QFETCH(QString, job);
        QFETCH(QString, image);
        QFETCH(QString, supplier);
        QFETCH(QString, from);
        ScriptedMaintenance pen;
        // Nothing is stored for "-", which keeps a missing setting apart from one that is stored
        // as an empty text.
        if (supplier != u"-")
            pen.fixture.store(kSupplierSection, kSupplierAddressKey, supplier);
        // A file whose name merely begins with the image's name must not be taken for it.
        pen.putImage(image + ".old", "not the image");
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        QList<WindowState> atMessage;
        // Called for each dialog as it is shown, so the list tells what the window looked like
        // while the user was reading.
        pen.fixture.dialogs.onShow = [&] {
            atMessage.append(stateOf(pen.view));
        };
        Overfør(pen.services(), pen.view, pen.loaderState, job, pen.port);

        QCOMPARE(pen.fixture.dialogs.shown.size(), 1); // never an ID prompt
        QCOMPARE(pen.fixture.dialogs.shown[0].kind, QStringLiteral("message"));
        QCOMPARE(pen.fixture.dialogs.shown[0].text, QStringLiteral("Filen: %1 eksisterer ikke!\r\n"
                                                                   "Hent filen fra %2\r\n"
                                                                   "og legg den i katalogen : %3")
                                                        .arg(image, from, pen.programFolder()));
        // The window is released before the message appears, not after the user has closed it.
        QCOMPARE(atMessage, QList<WindowState>{kGivenBack});
        // The calls stop after the query: the file is looked for before the wake-up, so a missing
        // one leaves the pen as it was.
        QCOMPARE(pen.loader.calls, QStringList({"Port=1", "QueryOsVersion"}));
        QCOMPARE(stateOf(pen.view), kGivenBack);
    }

    // The leading blank in the pen's answer prevents a type, so the detection uses its full 10 s.
    // The transfer then ends with a message and without asking for an ID, although all images are
    // in place.
    void noTypeEndsAfterTenSeconds() {
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.putImage(QStringLiteral("temp.S32"), "old copy");
        pen.scriptPen(QStringLiteral(" LBB V02.37"));
        QList<WindowState> atMessage;
        pen.fixture.dialogs.onShow = [&] {
            atMessage.append(stateOf(pen.view));
        };
        Overfør(pen.services(), pen.view, pen.loaderState, kProgramJob, pen.port);
        QCOMPARE(pen.fixture.dialogs.texts(), QStringList{"Greide ikke finne OPL typen."});
        QCOMPARE(pen.time().elapsed(), 10.0);
        QCOMPARE(atMessage, QList<WindowState>{kGivenBack});
        QVERIFY(!QFile::exists(pen.programFolder() + "temp.S32")); // deleted before detecting
        QCOMPARE(pen.loader.calls, QStringList({"Port=1", "QueryOsVersion"}));
    }

    void cancelledIdEndsWithoutMessage() {
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        QList<WindowState> atPrompt;
        pen.fixture.dialogs.onShow = [&] {
            atPrompt.append(stateOf(pen.view));
        };
        // A null string is how the fixture plays a cancelled prompt.
        pen.fixture.dialogs.inputAnswers.enqueue(QString());
        Overfør(pen.services(), pen.view, pen.loaderState, kProgramJob, pen.port);
        // The prompt is the one dialog: cancelling is the user's own choice and brings no message.
        QCOMPARE(pen.fixture.dialogs.shown.size(), 1);
        QCOMPARE(pen.fixture.dialogs.shown[0].kind, QStringLiteral("input"));
        QCOMPARE(atPrompt, QList<WindowState>{kBusyEnabled});
        QCOMPARE(pen.loader.calls, QStringList({"Port=1", "QueryOsVersion"}));
        // The old copy is deleted before the detection and a new one is written after the ID is
        // known, so a cancelled transfer leaves none.
        QVERIFY(!fileExistsCaseBlind(pen.programFolder(), kStampedCopyName));
        QCOMPARE(stateOf(pen.view), kGivenBack);
    }

    void unwritableCopyLoadsNothing() {
        ScriptedMaintenance pen;
        pen.putSampleImages();
        // A folder with the copy's name blocks the writing: it cannot be opened as a file.
        QVERIFY(QDir(pen.programFolder()).mkdir(kStampedCopyName));
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        pen.fixture.dialogs.inputAnswers.enqueue(QStringLiteral("42"));
        QList<WindowState> atMessage;
        pen.fixture.dialogs.onShow = [&] {
            atMessage.append(stateOf(pen.view));
        };
        Overfør(pen.services(), pen.view, pen.loaderState, kProgramJob, pen.port);
        QCOMPARE(pen.fixture.dialogs.shown.size(), 2);
        QCOMPARE(pen.fixture.dialogs.shown[1].kind, QStringLiteral("error"));
        QCOMPARE(pen.fixture.dialogs.shown[1].text,
                 "Greide ikke skrive filen: " + pen.programFolder() + kStampedCopyName);
        // The ID prompt is the first dialog, with the pointer still busy, so just the last state
        // belongs to the error message.
        QCOMPARE(atMessage.last(), kGivenBack);
        // The failure ends the transfer before FileName is set, so the loader cannot pick up a
        // copy that was not written.
        QCOMPARE(pen.loader.calls, QStringList({"Port=1", "QueryOsVersion"}));
        QCOMPARE(stateOf(pen.view), kGivenBack);
    }

    // An image without a place for the ID is not loaded: the pen keeps its program.
    void imageWithoutPlaceLoadsNothing() {
        ScriptedMaintenance pen;
        pen.putSampleImages();
        // Replaces the sample image by one with two false matches. The header holds "9999", but it
        // is no data record. The data bytes 13 93 93 93 95 are written as 1393939395, where the
        // digits 39393939, the code of "9999", begin in the middle of a byte.
        pen.putImage(QStringLiteral("KVTIDR.S32"),
                     srecordLine(0, 0, "KVTIDR 9999") + "\r\n" +
                         srecordLine(1, 0x1000, "\x13\x93\x93\x93\x95") + "\r\n");
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        // A load is scripted so that a transfer which wrongly went on would run to its end and
        // show up in the calls.
        pen.scriptLoad({{1, 100, 1000}});
        pen.fixture.dialogs.inputAnswers.enqueue(QStringLiteral("42"));
        QList<WindowState> atMessage;
        pen.fixture.dialogs.onShow = [&] {
            atMessage.append(stateOf(pen.view));
        };
        Overfør(pen.services(), pen.view, pen.loaderState, kProgramJob, pen.port);
        QCOMPARE(pen.fixture.dialogs.shown.size(), 2);
        QCOMPARE(pen.fixture.dialogs.shown[1].kind, QStringLiteral("error"));
        QCOMPARE(pen.fixture.dialogs.shown[1].text,
                 QStringLiteral("Fant ikke plassen for pennens ID i filen KVTIDR.S32. "
                                "Programmet er ikke overført."));
        // Two dialogs, two states: the ID prompt while the transfer is still busy, then the error
        // with the window already given back.
        QCOMPARE(atMessage, QList<WindowState>({kBusyEnabled, kGivenBack}));
        QCOMPARE(pen.loader.calls, QStringList({"Port=1", "QueryOsVersion"}));
        // The stamping fails before anything is written, so no unstamped copy is left behind.
        QVERIFY(!fileExistsCaseBlind(pen.programFolder(), kStampedCopyName));
        QCOMPARE(stateOf(pen.view), kGivenBack);
        QVERIFY(!pen.services().longOperationRunning);
    }

    // The steps' times and the window's state at each call to the loader.
    void stepsInOrder_data() {
        QTest::addColumn<QString>("job");
        QTest::addColumn<double>("wakeUpAt");
        // The pen answers at 0.8 s and the ID prompt takes no time on the fixture's clock, so the
        // wake-up follows at once.
        QTest::newRow("program: no pause before the wake-up") << "Program" << 0.8;
        // The answer at 0.8 s plus the pause of 2 s gives 2.8 s.
        QTest::newRow("OS: 2 s pause before the wake-up") << "OS" << 2.8;
    }
    void stepsInOrder() {
        QFETCH(QString, job);
        QFETCH(double, wakeUpAt);
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        pen.scriptLoad({{1, 50, 1}, {2, 100, 1000}});
        pen.fixture.dialogs.inputAnswers.enqueue(QStringLiteral("7"));
        // A call that did not come would read as disabled and not busy, a state that equals none
        // of the three constants, so its comparison fails.
        std::map<QString, WindowState> stateAt;
        QString label3AtLoad;
        bool barShownAtLoad = false;
        // Wraps the fixture's own handler, which is captured by copy before it is replaced. The
        // handler must still run, because it records the times and plays the scripted answers; the
        // state is read first, before the script can change anything.
        pen.loader.onCall = [&, record = pen.loader.onCall](const QString& call) {
            stateAt[call] = stateOf(pen.view);
            if (call == u"LoadFile") {
                label3AtLoad = pen.view.loaderStatus;
                barShownAtLoad = pen.view.barShown;
            }
            record(call);
        };
        Overfør(pen.services(), pen.view, pen.loaderState, job, pen.port);

        QCOMPARE(stateAt[QStringLiteral("QueryOsVersion")], kBusyEnabled);
        QCOMPARE(stateAt[QStringLiteral("WakeUp")], kBusyDisabled);
        QCOMPARE(stateAt[QStringLiteral("LoadFile")], kBusyDisabled);
        QCOMPARE(pen.callTimes[QStringLiteral("WakeUp")], wakeUpAt);
        // "COMPLETE" 1.5 s after the wake-up, then a pause of 1 s.
        QCOMPARE(pen.callTimes[QStringLiteral("LoadFile")], wakeUpAt + 2.5);
        QCOMPARE(label3AtLoad, kLoadingText);
        QVERIFY(barShownAtLoad);
        // The final status comes 2 s after LoadFile: the program ends at 0.8 + 2.5 + 2 = 5.3 s,
        // the OS at 7.3 s.
        QCOMPARE(pen.time().elapsed(), wakeUpAt + 2.5 + 2);
        QCOMPARE(stateOf(pen.view), kGivenBack);
        // The bar stays visible after the end, so that the user can still see how far the load
        // went.
        QVERIFY(pen.view.barShown);
        QCOMPARE(pen.view.loaderStatus, QStringLiteral("Laster 100 %"));
    }

    // Neither pause handles events: what falls due during one is handled after the next call.
    void pausesHandleNoEvents() {
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        pen.scriptLoad({{1, 100, 1000}});
        QStringList callsSeen;
        QList<double> handledAt;
        // Notes which loader call was the last one when a timer was handled, and at what time.
        // Both timers are set at second 0, so their delays are also clock times.
        auto look = [&] {
            callsSeen.append(pen.loader.calls.last());
            handledAt.append(pen.time().elapsed());
        };
        pen.time().after(1.5, nullptr, look);             // within the 2 s pause (0.8 to 2.8)
        // The wake-up is at 2.8 s, COMPLETE comes 1.5 s later at 4.3 s, and the pause lasts until
        // 5.3 s; this timer falls due at 4.8 s.
        pen.time().after(2.8 + 1.5 + 0.5, nullptr, look); // within the 1 s pause after COMPLETE
        // The OS job is used because it has both pauses; a program transfer has just the one after
        // the wake-up.
        Overfør(pen.services(), pen.view, pen.loaderState, QStringLiteral("OS"), pen.port);
        QCOMPARE(callsSeen, QStringList({"WakeUp", "LoadFile"}));
        // Each timer is handled at the end of its pause and not when it was due: 1.5 becomes 2.8,
        // and 4.8 becomes 5.3.
        QCOMPARE(handledAt, QList<double>({2.8, 5.3}));
    }

    // "COMPLETE" in any case ends the wake-up wait; without it the load starts 11 s after the
    // wake-up (10 s wait and 1 s pause).
    void wakeUpWaitsForComplete_data() {
        QTest::addColumn<QString>("answer"); // empty: none
        QTest::addColumn<double>("loadAfterWakeUp");
        QTest::newRow("upper case") << "WAKEUP COMPLETE" << 2.5;
        QTest::newRow("lower case") << "wakeup complete" << 2.5;
        // The word is searched for anywhere in the text, unlike the pen type, which has to stand
        // at the beginning.
        QTest::newRow("mixed case, within the text") << "Pennen er Complete." << 2.5;
        QTest::newRow("no COMPLETE") << "" << 11.0;
    }
    void wakeUpWaitsForComplete() {
        QFETCH(QString, answer);
        QFETCH(double, loadAfterWakeUp);
        ScriptedMaintenance pen;
        pen.putSampleImages();
        // The second argument says whether the pen reacts to the wake-up at all, the third with
        // what text.
        pen.scriptPen(QStringLiteral("LBB V02.37"), !answer.isEmpty(), answer);
        pen.scriptLoad({{1, 100, 1000}});
        Overfør(pen.services(), pen.view, pen.loaderState, QStringLiteral("OS"), pen.port);
        // Measured from the wake-up, so the 2.8 s before it do not enter the expected values.
        QCOMPARE(pen.callTimes[QStringLiteral("LoadFile")] - pen.callTimes["WakeUp"],
                 loadAfterWakeUp);
        // A missing COMPLETE is no error: no message is shown, and the load is tried all the same.
        QVERIFY(pen.fixture.dialogs.shown.isEmpty());
        QCOMPARE(stateOf(pen.view), kGivenBack);
    }

    void loadEnds_data() {
        QTest::addColumn<int>("finalStatus");
        QTest::addColumn<double>("endsAfterLoadFile");
        QTest::addColumn<int>("bar");
        // The percentage that comes with the final status is not shown.
        QTest::newRow("1000") << 1000 << 3.0 << 60;
        QTest::newRow("1020 ends alike") << 1020 << 3.0 << 60;
        // 2002 does not end the load, so its 90 reaches the bar and the transfer waits for more.
        // Nothing follows, and the silence ends it 10 s after the last event: 3 + 10 = 13.
        QTest::newRow("other status: 10 s of silence") << 2002 << 13.0 << 90;
    }
    void loadEnds() {
        QFETCH(int, finalStatus);
        QFETCH(double, endsAfterLoadFile);
        QFETCH(int, bar);
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        pen.scriptLoad({{1, 30, 1}, {2, 60, 1}, {3, 90, qint16(finalStatus)}});
        Overfør(pen.services(), pen.view, pen.loaderState, QStringLiteral("OS"), pen.port);
        QCOMPARE(pen.time().elapsed() - pen.callTimes["LoadFile"], endsAfterLoadFile);
        QCOMPARE(pen.view.barValue, bar);
        // The event handler writes the text for every event, the final one included, so the label
        // can say 90 % while the bar stands at 60.
        QCOMPARE(pen.view.loaderStatus, QStringLiteral("Laster 90 %"));
        // Even the end through silence brings no message.
        QVERIFY(pen.fixture.dialogs.shown.isEmpty());
        QCOMPARE(stateOf(pen.view), kGivenBack);
    }

    void percentageInTheFinalPassIsNotShown() {
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        // Both events of second 2 are handled in one pass. The second overwrites the first, and
        // its status ends the load, so neither 80 nor 100 reaches the bar and it keeps the 50 of
        // second 1.
        pen.scriptLoad({{1, 50, 1}, {2, 80, 1}, {2, 100, 1000}});
        Overfør(pen.services(), pen.view, pen.loaderState, QStringLiteral("OS"), pen.port);
        QCOMPARE(pen.view.barValue, 50);
    }

    // The bar shows a percentage once when it changes, clamped to its range 0 to 100.
    void barFollowsChangedPercentages() {
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        QList<int> barSeen;
        // Replaces the usual load script, because here a look at the bar has to follow half a
        // second after each event.
        pen.onCall[QStringLiteral("LoadFile")] = [&] {
            const QList<ScriptedMaintenance::LoadEvent> events = {
                {1, 30, 1}, {2, 30, 1}, {3, -5, 1}, {4, 115, 1}, {5, 115, 1000}};
            for (const auto& event : events) {
                pen.emitAfter(event.at, event.percent, event.status, QStringLiteral("Laster"));
                pen.time().after(event.at + 0.5, nullptr, [&] {
                    barSeen.append(pen.view.barValue);
                    pen.view.barValue = 7; // a second write of the same value would show
                });
            }
        };
        Overfør(pen.services(), pen.view, pen.loaderState, QStringLiteral("OS"), pen.port);
        // 30 is shown; the second 30 is no change, so the planted 7 stays; -5 is raised to 0 and
        // 115 lowered to 100. The load ends at second 5, so the look at 5.5 s does not happen and
        // the list has four values.
        QCOMPARE(barSeen, QList<int>({30, 7, 0, 100}));
    }

    void longLoadKeepsTheWindowUntilTheEnd() {
        ScriptedMaintenance pen;
        pen.putSampleImages();
        pen.scriptPen(QStringLiteral("LBB V02.37"));
        QList<ScriptedMaintenance::LoadEvent> events;
        // Each event comes 9.9 s after the one before, just inside the 10 s of silence that would
        // end the load. The limit must start again with each event, or the load would break off
        // early.
        for (int step = 1; step <= 10; ++step)
            events.append({9.9 * step, qint16(step * 10), 1});
        events.append({9.9 * 11, 100, 1000});
        pen.scriptLoad(events);
        QList<WindowState> during;
        // The scripted events are captured before the handler is replaced and started first; the
        // looks are then added 0.1 s before each event.
        pen.onCall[QStringLiteral("LoadFile")] = [&, script = pen.onCall["LoadFile"]] {
            script();
            for (const auto& event : events)
                pen.time().after(event.at - 0.1, nullptr,
                                 [&] { during.append(stateOf(pen.view)); });
        };
        Overfør(pen.services(), pen.view, pen.loaderState, QStringLiteral("OS"), pen.port);
        // Ten steps and the final event make eleven looks, all while the load is running, the last
        // one at 108.8 s.
        QCOMPARE(during, QList<WindowState>(11, kBusyDisabled));
        QCOMPARE(pen.time().elapsed() - pen.callTimes["LoadFile"], 9.9 * 11);
        // The 100 was shown by the tenth step, whose status is 1; the final event would not have
        // put it there.
        QCOMPARE(pen.view.barValue, 100);
        QCOMPARE(stateOf(pen.view), kGivenBack);
    }

    // --- With the virtual pen -----------------------------------------------------------

    void programTransferGivesThePenItsId_data() {
        // S-records are lines of text, so an image may arrive with the line ends of different
        // systems. The stamping has to find the records with each of them.
        QTest::addColumn<QByteArray>("lineEnd");
        QTest::newRow("CR LF image") << QByteArray("\r\n");
        QTest::newRow("LF image") << QByteArray("\n");
        QTest::newRow("CR image") << QByteArray("\r");
    }
    void programTransferGivesThePenItsId() {
        QFETCH(QByteArray, lineEnd);
        DockedMaintenance dock;
        QFile image(dock.programFolder() + "KVTIDR.S32");
        // Opened without the Text flag, so that Qt writes the chosen line ends unchanged on every
        // platform.
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(sampleImage(QStringLiteral("KVTIDR.S32")).replace("\r\n", lineEnd));
        // Closing flushes the file; the transfer opens it by name and must find it complete.
        image.close();
        dock.fixture.dialogs.inputAnswers.enqueue(QStringLiteral("42"));
        Command1_Click(dock.services(), dock.view, dock.loaderState, dock.port);
        // The ID is read back from the virtual pen itself, so this covers the whole way: prompt,
        // padding to "0042", stamped copy and load.
        QCOMPARE(dock.dock.pen.reload().id, QStringLiteral("0042"));
        QCOMPARE(dock.view.loaderStatus, QStringLiteral("Lasting fullført"));
        QCOMPARE(dock.view.barValue, 100);
        QCOMPARE(stateOf(dock.view), kGivenBack);
    }

    // Only the placeholder in the data of a data record takes the ID: the same characters in
    // the header, or between two bytes of program code, are left as they are.
    void programTransferStampsTheDataPlaceholder_data() {
        QTest::addColumn<QByteArray>("before"); // a line put before the sample image's records
        // The line goes in front of the sample's records, so a plain search for the first match in
        // the file would hit it and leave the real placeholder unstamped.
        QTest::newRow("9999 in the header") << srecordLine(0, 0, "KVTIDR 9999");
        QTest::newRow("between two bytes of an earlier record")
            << srecordLine(3, 0x10000, "\x13\x93\x93\x93\x95");
    }
    void programTransferStampsTheDataPlaceholder() {
        QFETCH(QByteArray, before);
        DockedMaintenance dock;
        QFile image(dock.programFolder() + "KVTIDR.S32");
        QVERIFY(image.open(QIODevice::WriteOnly));
        image.write(before + "\r\n" + sampleImage(QStringLiteral("KVTIDR.S32")));
        image.close();
        dock.fixture.dialogs.inputAnswers.enqueue(QStringLiteral("42"));
        Command1_Click(dock.services(), dock.view, dock.loaderState, dock.port);
        QCOMPARE(dock.dock.pen.reload().id, QStringLiteral("0042"));
        // The added line must reach the copy byte for byte, which a look at the pen's ID alone
        // would not show.
        QVERIFY(readFile(dock.programFolder() + kStampedCopyName).startsWith(before + "\r\n"));
        QCOMPARE(dock.view.loaderStatus, QStringLiteral("Lasting fullført"));
        QCOMPARE(stateOf(dock.view), kGivenBack);
    }

    // The answer of an LBB pen still shows when an XBQ pen is docked: "Overfør  OS" asks the
    // pen now in the dock and loads the XBQ image.
    void osTransferAsksThePenNowDocked() {
        DockedMaintenance dock;
        QVERIFY(writeSampleImages(dock.programFolder()));
        Command4_Click(dock.services(), dock.port);
        // Gives the virtual pen time to answer, so that the label really holds the LBB text before
        // the pen is exchanged.
        dock.fixture.time.advance(2);
        QVERIFY(dock.view.loaderStatus.startsWith(QStringLiteral("LBB")));
        // Exchanges the pen without touching the window. The version is one below that of the
        // image, so the load leaves a visible change.
        dock.setPen([](PenState& state) {
            state.type = QStringLiteral("XBQ");
            state.version = QStringLiteral("V02.04");
        });
        // The OS button asks a yes/no question before it transfers; without an answer in the queue
        // the test would not stand for a user who agrees.
        dock.fixture.dialogs.yesNoAnswers.enqueue(true);
        Command3_Click(dock.services(), dock.view, dock.loaderState, dock.port);
        const PenState& pen = dock.dock.pen.reload();
        QCOMPARE(pen.type, QStringLiteral("XBQ"));
        // V02.04 has become V02.05, the version of XBQV0205.S32. Had the old label decided, the
        // LBB image would have been chosen.
        QCOMPARE(pen.version, QStringLiteral("V02.05"));
        QCOMPARE(stateOf(dock.view), kGivenBack);
    }

    void osTransferGivesAnXaqPenTheXbqImage() {
        DockedMaintenance dock;
        dock.setPen([](PenState& state) {
            state.type = QStringLiteral("XAQ");
            // Makes the virtual pen end its load with 1020 in place of 1000; both count as the
            // end.
            state.faults.status1020 = true;
            state.faults.burst = true;
        });
        QVERIFY(writeSampleImages(dock.programFolder()));
        dock.fixture.dialogs.yesNoAnswers.enqueue(true);
        Command3_Click(dock.services(), dock.view, dock.loaderState, dock.port);
        const PenState& pen = dock.dock.pen.reload();
        // The pen reports XAQ before the load and XBQ after it, because the type comes with the OS
        // image it was given.
        QCOMPARE(pen.type, QStringLiteral("XBQ"));
        QCOMPARE(pen.version, QStringLiteral("V02.05"));
        // Confirms that the load really ended with the other final status, so the test does not
        // pass by way of the usual 1000.
        QCOMPARE(dock.loaderState.LasterStatus, qint16(1020));
        QCOMPARE(stateOf(dock.view), kGivenBack);
    }
};

VELKAR_TEST_MAIN(TestTransfer)
#include "test_transfer.moc"
