// The whole fetch on virtual time with real files in a temporary folder: its road with the
// virtual pen and with recording fakes, every way it ends early, its waits, and the faults of
// the folders around it.
#include "collect/CollectionLog.h"
#include "collect/DataFetch.h"
#include "collect/FetchRecord.h"
#include "collect/ResultLines.h"
#include "collect/ResultReader.h"
#include "common/StableStorage.h"
#include "devices/virtual/VirtualDock.h"
#include "tests/support/CurrentFolder.h"
#include "tests/support/ProgramTexts.h"
#include "tests/support/RecordingViews.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>

#include <functional>
#include <memory>
#include <optional>

using namespace velkar;
using namespace velkar::test;

namespace {

const QString kNameAtStart = QStringLiteral("LPO 25.10.2017 13.55.58"); // the timeline's start
const QByteArray kHeaderPattern = R"(^\r\n25\.10\.2017 13:5[5-9]:\d\d  -{26}\r\n)";

QStringList entries(const QString& folder) {
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// The disk as the fetch sees it before it counts its copy as safe, with what a test puts in:
// its own flush before the read-back, and a file that grows right after it has been read (a
// pen link that is still writing).
struct SpiedStorage final : StableStorage {
    std::function<QString(const QString&)> flush;
    QByteArray growth;

protected:
    QString flushBeforeReading(const QString& path) override {
        return flush ? flush(path) : StableStorage::flushBeforeReading(path);
    }
    void afterReading(const QString& path) override {
        QFile file(path);
        if (!growth.isEmpty() && file.open(QIODevice::Append))
            file.write(growth);
    }
};

// The fetch's services and a recording view, with a data folder, a working folder and the port
// of the virtual pen's dock. With `virtualPen` the virtual pen in its dock sits behind both device
// controls; otherwise the recording fakes of the services fixture do.
struct FetchFixture {
    explicit FetchFixture(bool virtualPen = false) {
        QDir().mkpath(dataFolder());
        QDir().mkpath(workFolder());
        if (virtualPen)
            dock = std::make_unique<VirtualDock>(base.time, base.time, base.path("pen"), 1.0);
        services.emplace(
            Services{base.time, base.time, base.dialogs, base.settings,
                     dock ? static_cast<PenLink&>(dock->link) : base.recordingLink,
                     dock ? static_cast<PenLoader&>(dock->loader) : base.recordingLoader,
                     base.services.executableFolder});
        services->storage = &storage;
        folder = dataFolder();
        port = QString::number(dock ? dock->pen.state().port : 1);
        followPenLink(*services, fetch);
    }

    // The click of OPL, with how the fetch ended.
    FetchOutcome click() { return OPL_Click(*services, view, fetch, {port, folder}); }

    QString dataFolder() const { return base.path(QStringLiteral("data")); }
    QString data(const QString& name) const { return dataFolder() + u'/' + name; }
    QString workFolder() const { return base.path(QStringLiteral("work")); }
    RecordingPenLink& link() { return base.recordingLink; }
    RecordingPenLoader& loader() { return base.recordingLoader; }
    double now() const { return base.time.elapsed(); }

    // The scripted pen: on the receive it writes `content` as `fileName` into the folder and
    // sends `events` ("<seconds after the receive>:p:<count>" or ":s:<status code>").
    void scriptPen(const QByteArray& content, const QStringList& events = {":s:1000"},
                   const QString& fileName = QStringLiteral("PLDATA.OPL"), double at = 0.5) {
        link().onReceive = [=, this](QString& folder) {
            if (!fileName.isEmpty())
                writeFile(folder + fileName, content);
            scheduleEvents(events, at);
        };
    }
    void scheduleEvents(const QStringList& events, double defaultAt) {
        for (const QString& event : events) {
            const QStringList parts = event.split(u':');
            const double at = parts[0].isEmpty() ? defaultAt : parts[0].toDouble();
            const auto value = static_cast<qint16>(parts[2].toInt());
            const bool progress = parts[1] == QLatin1String("p");
            base.time.after(at, &context, [this, progress, value] {
                if (progress)
                    emit link().TransferProgress(1, value, 0);
                else
                    emit link().TransferStatus(value, QStringLiteral("status"), 0, 0);
            });
        }
    }

    QList<QByteArray> listed() const { return view.lines; }

    void checkGivenBack() const {
        QVERIFY(view.inputEnabled);
        QVERIFY(!view.busy);
        QVERIFY(!services->longOperationRunning);
    }

    ServicesFixture base;
    std::unique_ptr<VirtualDock> dock;
    SpiedStorage storage;
    std::optional<Services> services;
    RecordingFetchView view;
    QString port;    // as the user set it
    QString folder;  // the data folder as the user set it
    QObject context; // for the pen's scheduled events
    // Declared after the pen, so that its connections to the pen's events end first.
    FetchState fetch;
};

QByteArray penFile(const QString& id, const QList<QByteArray>& scans) {
    QByteArray content;
    if (!id.isNull())
        content += id.toLatin1() + "i LBB V02.37 25.10.2017 13:53:51\r\n";
    for (const QByteArray& scan : scans)
        content += scan + "\r\n";
    return content;
}

// Puts its own function in the place of the flush the fetch makes before it counts a file as
// safe, for as long as it lives.
struct FlushSpy {
    FlushSpy(FetchFixture& f, std::function<QString(const QString&)> flush) : f_(f) {
        f_.storage.flush = std::move(flush);
    }
    ~FlushSpy() { f_.storage.flush = {}; }
    FetchFixture& f_;
};

// Makes the received file grow by kGrowth right after the fetch has read it back, for as long
// as it lives: a pen link that is still writing.
const QByteArray kGrowth = "3.95 25.10.2017 10:57:02 K000000000002\r\n";
struct GrowAfterReading {
    GrowAfterReading(FetchFixture& f, bool on) : f_(f) {
        if (on)
            f_.storage.growth = kGrowth;
    }
    ~GrowAfterReading() { f_.storage.growth = {}; }
    FetchFixture& f_;
};

const QString kNotEmptied = QStringLiteral("Data fra penn er hentet, men pennen er IKKE tømt:\r\n");
const QString kStillHolds = QStringLiteral("\r\nPennen inneholder fortsatt sine data.");

const QByteArray kScan = "3.95 25.10.2017 10:55:51 K000000000001";
const QByteArray kTestLabel = "3.95 25.10.2017 10:56:38 T121223233434";

// A header line of a log entry made in the first minutes of the timeline, with its CR LF.
constexpr qsizetype kHeaderLineBytes = 49;
bool isHeaderLine(QByteArrayView bytes) {
    static const QRegularExpression header(
        QStringLiteral("^25\\.10\\.2017 13:5[5-9]:\\d\\d  -{26}\\r\\n"));
    return header.match(QString::fromLatin1(bytes)).hasMatch();
}
const QString kRecordName = QStringLiteral(".velkar-henting.state");
// A received file that an interrupted fetch left, written at 09:00 the day before.
const QByteArray kLeftover = penFile("0007", {kScan, kTestLabel, "3.91 24.10.2017 08:59:00 K07"});
const QString kLeftoverName = QStringLiteral("LPO 24.10.2017 09.00.00 0007");

// A received file set aside because the pen was not told to empty itself.
const QRegularExpression
    kSetAsideName(QStringLiteral(R"(^PLDATA\.OPL\.avbrutt \d\d\.\d\d\.\d{4} \d\d\.\d\d\.\d\d$)"));

void writeLeftover(const FetchFixture& f, const QByteArray& content) {
    const QString path = f.data(QStringLiteral("PLDATA.OPL"));
    writeFile(path, content);
    setWrittenAt(path, QDateTime(QDate(2017, 10, 24), QTime(9, 0)));
}

} // namespace

// A fetch that ends early, and what it must leave behind.
struct EarlyEnd {
    QString port = QStringLiteral("1");
    bool folderMissing = false; // the data folder is not there
    int receiveResult = 1;
    bool fileArrives = true;
    int progress = -1;    // the pen's progress count before it falls silent; below -100: none
    QString message = {}; // what the user is told; "<data>" stands for the data folder
    QString kind = QStringLiteral("message");
    bool busyDuringMessage = true;
    QString label9 = {}; // the status left
    int bar = 0;         // an end before the display is prepared leaves the earlier 80
    bool devicesTouched = true;

    EarlyEnd withPort(const QString& text) const {
        EarlyEnd end = *this;
        end.port = text;
        return end;
    }
};
Q_DECLARE_METATYPE(EarlyEnd)

class TestDataFetch : public QObject {
    Q_OBJECT
private slots:
    // The whole road with the virtual pen: the data end up in the data folder under the final
    // name and in the log, the pen is emptied, and the window is given back.
    void wholeRoadWithTheVirtualPen() {
        FetchFixture f(true);
        CurrentFolder cwd(f.workFolder());
        const QStringList penRecords = f.dock->pen.reload().records;
        QVERIFY(penRecords.size() > 2);
        f.view.lines.append("earlier line");
        bool preparedWhileWaiting = false;
        QString labelWhileWaking;
        f.base.time.after(1, &f.context, [&] {
            preparedWhileWaiting = !f.view.inputEnabled && f.view.busy && !f.view.resultsShown &&
                                   int(f.view.lines.size()) == 0;
            labelWhileWaking = f.view.status;
        });
        bool givenBackBeforeMessage = false;
        QString labelDuringMessage;
        f.base.dialogs.onShow = [&] {
            givenBackBeforeMessage = f.view.inputEnabled && !f.view.busy;
            labelDuringMessage = f.view.status;
        };

        f.click();

        QCOMPARE(f.base.dialogs.texts(), QStringList{kFetched});
        QCOMPARE(f.base.dialogs.shown[0].kind, QStringLiteral("message"));
        QVERIFY(preparedWhileWaiting);
        QCOMPARE(labelWhileWaking, QStringLiteral("Vekker OPL"));
        QVERIFY(givenBackBeforeMessage);
        QCOMPARE(labelDuringMessage, QStringLiteral("Henter Data fra OPL"));
        QVERIFY(f.view.status.isEmpty());
        f.checkGivenBack();

        const QString finalName = kNameAtStart + QStringLiteral(" 0001");
        QCOMPARE(entries(f.dataFolder()), (QStringList{finalName, QStringLiteral("OPL.log")}));
        const QByteArray received = readFile(f.data(finalName));
        QList<QByteArray> lines = received.split('\n');
        QCOMPARE(lines.takeLast(), QByteArray());
        QList<QByteArray> counted;
        for (QByteArray& line : lines) {
            line.chop(1); // the CR
            if (line.mid(26, 12) != "121223233434")
                counted.append(line);
        }
        QCOMPARE(lines.size(), penRecords.size() + 1); // the ID line and the records
        QVERIFY(counted.size() < lines.size());        // the pen holds test-label scans
        QCOMPARE(f.listed(), counted);
        QCOMPARE(f.view.penId, QStringLiteral("0001"));
        QCOMPARE(f.view.voltage, QStringLiteral("3,95"));
        QCOMPARE(QString::number(f.view.codes), QString::number(counted.size()));
        QVERIFY(f.view.resultsShown);
        QCOMPARE(f.view.progress, 0);

        const QByteArray log = readFile(f.data(QStringLiteral("OPL.log")));
        const QRegularExpression header(QString::fromLatin1(kHeaderPattern));
        const QRegularExpressionMatch match = header.match(QString::fromLatin1(log));
        QVERIFY2(match.hasMatch(), log.left(60).constData());
        QByteArray expectedLines;
        for (const QByteArray& line : counted)
            expectedLines += line + "\r\n";
        QCOMPARE(log.mid(match.capturedLength()), expectedLines);

        QCOMPARE(readFile(f.workFolder() + QStringLiteral("/OK.txt")), QByteArray("OK\r\n"));
        QVERIFY(f.dock->pen.reload().records.isEmpty());
    }

    // The same road with recording fakes, for what only they can show: the calls in order, with
    // their arguments and widths, and when they came.
    void callsInOrderAndOnTime_data() {
        QTest::addColumn<QString>("port");
        QTest::addColumn<int>("number");
        QTest::newRow("port 3") << "3" << 3;
        QTest::newRow("leading number") << " 7x" << 7;
        QTest::newRow("half rounds to even, down") << "2.5" << 2;
        QTest::newRow("half rounds to even, up") << "3.5" << 4;
        QTest::newRow("largest port") << "32767" << 32767;
    }
    void callsInOrderAndOnTime() {
        QFETCH(QString, port);
        QFETCH(int, number);
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        f.port = port;
        f.base.time.advance(2.25); // the write check passes at 13:56:00, not at the start
        double wokenAt = -1;
        double receivedAt = -1;
        double sentAt = -1;
        QByteArray replyAtSend;
        f.loader().onCall = [&](const QString& call) {
            if (call == QLatin1String("WakeUp"))
                wokenAt = f.now();
        };
        f.scriptPen(penFile(QStringLiteral("0001"), {kScan}));
        const auto receive = f.link().onReceive;
        f.link().onReceive = [&](QString& folder) {
            receivedAt = f.now();
            receive(folder);
        };
        f.link().onSend = [&] {
            sentAt = f.now();
            replyAtSend = readFile(QStringLiteral("OK.txt"));
        };
        writeFile(f.data(QStringLiteral("testing.txt")), "probe left by an earlier run");

        f.click();

        const QString n = QString::number(number);
        QCOMPARE(f.link().calls,
                 (QStringList{
                     "SetProperty(2,i32:19200)", "SetProperty(4,i16:8)",
                     "SetProperty(1,i16:" + n + ")", "SetProperty(9,i32:1)", "SetProperty(3,i16:0)",
                     "SetProperty(6,i32:1000)", "SetProperty(7,i32:10000)", "SetProperty(8,i32:5)",
                     "SetProperty(5,i16:0)", "ReceiveFiles(1," + f.dataFolder() + "/,&&&&&&)",
                     "SetProperty(7,i32:3000)", "SendFiles(|OK.txt,&&&&&&)"}));
        QCOMPARE(f.loader().calls, (QStringList{"Port=" + n, "WakeUp"}));
        QCOMPARE(receivedAt - wokenAt, 5.0);
        QCOMPARE(sentAt - receivedAt, 2.5); // status 1000 after 0.5 s, then two settles of 1 s
        QCOMPARE(replyAtSend, QByteArray("OK\r\n"));
        QCOMPARE(entries(f.dataFolder()),
                 (QStringList{"LPO 25.10.2017 13.56.00 0001", QStringLiteral("OPL.log")}));
        QCOMPARE(f.base.dialogs.texts(), QStringList{kFetched});
        QVERIFY(!QFile::exists(f.data(QStringLiteral("OK.txt"))));
    }

    // Each early end, with the message and the state it leaves behind. Progress is given as
    // the count of one event during the transfer, or -1 for none.
    void failuresLeaveTheirState_data() {
        QTest::addColumn<EarlyEnd>("end");
        const QString noPort =
            QStringLiteral("Kommunikasjon for Opticon er ikke definert!\r\nTrykk på "
                           "'Innstillinger'\r\nPorten settes på siden «Vedlikehold OPL9725».");
        const QString noFile =
            QStringLiteral("Nedlastning feilet!\r\nEller pennen inneholdt ingen data!");
        // Before the display is prepared: the pointer stays, the bar keeps 80, no device is
        // touched.
        const EarlyEnd noPortEnd{
            .message = noPort, .busyDuringMessage = false, .bar = 80, .devicesTouched = false};
        QTest::newRow("empty port") << EarlyEnd{noPortEnd}.withPort("");
        QTest::newRow("port 0") << EarlyEnd{noPortEnd}.withPort("0");
        QTest::newRow("port not a number") << EarlyEnd{noPortEnd}.withPort("abc");
        QTest::newRow("port beyond 16 bits") << EarlyEnd{
            .port = "70000",
            .message = QStringLiteral("Portnummeret \"70000\" er ugyldig.\r\n"
                                      "Portnummeret må være et helt tall fra 1 til 32767."),
            .busyDuringMessage = false,
            .bar = 80,
            .devicesTouched = false};
        QTest::newRow("folder not writable") << EarlyEnd{
            .folderMissing = true,
            .message = QStringLiteral("Du har ikke tilstrekkelige rettigheter i mappen: <data>/"),
            .label9 = QStringLiteral("Venter på OPL"),
            .devicesTouched = false};
        QTest::newRow("receive error 0")
            << EarlyEnd{.receiveResult = 0,
                        .message = QStringLiteral("Feil i Kommunikasjon med Penn! (Feil nr: 0)")};
        QTest::newRow("negative receive error")
            << EarlyEnd{.receiveResult = -12,
                        .message = QStringLiteral("Feil i Kommunikasjon med Penn! (Feil nr: -12)")};
        QTest::newRow("no file after the transfer") << EarlyEnd{
            .fileArrives = false, .progress = 40, .message = noFile, .kind = "error", .bar = 40};
        QTest::newRow("no file, count above 100 clamped") << EarlyEnd{
            .fileArrives = false, .progress = 150, .message = noFile, .kind = "error", .bar = 100};
        QTest::newRow("no file, count below 0 clamped") << EarlyEnd{
            .fileArrives = false, .progress = -20, .message = noFile, .kind = "error", .bar = 0};
    }
    void failuresLeaveTheirState() {
        QFETCH(EarlyEnd, end);
        const auto& [port, folderMissing, receiveResult, fileArrives, progress, message, kind,
                     busyDuringMessage, label9, bar, devicesTouched] = end;
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        f.port = port;
        if (folderMissing)
            f.folder = f.base.path(QStringLiteral("missing"));
        f.link().receiveResult = static_cast<qint16>(receiveResult);
        QStringList events;
        if (progress >= -100)
            events << QStringLiteral(":p:%1").arg(progress);
        f.scriptPen(penFile(QStringLiteral("0001"), {kScan}), events,
                    fileArrives ? QStringLiteral("PLDATA.OPL") : QString());
        // What an earlier fetch left on view.
        f.view.lines.append("earlier line");
        f.view.progress = 80;
        bool busyWhileShown = false;
        bool enabledWhileShown = true;
        f.base.dialogs.onShow = [&] {
            busyWhileShown = f.view.busy;
            enabledWhileShown = f.view.inputEnabled;
        };

        f.click();

        QCOMPARE(f.base.dialogs.shown.size(), 1);
        QCOMPARE(f.base.dialogs.shown[0].text,
                 QString(message).replace(QStringLiteral("<data>"), f.folder));
        QCOMPARE(f.base.dialogs.shown[0].kind, kind);
        QCOMPARE(busyWhileShown, busyDuringMessage);
        QVERIFY(!enabledWhileShown);
        f.checkGivenBack();
        QCOMPARE(f.view.status, label9);
        QCOMPARE(f.view.progress, bar);
        QVERIFY(f.view.progressShown);
        QVERIFY(!f.view.resultsShown);
        QCOMPARE(int(f.view.lines.size()), 0);
        QCOMPARE(f.link().calls.isEmpty(), !devicesTouched);
        QCOMPARE(f.loader().calls.isEmpty(), !devicesTouched);
        QVERIFY(!f.link().calls.join(u' ').contains(QStringLiteral("SendFiles")));
        QVERIFY(!QFile::exists(f.workFolder() + QStringLiteral("/OK.txt")));
        QVERIFY(!QFile::exists(f.data(QStringLiteral("testing.txt"))));
        QVERIFY(!QFile::exists(f.data(QStringLiteral("OPL.log"))));
    }

    // The waits: the wake-up wait of 5 s, the transfer wait that follows the pen link's events,
    // and the two settles of 1 s. Times count from WakeUp; events as in scriptPen.
    void waitsFollowTheEvents_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<double>("receivedAt");
        QTest::addColumn<double>("decidedAt"); // the copy is proven (and the reply sent) then
        QTest::addColumn<QString>("label9AtSend");
        QTest::addColumn<int>("barAtSend");
        QTest::addColumn<bool>("completed");    // ended by status 1000: the reply goes out
        QTest::addColumn<bool>("earlierFetch"); // a fetch that completed ran before in the window
        const QString fetching = QStringLiteral("Henter Data fra OPL");
        const QString waking = QStringLiteral("Vekker OPL");
        QTest::newRow("no event: 5 s after the receive")
            << QStringList{} << 5.0 << 12.0 << waking << 0 << false << false;
        QTest::newRow("status 1000 ends at once")
            << QStringList{"5.5:s:1000"} << 5.0 << 7.5 << waking << 0 << true << false;
        QTest::newRow("progress, then status 1000") << QStringList{"5.5:p:40", "5.7:s:1000"} << 5.0
                                                    << 7.7 << fetching << 40 << true << false;
        QTest::newRow("another status ends nothing")
            << QStringList{"5.5:s:2001", "6:s:0"} << 5.0 << 12.0 << waking << 0 << false << false;
        QTest::newRow("progress keeps the wait alive past 5 s")
            << QStringList{"7:p:10", "9:p:20", "11:p:30", "13:p:40", "15:p:50"} << 5.0 << 22.0
            << fetching << 50 << false << false;
        QTest::newRow("repeated count restarts the 5 s")
            << QStringList{"6:p:30", "9:p:30"} << 5.0 << 16.0 << fetching << 30 << false << false;
        QTest::newRow("count 0 shows nothing but restarts the 5 s")
            << QStringList{"8:p:0"} << 5.0 << 15.0 << waking << 0 << false << false;
        QTest::newRow("progress during the wake-up wait lengthens it")
            << QStringList{"3:p:10"} << 8.0 << 15.0 << fetching << 10 << false << false;
        QTest::newRow("count above 100 clamped") << QStringList{"5.5:p:150", "5.6:s:1000"} << 5.0
                                                 << 7.6 << fetching << 100 << true << false;
        // The completion of the earlier fetch must not end this one's wait.
        QTest::newRow("an earlier fetch completed: the wait runs in full")
            << QStringList{"7:p:10"} << 5.0 << 14.0 << fetching << 10 << false << true;
    }
    void waitsFollowTheEvents() {
        QFETCH(QStringList, events);
        QFETCH(double, receivedAt);
        QFETCH(double, decidedAt);
        QFETCH(QString, label9AtSend);
        QFETCH(int, barAtSend);
        QFETCH(bool, completed);
        QFETCH(bool, earlierFetch);
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        if (earlierFetch) {
            f.scriptPen(penFile("0001", {kScan}));
            f.click();
            QCOMPARE(f.base.dialogs.texts(), QStringList{kFetched});
            f.base.dialogs.shown.clear();
            f.link().calls.clear();
            f.base.time.advance(60);
        }
        double wokenAt = -1;
        double received = -1;
        double decided = -1;
        double sent = -1;
        QString label9;
        int bar = -1;
        f.loader().onCall = [&](const QString& call) {
            if (call == QLatin1String("WakeUp")) {
                wokenAt = f.now();
                f.scheduleEvents(events, 0);
            }
        };
        f.link().onReceive = [&](QString& folder) {
            received = f.now();
            writeFile(folder + QStringLiteral("PLDATA.OPL"), penFile("0001", {kScan}));
        };
        FlushSpy flush(f, [&](const QString& path) {
            decided = f.now();
            label9 = f.view.status;
            bar = f.view.progress;
            return flushToStableStorage(path);
        });
        f.link().onSend = [&] {
            sent = f.now();
        };

        f.click();

        QCOMPARE(received - wokenAt, receivedAt);
        QVERIFY2(qAbs(decided - wokenAt - decidedAt) < 1e-9,
                 qPrintable(QString::number(decided - wokenAt)));
        QCOMPARE(label9, label9AtSend);
        QCOMPARE(bar, barAtSend);
        const QStringList texts = f.base.dialogs.texts();
        QCOMPARE(texts.size(), 1);
        if (completed) {
            QCOMPARE(sent, decided);
            QCOMPARE(texts[0], kFetched);
        } else {
            // Ended by its time limit: the file may be cut short, so the pen keeps its data.
            QCOMPARE(sent, -1.0);
            QVERIFY2(texts[0].startsWith(kNotEmptied +
                                         QStringLiteral("Pennen meldte ikke at overføringen var "
                                                        "fullført")),
                     qPrintable(texts[0]));
        }
    }

    // Events are handled at the listed places only: at the end of the display preparation, once
    // right after it, and on each pass of the four waits. With no event to wait for, each wait
    // takes a single pass to its deadline.
    void eventsHandledOnlyWhereListed_data() {
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<long>("passes");
        QTest::addColumn<bool>("completed");
        QTest::newRow("no event") << QStringList{} << 6L << false;
        QTest::newRow("status 1000") << QStringList{":s:1000"} << 6L << true;
        QTest::newRow("two progress events and status 1000")
            << QStringList{"0.5:p:50", "0.7:p:100", "0.8:s:1000"} << 8L << true;
    }
    void eventsHandledOnlyWhereListed() {
        QFETCH(QStringList, events);
        QFETCH(long, passes);
        QFETCH(bool, completed);
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        f.scriptPen(penFile("0001", {kScan}), events);
        const long before = f.base.time.passes();
        f.click();
        QCOMPARE(f.base.dialogs.texts().size(), 1);
        QCOMPARE(f.base.dialogs.texts()[0] == kFetched, completed);
        QCOMPARE(f.base.time.passes() - before, passes);
    }

    // What the received file holds decides the name; the file itself is kept whole.
    void receivedFileGetsItsFinalName_data() {
        QTest::addColumn<QString>("fileName");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("leftOver"); // lies in the folder before; the receive writes none
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("panel"); // ID, voltage, count
        QTest::newRow("lower-case pldata.opl")
            << "pldata.opl" << penFile("0001", {kScan}) << false << kNameAtStart + " 0001"
            << QStringList{"0001", "3,95", "2"};
        QTest::newRow("no ID line") << "PLDATA.OPL" << penFile({}, {kScan}) << false << kNameAtStart
                                    << QStringList{"", "3,95", "1"};
        QTest::newRow("blank ID") << "PLDATA.OPL" << penFile("    ", {kScan}) << false
                                  << kNameAtStart << QStringList{"    ", "3,95", "2"};
        QTest::newRow("two ID lines") << "PLDATA.OPL" << penFile("0001", {"0002i"}) << false
                                      << kNameAtStart + " 0002" << QStringList{"0002", "2,00", "2"};
        QTest::newRow("unsafe ID: slashes and dots")
            << "PLDATA.OPL" << QByteArray("../.i\r\n") << false << kNameAtStart + " ____"
            << QStringList{"../.", "0,00", "1"};
        QTest::newRow("unsafe ID: leading dot")
            << "PLDATA.OPL" << QByteArray(".abci\r\n") << false << kNameAtStart + " _abc"
            << QStringList{".abc", "0,00", "1"};
        QTest::newRow("unsafe ID: control characters")
            << "PLDATA.OPL" << QByteArray("\x01\t/\x7fi\r\n") << false << kNameAtStart + " ____"
            << QStringList{"\x01\t/\x7f", "0,00", "1"};
    }
    void receivedFileGetsItsFinalName() {
        QFETCH(QString, fileName);
        QFETCH(QByteArray, content);
        QFETCH(bool, leftOver);
        QFETCH(QString, name);
        QFETCH(QStringList, panel);
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        const QStringList entriesBefore = entries(f.base.path(QStringLiteral("data/..")));
        if (leftOver) {
            writeFile(f.data(fileName), content);
            f.scriptPen({}, {":s:1000"}, QString());
        } else {
            f.scriptPen(content, {":s:1000"}, fileName);
        }

        f.click();

        QCOMPARE(f.base.dialogs.texts(), QStringList{kFetched});
        // Only the final name and the log lie in the data folder, and nothing new beside it.
        QCOMPARE(entries(f.dataFolder()), (QStringList{name, QStringLiteral("OPL.log")}));
        QCOMPARE(entries(f.base.path(QStringLiteral("data/.."))), entriesBefore);
        QCOMPARE(readFile(f.data(name)), content);
        QCOMPARE((QStringList{f.view.penId, f.view.voltage, QString::number(f.view.codes)}), panel);
        f.checkGivenBack();
    }

    // The reply goes out only when our copy is proven: flushed, read back whole, not empty, and
    // the transfer reported complete. Otherwise the pen keeps its data and the user is told why.
    // What came is listed, but it is neither logged nor handed on: the pen gives the same
    // records again at the next fetch. The file is set aside under a name the downstream
    // program does not take. An empty file holds nothing: nothing was fetched (code 4 on the
    // command line), and it stays as PLDATA.OPL.
    void unprovenCopyKeepsThePensData_data() {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QStringList>("events");
        QTest::addColumn<QString>("flushError"); // the flush fails with this; empty: it works
        QTest::addColumn<QString>("reason");     // why the pen keeps its data (<data>: the folder)
        QTest::addColumn<bool>("grows");         // the file grows right after it was read back
        const QByteArray file = penFile("0001", {kScan});
        QTest::newRow("empty file, status 1000")
            << QByteArray() << QStringList{":s:1000"} << QString()
            << "Filen <data>/PLDATA.OPL fra pennen er tom." << false;
        QTest::newRow("transfer ended by its time limit")
            << file << QStringList{":p:50"} << QString()
            << "Pennen meldte ikke at overføringen var fullført; filen <data>/PLDATA.OPL kan være "
               "ufullstendig."
            << false;
        QTest::newRow("flush fails")
            << file << QStringList{":s:1000"} << "Input/output error"
            << "Filen <data>/PLDATA.OPL kunne ikke lagres sikkert på disk: Input/output error"
            << false;
        QTest::newRow("file grows after it was read back")
            << file << QStringList{":s:1000"} << QString()
            << QStringLiteral("Filen <data>/PLDATA.OPL kunne ikke leses tilbake helt (%1 av %2 "
                              "byte).")
                   .arg(file.size())
                   .arg(file.size() + kGrowth.size())
            << true;
    }
    void unprovenCopyKeepsThePensData() {
        QFETCH(QByteArray, content);
        QFETCH(QStringList, events);
        QFETCH(QString, flushError);
        QFETCH(QString, reason);
        QFETCH(bool, grows);
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        f.scriptPen(content, events);
        FlushSpy flush(f, [&](const QString& path) {
            return flushError.isEmpty() ? flushToStableStorage(path) : flushError;
        });
        GrowAfterReading growth(f, grows);

        const FetchOutcome outcome = f.click();

        QVERIFY(!f.link().calls.join(u' ').contains(QStringLiteral("SendFiles")));
        QVERIFY(!QFile::exists(f.workFolder() + QStringLiteral("/OK.txt")));
        QCOMPARE(f.base.dialogs.shown.size(), 1);
        QCOMPARE(f.base.dialogs.shown[0].kind, QStringLiteral("error"));
        const QString why = QString(reason).replace(QStringLiteral("<data>"), f.dataFolder());
        const QStringList left = entries(f.dataFolder());
        if (content.isEmpty()) {
            QCOMPARE(outcome.kind, FetchOutcome::Kind::NothingReceived);
            QCOMPARE(
                f.base.dialogs.shown[0].text,
                QStringLiteral("Nedlastning feilet!\r\nEller pennen inneholdt ingen data!\r\n") +
                    why);
            QCOMPARE(left, QStringList{QStringLiteral("PLDATA.OPL")});
        } else {
            QCOMPARE(outcome.kind, FetchOutcome::Kind::NotEmptied);
            QCOMPARE(left.size(), 1); // no LPO name, no OPL.log, no record
            QVERIFY2(kSetAsideName.match(left[0]).hasMatch(), qPrintable(left[0]));
            QCOMPARE(outcome.dataFile, f.data(left[0]));
            QCOMPARE(f.base.dialogs.shown[0].text,
                     kNotEmptied + why + kStillHolds +
                         QStringLiteral("\r\nFilen er lagt til side som \"%1\" og leveres ikke "
                                        "videre.")
                             .arg(left[0]));
            QCOMPARE(readFile(f.data(left[0])), grows ? content + kGrowth : content);
        }
        QCOMPARE(f.view.resultsShown, !content.isEmpty());
        f.checkGivenBack();
    }

    // The received file is flushed to disk, and read back, before the reply empties the pen.
    void flushedBeforeTheReply() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        f.scriptPen(penFile("0001", {kScan}));
        QStringList order;
        FlushSpy flush(f, [&](const QString& path) {
            order << QStringLiteral("flush ") + QFileInfo(path).fileName();
            return flushToStableStorage(path);
        });
        f.link().onSend = [&] {
            order << QStringLiteral("send");
        };
        f.click();
        QCOMPARE(order, (QStringList{"flush PLDATA.OPL", "send"}));
        QCOMPARE(f.base.dialogs.texts(), QStringList{kFetched});
    }

    // A leftover PLDATA.OPL that is kept under its own name ends up in the log exactly once,
    // whatever its fetch had written there: nothing, its whole entry, or an entry cut short by a
    // kill in the middle of the append. A fetch of this program recorded where its entry begins
    // ("proven"); in a folder of an older version there is no record, and the log's last entry
    // tells. What is in the log already stays as it is; the rescue only appends.
    void leftoverLoggedOnce_data() {
        QTest::addColumn<QByteArray>("logBefore");
        QTest::addColumn<QByteArray>("record");     // the record's content; null: no record
        QTest::addColumn<QByteArray>("completion"); // what the rescue appends first
        QTest::addColumn<bool>("newEntry"); // then a header line (of now) and the leftover's lines

        const QByteArray lines = loggedLines(kLeftover);
        const QByteArray head = "\r\n24.10.2017 09:00:05  --------------------------\r\n";
        const QByteArray older = "older entry\r\n";
        const qsizetype inALine = lines.indexOf('\n') + 12; // in the leftover's second line
        const auto proven = [](const QByteArray& logBefore) {
            return "proven\nlog-size " + QByteArray::number(logBefore.size()) + '\n';
        };
        const QByteArray none;
        const QByteArray crLf = "\r\n";
        const auto row = [](const char* name) -> QTestData& {
            return QTest::newRow(name);
        };
        row("no record: killed before the reading") << older << none << crLf << true;
        row("no record: killed after the reading")
            << older + head + lines << none << QByteArray("") << false;
        row("no record: the last entry holds other lines") << older + head + "3.80 other\r\n"
                                                           << none << crLf << true;
        row("no record: no log yet") << QByteArray() << none << crLf << true;
        row("no record: killed in a line of the entry")
            << older + head + lines.first(inALine) << none << lines.sliced(inALine) << false;
        row("no record: killed in the header")
            << older + head.first(20) << none << crLf + crLf << true;
        // An empty entry proves nothing: it may be an earlier fetch's.
        row("no record: killed right after the header") << older + head << none << crLf << true;
        row("recorded: killed before the reading") << older << proven(older) << crLf << true;
        row("recorded: killed after the reading")
            << older + head + lines << proven(older) << QByteArray("") << false;
        row("recorded: killed in a line of the entry")
            << older + head + lines.first(inALine) << proven(older) << lines.sliced(inALine)
            << false;
        row("recorded: killed right after the header")
            << older + head << proven(older) << lines << false;
        row("recorded: killed in the header")
            << older + head.first(20) << proven(older) << crLf + crLf << true;
        row("recorded: killed in the empty line")
            << older + "\r" << proven(older) << QByteArray("\n") << true;
        row("recorded: killed after the empty line")
            << older + crLf << proven(older) << QByteArray("") << true;
        // An earlier fetch that did not empty the pen logged the same records; this fetch's
        // entry is still owed.
        row("recorded: the same lines in an earlier entry")
            << older + head + lines << proven(older + head + lines) << crLf << true;
    }
    void leftoverLoggedOnce() {
        QFETCH(QByteArray, logBefore);
        QFETCH(QByteArray, record);
        QFETCH(QByteArray, completion);
        QFETCH(bool, newEntry);
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        writeLeftover(f, kLeftover);
        if (!record.isNull())
            writeFile(f.data(kRecordName), record);
        if (!logBefore.isEmpty())
            writeFile(f.data(QStringLiteral("OPL.log")), logBefore);
        const QByteArray fetched = penFile("0001", {"3.90 new scan"});
        f.scriptPen(fetched);

        f.click();

        QCOMPARE(
            f.base.dialogs.texts(),
            (QStringList{QStringLiteral("En tidligere henting ble avbrutt før filen PLDATA.OPL "
                                        "fikk sitt navn.\r\nDataene fra den er lagret som "
                                        "\"%1\".")
                             .arg(kLeftoverName),
                         kFetched}));
        QCOMPARE(readFile(f.data(kLeftoverName)), kLeftover);
        QCOMPARE(entries(f.dataFolder()),
                 (QStringList{kLeftoverName, kNameAtStart + " 0001", QStringLiteral("OPL.log")}));
        // The log: what it held, the completion, a new entry's header and lines when one is
        // owed, then the entry of this fetch.
        const QByteArray log = readFile(f.data(QStringLiteral("OPL.log")));
        QVERIFY(log.startsWith(logBefore));
        QByteArrayView added = QByteArrayView(log).sliced(logBefore.size());
        QVERIFY2(added.startsWith(completion), log.constData());
        added = added.sliced(completion.size());
        if (newEntry) {
            QVERIFY2(isHeaderLine(added), log.constData());
            added = added.sliced(kHeaderLineBytes);
            QVERIFY2(added.startsWith(loggedLines(kLeftover)), log.constData());
            added = added.sliced(loggedLines(kLeftover).size());
        }
        QVERIFY2(added.startsWith("\r\n") && isHeaderLine(added.sliced(2)), log.constData());
        QCOMPARE(added.sliced(2 + kHeaderLineBytes), loggedLines(fetched));
    }

    // A leftover whose receive was never proven (the record says "receiving"; so does an empty
    // record, which a full disk leaves, and one that is not whole) holds a cut record perhaps,
    // and the pen still holds everything in it: it is set aside under a name that the
    // downstream program does not take, never logged, and the fetch receives the data anew, so
    // that every record is handed on and logged once, whole.
    // The leftover's copy counts only when it reads back as the leftover: a disk that keeps
    // something else (here the flush changes the copy) stops the fetch before the pen is woken.
    void leftoverCopyCountsOnlyAsWritten() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        writeLeftover(f, kLeftover);
        f.scriptPen(penFile("0001", {"3.90 new scan"}));
        FlushSpy flush(f, [](const QString& path) {
            if (QFileInfo(path).fileName().startsWith(QStringLiteral("LPO "))) {
                QFile file(path);
                if (file.open(QIODevice::Append))
                    file.write("x");
            }
            return flushToStableStorage(path);
        });

        f.click();

        QCOMPARE(f.base.dialogs.shown.size(), 1);
        const QString text = f.base.dialogs.shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("En tidligere henting ble avbrutt før filen "
                                                "PLDATA.OPL fikk sitt navn, og filen kunne ikke "
                                                "sikres:")) &&
                     text.contains(QStringLiteral("holder ikke det samme som filen PLDATA.OPL")),
                 qPrintable(text));
        QCOMPARE(entries(f.dataFolder()), QStringList{QStringLiteral("PLDATA.OPL")});
        QCOMPARE(readFile(f.data(QStringLiteral("PLDATA.OPL"))), kLeftover);
        QVERIFY(!f.link().calls.join(u' ').contains(QStringLiteral("ReceiveFiles")));
        f.checkGivenBack();
    }

    void unprovenLeftoverSetAside_data() {
        QTest::addColumn<QByteArray>("record");
        QTest::addColumn<QStringList>("taken"); // names that lie in the data folder already
        QTest::addColumn<QString>("name");      // the name it is set aside as
        const QString name = QStringLiteral("PLDATA.OPL.avbrutt 24.10.2017 09.00.00");
        QTest::newRow("receiving") << QByteArray("receiving\n") << QStringList() << name;
        QTest::newRow("an empty record") << QByteArray("") << QStringList() << name;
        QTest::newRow("a record that is not whole")
            << QByteArray("proven\nlog-si") << QStringList() << name;
        QTest::newRow("name taken")
            << QByteArray("receiving\n") << QStringList{name} << name + " (2)";
        QTest::newRow("two names taken")
            << QByteArray("receiving\n") << QStringList{name, name + " (2)"} << name + " (3)";
    }
    void unprovenLeftoverSetAside() {
        QFETCH(QByteArray, record);
        QFETCH(QStringList, taken);
        QFETCH(QString, name);
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        const QByteArray whole = penFile("0007", {kScan, "3.90 25.10.2017 10:57:00 K000000000702"});
        const QByteArray cut = whole.first(whole.size() - 9); // in the last record
        writeLeftover(f, cut);
        writeFile(f.data(kRecordName), record);
        for (const QString& earlier : taken)
            writeFile(f.data(earlier), "set aside before");
        const QByteArray logBefore = "older entry\r\n";
        writeFile(f.data(QStringLiteral("OPL.log")), logBefore);
        f.scriptPen(whole);

        f.click();

        QCOMPARE(
            f.base.dialogs.texts(),
            (QStringList{QStringLiteral("En tidligere henting ble avbrutt før pennen meldte at "
                                        "overføringen var fullført.\r\nFilen PLDATA.OPL er "
                                        "lagt til side som \"%1\"; pennen inneholder "
                                        "fortsatt sine data, og de hentes nå på nytt.")
                             .arg(name),
                         kFetched}));
        QCOMPARE(readFile(f.data(name)), cut);
        for (const QString& earlier : taken)
            QCOMPARE(readFile(f.data(earlier)), QByteArray("set aside before"));
        const QString finalName = kNameAtStart + QStringLiteral(" 0007");
        QCOMPARE(readFile(f.data(finalName)), whole);
        QStringList expected = taken;
        expected << name << finalName << QStringLiteral("OPL.log");
        expected.sort();
        QCOMPARE(entries(f.dataFolder()), expected); // no record left, nothing else named LPO
        // The log got the fetch's entry only.
        const QByteArray log = readFile(f.data(QStringLiteral("OPL.log")));
        QVERIFY(log.startsWith(logBefore));
        const QByteArray added = log.sliced(logBefore.size());
        QVERIFY(added.startsWith("\r\n") && isHeaderLine(added.sliced(2)));
        QCOMPARE(added.sliced(2 + kHeaderLineBytes), loggedLines(whole));
        QVERIFY(f.link().calls.join(u' ').contains(QStringLiteral("SendFiles")));
        f.checkGivenBack();
    }

    // The data folder records the fetch: "receiving" from just before the receive, "proven" with
    // the log's size before its entry from just before the reply; at the end, with no received
    // file left there, the record is gone. A record that an earlier fetch left with no file
    // means nothing and goes too.
    void theRecordFollowsTheFetch_data() {
        QTest::addColumn<QByteArray>("recordBefore"); // null: none
        QTest::newRow("no record before") << QByteArray();
        QTest::newRow("a record left with no file") << QByteArray("proven\nlog-size 3\n");
    }
    void theRecordFollowsTheFetch() {
        QFETCH(QByteArray, recordBefore);
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        if (!recordBefore.isNull())
            writeFile(f.data(kRecordName), recordBefore);
        const QByteArray logBefore = "older entry\r\n";
        writeFile(f.data(QStringLiteral("OPL.log")), logBefore);
        f.scriptPen(penFile("0001", {kScan}));
        const QString folder = f.dataFolder() + u'/';
        std::optional<FetchRecord> atReceive;
        std::optional<FetchRecord> atSend;
        const auto script = f.link().onReceive;
        f.link().onReceive = [&, script](QString& receiveFolder) {
            atReceive = readFetchRecord(folder);
            script(receiveFolder);
        };
        f.link().onSend = [&] {
            atSend = readFetchRecord(folder);
        };

        f.click();

        QCOMPARE(f.base.dialogs.texts(), QStringList{kFetched});
        QVERIFY(atReceive && atSend);
        QCOMPARE(atReceive->stage, FetchRecord::Stage::Receiving);
        QCOMPARE(atSend->stage, FetchRecord::Stage::Proven);
        QCOMPARE(atSend->logSize, logBefore.size());
        QVERIFY(!QFile::exists(f.data(kRecordName)));
    }

    // A receive that writes part of PLDATA.OPL and then fails leaves the file with its record
    // still reading "receiving": the next fetch sets the file aside rather than hand on a cut
    // copy of records that the pen still holds, and receives them whole.
    void cutReceiveKeepsItsRecord() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        const QByteArray whole = penFile("0001", {kScan, "3.95 25.10.2017 10:57:00 K2"});
        f.scriptPen(whole.first(whole.size() - 10));
        f.link().receiveResult = 5;

        QCOMPARE(f.click().kind, FetchOutcome::Kind::NothingReceived);
        QCOMPARE(readFetchRecord(f.dataFolder() + u'/').stage, FetchRecord::Stage::Receiving);

        f.base.dialogs.shown.clear();
        f.link().receiveResult = 1;
        f.scriptPen(whole);
        QCOMPARE(f.click().kind, FetchOutcome::Kind::Emptied);

        const QStringList texts = f.base.dialogs.texts();
        QCOMPARE(texts.size(), 2);
        QVERIFY2(texts[0].contains(QStringLiteral("er lagt til side som")), qPrintable(texts[0]));
        const QStringList left = entries(f.dataFolder());
        QCOMPARE(left.filter(kSetAsideName).size(), 1);
        QCOMPARE(readFile(f.data(left.filter(kSetAsideName).first())),
                 whole.first(whole.size() - 10));
        QCOMPARE(readFile(finalFileIn(f.dataFolder())), whole);
        QCOMPARE(readFile(f.data(QStringLiteral("OPL.log"))).count(kScan), 1);
    }

    // A fetch stopped between the leftover's copy and its removal leaves both, with the same
    // bytes: the next fetch takes the copy as its own, makes no "(2)" copy, and logs the lines
    // once.
    void leftoverCopiedEarlierServesAgain() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        writeLeftover(f, kLeftover);
        writeFile(f.data(kLeftoverName), kLeftover);
        f.scriptPen(penFile("0001", {"3.90 new scan"}));

        QCOMPARE(f.click().kind, FetchOutcome::Kind::Emptied);

        QCOMPARE(entries(f.dataFolder()),
                 (QStringList{kLeftoverName, kNameAtStart + " 0001", QStringLiteral("OPL.log")}));
        QCOMPARE(readFile(f.data(kLeftoverName)), kLeftover);
        QCOMPARE(readFile(f.data(QStringLiteral("OPL.log"))).count(kScan), 1);
    }

    // Nothing is ever overwritten: when the final name is taken the data get the next free
    // name, the user is told which, and the log still gets its entry.
    void takenNameIsNeverReplaced() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        const QString name = kNameAtStart + QStringLiteral(" 0001");
        writeFile(f.data(name), "an earlier fetch");
        f.scriptPen(penFile("0001", {kScan}));

        f.click();

        QCOMPARE(f.base.dialogs.texts(),
                 (QStringList{QStringLiteral("Filen \"%1\" fantes fra før i datamappen.\r\n"
                                             "Dataene fra pennen er lagret som \"%1 (2)\".")
                                  .arg(name),
                              kFetched}));
        QCOMPARE(readFile(f.data(name)), QByteArray("an earlier fetch"));
        QCOMPARE(readFile(f.data(name + QStringLiteral(" (2)"))), penFile("0001", {kScan}));
        QVERIFY(!QFile::exists(f.data(QStringLiteral("PLDATA.OPL"))));
        QVERIFY(readFile(f.data(QStringLiteral("OPL.log"))).endsWith(kScan + "\r\n"));
        f.checkGivenBack();
    }

    // The receive may hand back another folder; everything after it works there.
    void receiveMayChangeTheFolder() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        const QString other = f.base.path(QStringLiteral("other")) + u'/';
        QVERIFY(QDir().mkpath(other));
        f.link().onReceive = [&](QString& folder) {
            folder = other;
            writeFile(folder + QStringLiteral("PLDATA.OPL"), penFile("0001", {kScan}));
            f.scheduleEvents({":s:1000"}, 0.5);
        };
        f.click();
        QCOMPARE(f.fetch.DataMappe, other);
        QCOMPARE(entries(other), (QStringList{kNameAtStart + " 0001", QStringLiteral("OPL.log")}));
        QVERIFY(entries(f.dataFolder()).isEmpty());
    }

    // The reply file cannot be written: the pen keeps its data and the user is told so. The
    // data already received are listed, but set aside rather than logged and named: the pen
    // gives them again.
    void replyFileNotWritable_data() {
        QTest::addColumn<bool>("removeWorkFolder"); // otherwise a folder named OK.txt is there
        QTest::newRow("working folder removed") << true;
        QTest::newRow("folder named OK.txt") << false;
    }
    void replyFileNotWritable() {
        QFETCH(bool, removeWorkFolder);
        FetchFixture f(true);
        const int records = f.dock->pen.reload().records.size();
        CurrentFolder cwd(f.workFolder());
        if (removeWorkFolder) {
#ifdef Q_OS_WIN
            QSKIP("Windows keeps a folder that is some process's working folder");
#endif
            QVERIFY(QDir(f.workFolder()).removeRecursively());
        } else {
            QVERIFY(QDir(f.workFolder()).mkdir(QStringLiteral("OK.txt")));
        }

        const FetchOutcome outcome = f.click();

        QCOMPARE(outcome.kind, FetchOutcome::Kind::NotEmptied);
        QCOMPARE(f.base.dialogs.shown.size(), 1);
        QCOMPARE(f.base.dialogs.shown[0].kind, QStringLiteral("error"));
        const QString text = f.base.dialogs.shown[0].text;
        QVERIFY2(text.startsWith(QStringLiteral("Data fra penn er hentet, men pennen er IKKE tømt:"
                                                "\r\nSvarfilen OK.txt kunne ikke skrives i "
                                                "arbeidsmappen: ")),
                 qPrintable(text));
        QVERIFY(text.contains(kStillHolds));
        QCOMPARE(f.dock->pen.reload().records.size(), records);
        const QStringList left = entries(f.dataFolder()); // no log, no LPO name, no record
        QCOMPARE(left.size(), 1);
        QVERIFY2(kSetAsideName.match(left[0]).hasMatch(), qPrintable(left[0]));
        QCOMPARE(f.view.penId, QStringLiteral("0001"));
        QVERIFY(f.view.status.isEmpty());
        f.checkGivenBack();
    }

    // A log that cannot be written after the pen was emptied: the run says the data are not
    // handed on, and keeps the file as PLDATA.OPL with its record. Once the log can be written,
    // the next fetch logs those lines once and names the file.
    void logNotWritable() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        QVERIFY(QDir().mkpath(f.data(QStringLiteral("OPL.log"))));
        const QByteArray first = penFile("0001", {kScan});
        f.scriptPen(first);

        const FetchOutcome outcome = f.click();

        QCOMPARE(outcome.kind, FetchOutcome::Kind::NotHandedOn);
        const QStringList texts = f.base.dialogs.texts();
        QCOMPARE(texts.size(), 3);
        QVERIFY(texts[0].startsWith(QStringLiteral("Loggfilen ") + f.data("OPL.log") +
                                    QStringLiteral(" kunne ikke skrives:\r\n")));
        QCOMPARE(texts[1], kFetched);
        QVERIFY2(texts[2].startsWith(QStringLiteral("Dataene fra pennen er IKKE levert videre")),
                 qPrintable(texts[2]));
        QCOMPARE(entries(f.dataFolder()), (QStringList{kRecordName, QStringLiteral("OPL.log"),
                                                       QStringLiteral("PLDATA.OPL")}));
        QCOMPARE(readFetchRecord(f.dataFolder() + u'/').stage, FetchRecord::Stage::Proven);
        QCOMPARE(f.listed(), (QList<QByteArray>{"0001i LBB V02.37 25.10.2017 13:53:51", kScan}));
        f.checkGivenBack();

        QVERIFY(QDir(f.data(QStringLiteral("OPL.log"))).removeRecursively());
        f.scriptPen(penFile("0001", {"3.95 25.10.2017 10:57:00 K2"}));
        QCOMPARE(f.click().kind, FetchOutcome::Kind::Emptied);

        const QByteArray log = readFile(f.data(QStringLiteral("OPL.log")));
        QCOMPARE(log.count(kScan), 1);
        QCOMPARE(log.count("K2\r\n"), 1);
        const QStringList left = entries(f.dataFolder());
        QCOMPARE(left.filter(QStringLiteral("LPO ")).size(), 2);
        QVERIFY(!left.contains(QStringLiteral("PLDATA.OPL")));
    }

    // Two fetches in a row: two log entries after what the log held, and only the second on
    // view.
    void twoFetchesTwoEntries() {
        FetchFixture f(true);
        CurrentFolder cwd(f.workFolder());
        writeFile(f.data(QStringLiteral("OPL.log")), "older entry\r\n");
        f.click();
        f.base.time.advance(60);
        QVERIFY(f.dock->pen.update([&](PenState& pen) {
            pen.id = QStringLiteral("0007");
            addScans(pen, 3, f.dock->pen.penNow());
        }));
        f.click();

        QCOMPARE(f.base.dialogs.texts(), (QStringList{kFetched, kFetched}));
        const QByteArray log = readFile(f.data(QStringLiteral("OPL.log")));
        QVERIFY(log.startsWith("older entry\r\n\r\n25.10.2017 13:5"));
        QCOMPARE(log.count("  --------------------------\r\n"), 2);
        QCOMPARE(log.count("\r\n\r\n"), 2);
        QCOMPARE(f.view.penId, QStringLiteral("0007"));
        QCOMPARE(QString::number(f.view.codes), QStringLiteral("4")); // ID line and three scans
        QCOMPARE(int(f.view.lines.size()), 4);
        const QStringList names = entries(f.dataFolder());
        QCOMPARE(names.size(), 3);
        QCOMPARE(names[0], kNameAtStart + " 0001");
        QVERIFY(names[1].startsWith(QStringLiteral("LPO 25.10.2017 13.57.")));
        QVERIFY(names[1].endsWith(QStringLiteral(" 0007")));
    }

    // Every wait runs on the elapsed-time clock: neither midnight nor a change of the wall clock
    // during the fetch changes how long it waits. The name carries the time of the write check,
    // the log header the time of reading.
    void waitsIgnoreTheWallClock() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        f.base.time.setWallClock(QDateTime(QDate(2017, 10, 25), QTime(23, 59, 58)));
        f.scriptPen(penFile("0001", {kScan}), {":s:1000"});
        double wokenAt = -1;
        f.loader().onCall = [&](const QString& call) {
            if (call == QLatin1String("WakeUp")) {
                wokenAt = f.now();
                // The user sets the clock back an hour while the pen wakes.
                f.base.time.after(2, &f.context, [&] {
                    f.base.time.setWallClock(f.base.time.localNow().addSecs(-3600));
                });
            }
        };
        double sentAt = -1;
        f.link().onSend = [&] {
            sentAt = f.now();
        };

        f.click();

        QCOMPARE(sentAt - wokenAt, 7.5);
        QCOMPARE(entries(f.dataFolder()),
                 (QStringList{"LPO 25.10.2017 23.59.58 0001", QStringLiteral("OPL.log")}));
        QVERIFY(readFile(f.data(QStringLiteral("OPL.log")))
                    .startsWith("\r\n25.10.2017 23:00:05  --------------------------\r\n"));
    }

    // A click while another long operation runs starts nothing.
    void noFetchDuringAnotherLongOperation() {
        FetchFixture f;
        CurrentFolder cwd(f.workFolder());
        f.view.resultsShown = true; // what an earlier fetch left on view
        f.services->longOperationRunning = true;
        f.click();
        QVERIFY(f.link().calls.isEmpty());
        QVERIFY(f.loader().calls.isEmpty());
        QVERIFY(f.base.dialogs.shown.isEmpty());
        QVERIFY(f.view.inputEnabled);
        QVERIFY(f.view.resultsShown);
        f.services->longOperationRunning = false;
    }
};

VELKAR_TEST_MAIN(TestDataFetch)
#include "test_data_fetch.moc"
