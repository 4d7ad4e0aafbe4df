// velkar-dock.exe under wine64 with the test controls registered in a fresh prefix: what the
// program sees on the host's standard output, and what reached the controls as they recorded it.

#include "tests/dockhost/DockText.h"
#include "tests/support/TestMain.h"
#include "tests/support/WinePrefix.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

using namespace velkar::test;

namespace {

// One run of the host: requests in, lines out.
// The test controls' switches (dockhost/fakes/Switches.h) and the host's own test settings, as
// environment variables.
using Switches = QList<QPair<QString, QString>>;

class Session {
public:
    Session(const QString& prefix, const QString& work, const QString& record,
            const Switches& switches = {},
            QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        QProcessEnvironment env = wineEnvironment(prefix);
        env.insert(QStringLiteral("VELKAR_FAKE_RECORD"), record);
        for (const auto& [name, value] : switches)
            env.insert(name, value);
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(work);
        process.setProcessChannelMode(channels);
        process.start(QStringLiteral(VELKAR_WINE64), {QStringLiteral(VELKAR_DOCK_HOST)});
        hello = next(60000);
    }
    ~Session() {
        if (process.state() == QProcess::NotRunning)
            return;
        process.closeWriteChannel();
        if (!process.waitForFinished(10000))
            process.kill();
        process.waitForFinished(5000);
    }

    void send(const QByteArray& line) { process.write(line + '\n'); }

    // The next line, or "<timeout>".
    QByteArray next(int timeoutMs = 20000) {
        QElapsedTimer timer;
        timer.start();
        while (!process.canReadLine()) {
            const qint64 left = timeoutMs - timer.elapsed();
            if (left <= 0 || !process.waitForReadyRead(static_cast<int>(left)))
                return process.canReadLine() ? next(0) : QByteArrayLiteral("<timeout>");
        }
        QByteArray line = process.readLine();
        line.chop(1);
        return line;
    }

    // Sends a request and returns its answer; the lines that came before it go to `before`.
    QByteArray ask(const QByteArray& request, QList<QByteArray>* before = nullptr) {
        send(request);
        const QByteArray id = request.left(request.indexOf(' ') + 1);
        for (;;) {
            const QByteArray line = next();
            if (line.startsWith(id) || line == "<timeout>")
                return line;
            if (before)
                *before << line;
        }
    }

    // Event lines until one that begins with `last` (included).
    QList<QByteArray> eventsUntil(const QByteArray& last) {
        QList<QByteArray> events;
        for (;;) {
            const QByteArray line = next();
            events << line;
            if (line.startsWith(last) || line == "<timeout>")
                return events;
        }
    }

    QProcess process;
    QByteArray hello;
};

QList<QByteArray> onlyHandle(const QList<QByteArray>& events, int handle) {
    QList<QByteArray> mine;
    const QByteArray prefix = "ev " + QByteArray::number(handle) + ' ';
    for (const QByteArray& line : events)
        if (line.startsWith(prefix))
            mine << line;
    return mine;
}

} // namespace

class TestDockHost : public QObject {
    Q_OBJECT

    QTemporaryDir root_;
    WinePrefix prefix_{root_.filePath(QStringLiteral("prefix"))};
    QString work_, data_, record_;

    QList<QByteArray> recordLines() const {
        QFile file(record_);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        QList<QByteArray> lines = file.readAll().split('\n');
        lines.removeAll(QByteArray());
        return lines;
    }
    // The record lines of calls, property sets and file reads, without lifecycle and events.
    QList<QByteArray> recordedCalls() const {
        QList<QByteArray> calls;
        for (const QByteArray& line : recordLines()) {
            const QByteArray kind = line.split(' ').value(1);
            if (kind == "put" || kind == "call" || kind == "read")
                calls << line;
        }
        return calls;
    }
    Session session(const Switches& switches = {},
                    QProcess::ProcessChannelMode channels = QProcess::ForwardedErrorChannel) {
        QFile::remove(record_);
        return Session(prefix_.path(), work_, record_, switches, channels);
    }

private slots:
    void initTestCase() {
        QVERIFY(root_.isValid());
        work_ = root_.filePath(QStringLiteral("work"));
        data_ = root_.filePath(QStringLiteral("data"));
        record_ = root_.filePath(QStringLiteral("record.txt"));
        QVERIFY(QDir().mkpath(work_) && QDir().mkpath(data_));
#ifdef VELKAR_FAKE_CONTROLS_X86
        // The registration of the test controls registers the other architecture's build too.
        qputenv("VELKAR_FAKE_OTHER_ARCH", VELKAR_FAKE_CONTROLS_X86);
#endif
        QFile ok(work_ + QStringLiteral("/OK.txt"));
        QVERIFY(ok.open(QIODevice::WriteOnly) && ok.write("OK\r\n") == 4);
        ok.close();

        QElapsedTimer timer;
        timer.start();
        QVERIFY(prefix_.create());
        qInfo("prefix created and test controls registered in %lld ms", timer.elapsed());
    }

    void cleanupTestCase() {
        // Leave no wineserver behind: end this prefix's server and wait until it is gone.
        prefix_.end();
    }

    // A fetch and a program load as the program makes them: the controls get every value with
    // the exact VARIANT type, by-reference values come back, events arrive from the controls'
    // timers after the calls, in declared order with their names and types.
    void penContractsReachTheControls() {
        Session s = session();
        QCOMPARE(s.hello, QByteArray("hello velkar-dock 2 x64"));
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        QCOMPARE(s.ask("2 create LoadDllLib_1_1Ctl.LoadDll"), QByteArray("2 ok 2"));

        const QList<QPair<int, QByteArray>> properties = {
            {2, "i4:19200"}, {4, "i2:8"},     {1, "i2:3"}, {9, "i4:1"}, {3, "i2:0"},
            {6, "i4:1000"},  {7, "i4:10000"}, {8, "i4:5"}, {5, "i2:0"}};
        int id = 3;
        for (const auto& [dispid, value] : properties) {
            const QByteArray request =
                QByteArray::number(id) + " put 1 " + QByteArray::number(dispid) + ' ' + value;
            QCOMPARE(s.ask(request), QByteArray::number(id) + " ok");
            ++id;
        }
        QCOMPARE(s.ask("20 put 2 1 i2:3"), QByteArray("20 ok"));
        QCOMPARE(s.ask("21 call 2 9"), QByteArray("21 ok empty"));
        QCOMPARE(
            s.eventsUntil("ev 2 1 ProgressStatus"),
            QList<QByteArray>{"ev 2 1 ProgressStatus i2:3 i2:100 i2:1002 str:WAKEUP%20COMPLETE"});

        const QByteArray folder = encode(windowsPath(data_) + u'\\');
        QList<QByteArray> before;
        QCOMPARE(s.ask("22 call 1 10 i4:1 ref-str:" + folder + " str:&&&&&&", &before),
                 "22 ok i2:1 1=str:" + folder);
        QVERIFY2(before.isEmpty(), before.join('\n').constData());
        QCOMPARE(s.eventsUntil("ev 1 2 "),
                 (QList<QByteArray>{
                     "ev 1 1 TransferProgress i4:1 i2:25 i4:4096",
                     "ev 1 1 TransferProgress i4:2 i2:50 i4:4096",
                     "ev 1 1 TransferProgress i4:3 i2:75 i4:4096",
                     "ev 1 1 TransferProgress i4:4 i2:100 i4:4096",
                     "ev 1 2 TransferStatus i2:1000 str:Mottak%20fullf%C3%B8rt i4:7 i4:8"}));

        QFile received(data_ + QStringLiteral("/PLDATA.OPL"));
        QVERIFY(received.open(QIODevice::ReadOnly));
        const QList<QByteArray> lines = received.readAll().split('\n');
        QCOMPARE(lines.size(), 5); // four lines and nothing after the last CR LF
        QVERIFY(lines[0].startsWith("0042i LBB V02.37 "));
        for (int i = 0; i < 4; ++i)
            QVERIFY(lines[i].endsWith('\r'));
        for (int i = 1; i < 4; ++i)
            QCOMPARE(lines[i].size(), 38 + 1);

        QCOMPARE(s.ask("23 put 1 7 i4:3000"), QByteArray("23 ok"));
        QCOMPARE(s.ask("24 call 1 11 strs:,OK.txt str:&&&&&&"), QByteArray("24 ok i2:1"));

        // The program load: port by reference, OS version, image, wake-up, load.
        const QString image = work_ + QStringLiteral("/Temp.s32");
        QFile imageFile(image);
        QVERIFY(imageFile.open(QIODevice::WriteOnly) &&
                imageFile.write("S00600004844521B\r\n") > 0);
        imageFile.close();
        QCOMPARE(s.ask("25 put 2 1 ref-i2:3"), QByteArray("25 ok"));
        QCOMPARE(s.ask("26 call 2 6"), QByteArray("26 ok empty"));
        QCOMPARE(onlyHandle(s.eventsUntil("ev 2 "), 2),
                 QList<QByteArray>{"ev 2 1 ProgressStatus i2:3 i2:100 i2:1001 str:LBB%20V02.37"});
        QCOMPARE(s.ask("27 put 2 2 str:" + encode(windowsPath(image))), QByteArray("27 ok"));
        QCOMPARE(s.ask("28 call 2 9"), QByteArray("28 ok empty"));
        s.eventsUntil("ev 2 1 ProgressStatus i2:3 i2:100 i2:1002");
        QCOMPARE(s.ask("29 call 2 4"), QByteArray("29 ok empty"));
        QCOMPARE(
            onlyHandle(s.eventsUntil("ev 2 1 ProgressStatus i2:3 i2:100 i2:1000"), 2),
            (QList<QByteArray>{"ev 2 1 ProgressStatus i2:3 i2:10 i2:1010 str:Laster%2010%20%25",
                               "ev 2 1 ProgressStatus i2:3 i2:30 i2:1010 str:Laster%2030%20%25",
                               "ev 2 1 ProgressStatus i2:3 i2:50 i2:1010 str:Laster%2050%20%25",
                               "ev 2 1 ProgressStatus i2:3 i2:70 i2:1010 str:Laster%2070%20%25",
                               "ev 2 1 ProgressStatus i2:3 i2:90 i2:1010 str:Laster%2090%20%25",
                               "ev 2 1 ProgressStatus i2:3 i2:100 i2:1000 str:LOAD%20COMPLETE"}));

        const QByteArray winFolder = encode(windowsPath(data_) + u'\\');
        QCOMPARE(
            recordedCalls(),
            (QList<QByteArray>{
                "NetoCtl put BaudRate 2 VT_I4:19200 -> ok",
                "NetoCtl put Setting4 4 VT_I2:8 -> ok",
                "NetoCtl put Port 1 VT_I2:3 -> ok",
                "NetoCtl put Setting9 9 VT_I4:1 -> ok",
                "NetoCtl put Setting3 3 VT_I2:0 -> ok",
                "NetoCtl put Setting6 6 VT_I4:1000 -> ok",
                "NetoCtl put Setting7 7 VT_I4:10000 -> ok",
                "NetoCtl put Setting8 8 VT_I4:5 -> ok",
                "NetoCtl put Setting5 5 VT_I2:0 -> ok",
                "LoadDll put Port 1 VT_I2:3 -> ok",
                "LoadDll call WakeUp 9 -> VT_EMPTY:",
                "NetoCtl call ReceiveFiles 10 VT_I4:1 VT_BYREF|VT_BSTR:" + winFolder +
                    " VT_BSTR:&&&&&& -> VT_I2:1",
                "NetoCtl put Setting7 7 VT_I4:3000 -> ok",
                "NetoCtl read OK.txt content=OK%0D%0A",
                "NetoCtl call SendFiles 11 VT_ARRAY|VT_BSTR:lb0:,OK.txt VT_BSTR:&&&&&& -> VT_I2:1",
                "LoadDll put Port 1 VT_BYREF|VT_I2:3 -> ok",
                "LoadDll call QueryOsVersion 6 -> VT_EMPTY:",
                "LoadDll put FileName 2 VT_BSTR:" + encode(windowsPath(image)) + " -> ok",
                "LoadDll call WakeUp 9 -> VT_EMPTY:",
                "LoadDll read " + encode(windowsPath(image)) + " 18-bytes",
                "LoadDll call LoadFile 4 -> VT_EMPTY:"}));

        // Created as a form does it: site with UserMode true, InitNew, in-place activation on
        // a hidden window only for the control that asks for it, events advised.
        const QList<QByteArray> all = recordLines();
        QCOMPARE(
            all.mid(0, 9),
            (QList<QByteArray>{
                "NetoCtl create", "NetoCtl SetClientSite UserMode=VT_BOOL:true", "NetoCtl InitNew",
                "NetoCtl DoVerb -5 in-place parent=site,hidden frame=yes window=yes",
                "NetoCtl Advise", "LoadDll create", "LoadDll SetClientSite UserMode=VT_BOOL:true",
                "LoadDll InitNew", "LoadDll Advise"}));
    }

    // The 32-bit host, which wine64 cannot run, names its own architecture in its hello: the
    // line is in the file, the x64 one is not, and the file is an i386 program.
    void x86HostSaysX86() {
#ifndef VELKAR_DOCK_HOST_X86
        QSKIP("the i686 host is not built");
#else
        QFile file(QStringLiteral(VELKAR_DOCK_HOST_X86));
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        QVERIFY(bytes.contains(QByteArray("hello velkar-dock 2 x86\0", 24)));
        QVERIFY(!bytes.contains("hello velkar-dock 2 x64"));
        QVERIFY(bytes.startsWith("MZ") && bytes.size() > 0x40);
        const quint32 pe = qFromLittleEndian<quint32>(bytes.constData() + 0x3C);
        QCOMPARE(bytes.mid(pe, 4), QByteArray("PE\0\0", 4));
        QCOMPARE(qFromLittleEndian<quint16>(bytes.constData() + pe + 4), quint16(0x014C));
#endif
    }

    // Every kind of argument value reaches the control with its exact type; by-reference values
    // come back as the control left them; every kind of result is written.
    void valueKinds() {
        Session s = session();
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        const QByteArray odd = encode(QStringLiteral("a b%,\u00E6\r\n"));
        QCOMPARE(s.ask("2 call 1 100 i2:-32768 i2:32767 i4:-2147483648 i4:2147483647 str: str:" +
                       odd + " str:%00x ref-i2:3 ref-str:ab strs: strs:,x%2Cy," +
                       encode(QStringLiteral("\u00E6"))),
                 QByteArray("2 ok i4:11 7=i2:-4 8=str:ab%C3%86%C3%98%C3%85"));
        QCOMPARE(recordedCalls().value(0),
                 "NetoCtl call Echo 100 VT_I2:-32768 VT_I2:32767 VT_I4:-2147483648 "
                 "VT_I4:2147483647 VT_BSTR: VT_BSTR:" +
                     odd +
                     " VT_BSTR:%00x VT_BYREF|VT_I2:3 VT_BYREF|VT_BSTR:ab VT_ARRAY|VT_BSTR:lb0: "
                     "VT_ARRAY|VT_BSTR:lb0:,x%2Cy,%C3%A6 -> VT_I4:11");

        const QList<QPair<int, QByteArray>> results = {
            {0, "empty"},
            {1, "bool:1"},
            {2, "r8:-0.1"},
            {3, "date:45000.5"},
            {4, "str:a%20b%25c%2Cd%20%C3%A6%C3%B8%C3%A5%0D%0A"},
            {5, "strs:,x%2Cy"},
            {6, "i4:-2147483648"},
            {7, "i2:-32768"},
            {8, "i1:-128"},
            {9, "ui1:200"},
            {10, "ui2:65535"},
            {11, "ui4:4000000000"},
            {12, "int:-7"},
            {13, "uint:4294967295"},
            {14, "r4:0.1"}, // the shortest form that reads back as the float
            {15, "r4:-inf"},
            {16, "r8:nan"}, // whatever its sign bit
            {17, "r8:1e+300"},
            {18, "cy:-0.0001"},
            {19, "cy:-922337203685477.5808"}, // the most negative amount
            {20, "dec:79228162514264337593543950335"},
            {21, "dec:-0.0000000000000000000000000001"},
            {22, "dec:0"}, // a negative zero has no sign
            {23, "dec:2"}, // 2.000: no point without a fraction
            {24, "dec:18446744073709551621"},
            {25, "r4:1.5"},      // VT_BYREF|VT_R4
            {26, "cy:12.3456"},  // VT_BYREF|VT_VARIANT holding VT_CY
            {27, "dec:-123.45"}, // VT_BYREF|VT_DECIMAL
            {28, "vt:10"},       // VT_ERROR
            {29, "vt:10"},       // VT_BYREF|VT_ERROR, as what it refers to
            {30, "vt:16396"},    // VT_BYREF|VT_VARIANT to another one: not followed
            {31, "vt:20"},       // VT_I8 is not carried
            {32, "date:-1.25"}};
        int id = 10;
        for (const auto& [kind, token] : results) {
            const QByteArray request =
                QByteArray::number(id) + " call 1 101 i2:" + QByteArray::number(kind);
            QCOMPARE(s.ask(request), QByteArray::number(id) + " ok " + token);
            ++id;
        }
    }

    // Events whose arguments come in other types than declared: every numeric type is written
    // with its value, by-reference ones as what they refer to, the rest by type number.
    void eventsOfOddTypes() {
        Session s = session({{QStringLiteral("VELKAR_FAKE_ODD_TYPES"), QStringLiteral("1")}});
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        QCOMPARE(s.ask("2 create LoadDllLib_1_1Ctl.LoadDll"), QByteArray("2 ok 2"));
        QCOMPARE(s.ask("3 put 1 1 i2:3"), QByteArray("3 ok"));
        const QByteArray folder = encode(windowsPath(data_) + u'\\');
        QCOMPARE(s.ask("4 call 1 10 i4:1 ref-str:" + folder + " str:&&&&&&"),
                 "4 ok i2:1 1=str:" + folder);
        QCOMPARE(s.eventsUntil("ev 1 2 "),
                 (QList<QByteArray>{
                     "ev 1 1 TransferProgress str:del%201 ui2:25 cy:4096.5000",
                     "ev 1 1 TransferProgress date:45000.25 r8:50 dec:-123.45",
                     "ev 1 1 TransferProgress bool:1 i4:75 ui4:4000000000",
                     "ev 1 1 TransferProgress r4:0.1 ui1:100 vt:10",
                     "ev 1 2 TransferStatus r8:1000 str:Mottak%20fullf%C3%B8rt i1:-5 dec:1.5"}));
        QCOMPARE(s.ask("5 call 1 11 strs:,OK.txt str:&&&&&&"), QByteArray("5 ok i2:1"));
        QCOMPARE(s.eventsUntil("ev 1 2 "),
                 (QList<QByteArray>{
                     "ev 1 1 TransferProgress int:-7 uint:100 ui4:4",
                     "ev 1 2 TransferStatus ui2:1000 str:Sending%20fullf%C3%B8rt cy:-0.0001 "
                     "date:45000.25"}));
        QCOMPARE(s.ask("6 put 2 1 i2:3"), QByteArray("6 ok"));
        QCOMPARE(s.ask("7 call 2 9"), QByteArray("7 ok empty"));
        QCOMPARE(s.eventsUntil("ev 2 "),
                 QList<QByteArray>{"ev 2 1 ProgressStatus str:COM3 i4:100 ui2:1002 "
                                   "str:WAKEUP%20COMPLETE"});
    }

    // A call that blocks inside the control without pumping a message: busy lines come while
    // it runs, each when it is due rather than all at the end, and the answer follows them.
    void busyLinesWhileACallBlocks() {
        Session s = session({{QStringLiteral("VELKAR_DOCK_BUSY_MS"), QStringLiteral("200")},
                             {QStringLiteral("VELKAR_FAKE_BLOCK_MS"), QStringLiteral("1500")}});
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        QCOMPARE(s.ask("2 put 1 1 i2:3"), QByteArray("2 ok"));
        const QByteArray folder = encode(windowsPath(data_) + u'\\');
        QElapsedTimer clock;
        clock.start();
        s.send("3 call 1 10 i4:1 ref-str:" + folder + " str:&&&&&&");
        QList<QByteArray> busy;
        QList<qint64> arrived;
        QByteArray line;
        while (!(line = s.next()).startsWith("3 ") && line != "<timeout>") {
            busy << line;
            arrived << clock.elapsed();
        }
        QCOMPARE(line, "3 ok i2:1 1=str:" + folder);
        const qint64 answered = clock.elapsed();
        QVERIFY2(busy.size() >= 4, busy.join('\n').constData()); // 7 are due in 1.5 s
        int seconds = 0;
        for (const QByteArray& b : busy) {
            const QList<QByteArray> fields = b.split(' ');
            QVERIFY2(fields.size() == 3 && fields[0] == "busy" && fields[1] == "3", b.constData());
            bool number = false;
            const int now = fields[2].toInt(&number);
            QVERIFY2(number && now >= seconds && now <= 2, b.constData());
            seconds = now;
        }
        QVERIFY2(answered - arrived.first() >= 700,
                 qPrintable(QStringLiteral("first busy line at %1 ms, answer at %2 ms")
                                .arg(arrived.first())
                                .arg(answered)));
        // After the answer the watchdog is quiet: the events follow, and no busy line.
        const QList<QByteArray> after = s.eventsUntil("ev 1 2 ");
        for (const QByteArray& a : after)
            QVERIFY2(a.startsWith("ev 1 "), a.constData());
    }

    // A control that shows a message box of its own inside a call: the host names the box once
    // and goes on with busy lines until the box is closed and the call returns. (That the host
    // brings it to the front cannot be seen here: under Wine's null display driver a new box is
    // in front anyway.)
    void controlWindowIsReported() {
        Session s = session({{QStringLiteral("VELKAR_DOCK_BUSY_MS"), QStringLiteral("300")},
                             {QStringLiteral("VELKAR_FAKE_BOX_MS"), QStringLiteral("1200")}});
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        QCOMPARE(s.ask("2 put 1 1 i2:3"), QByteArray("2 ok"));
        const QByteArray folder = encode(windowsPath(data_) + u'\\');
        QList<QByteArray> before;
        QCOMPARE(s.ask("3 call 1 10 i4:1 ref-str:" + folder + " str:&&&&&&", &before),
                 "3 ok i2:1 1=str:" + folder);
        QList<QByteArray> windows, busy;
        for (const QByteArray& line : before)
            (line.startsWith("window ") ? windows : busy) << line;
        QCOMPARE(windows, QList<QByteArray>{"window 3 OPL-feil%20%C3%A6%C3%B8%C3%A5"});
        QVERIFY2(busy.size() >= 2, before.join('\n').constData());
        for (const QByteArray& b : busy)
            QVERIFY2(b.startsWith("busy 3 "), b.constData());
        QVERIFY(recordLines().contains("NetoCtl message box answered 1")); // IDOK
        // The next call opens no window and gets no window line.
        QCOMPARE(s.ask("4 call 1 100", &before), QByteArray("4 ok i4:0"));
    }

    // Nothing a control does breaks the lines: it prints to standard output in every call
    // (through the C runtime without a line end, and through the handle), and fires events of
    // 72 KB from a thread of its own while the watchdog writes busy lines every 10 ms. Every line
    // arrives whole, and the printed text comes out on standard error, in order.
    void controlsCannotBreakTheLines() {
        Session s = session({{QStringLiteral("VELKAR_FAKE_PRINT"), QStringLiteral("1")},
                             {QStringLiteral("VELKAR_FAKE_THREAD_EVENTS"), QStringLiteral("50")},
                             {QStringLiteral("VELKAR_FAKE_BLOCK_MS"), QStringLiteral("500")},
                             {QStringLiteral("VELKAR_DOCK_BUSY_MS"), QStringLiteral("10")}},
                            QProcess::SeparateChannels);
        QCOMPARE(s.hello, QByteArray("hello velkar-dock 2 x64"));
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        QCOMPARE(s.ask("2 put 1 1 i2:3"), QByteArray("2 ok"));
        const QByteArray folder = encode(windowsPath(data_) + u'\\');
        s.send("3 call 1 10 i4:1 ref-str:" + folder + " str:&&&&&&");
        const QByteArray longText = "str:" + QByteArray("%C3%A6").repeated(12000);
        const QRegularExpression busy(QStringLiteral("^busy 3 [0-9]+$"));
        const QRegularExpression progress(
            QStringLiteral("^ev 1 1 TransferProgress i4:[1-4] i2:(25|50|75|100) i4:4096$"));
        int threadEvents = 0, busyLines = 0, progressLines = 0;
        bool answered = false, ended = false;
        while (!answered || !ended || threadEvents < 50) {
            const QByteArray line = s.next();
            if (line == "3 ok i2:1 1=str:" + folder) {
                QVERIFY(!answered);
                answered = true;
            } else if (busy.match(QString::fromLatin1(line)).hasMatch()) {
                QVERIFY2(!answered, "a busy line after the answer");
                ++busyLines;
            } else if (line == "ev 1 2 TransferStatus i2:1010 " + longText +
                                   " i4:" + QByteArray::number(threadEvents + 1) + " i4:50") {
                ++threadEvents;
            } else if (progress.match(QString::fromLatin1(line)).hasMatch()) {
                ++progressLines;
            } else if (line ==
                       "ev 1 2 TransferStatus i2:1000 str:Mottak%20fullf%C3%B8rt i4:7 i4:8") {
                ended = true;
            } else {
                QFAIL(("not a whole line: " + line.left(120) + "... (" +
                       QByteArray::number(line.size()) + " bytes)")
                          .constData());
            }
        }
        QCOMPARE(progressLines, 4);
        QVERIFY(busyLines > 0);
        s.process.closeWriteChannel();
        QVERIFY(s.process.waitForFinished(20000));
        QCOMPARE(s.process.readAllStandardOutput(), QByteArray());
        const QByteArray errors = s.process.readAllStandardError();
        for (const QByteArray& call : {QByteArray("put 1"), QByteArray("call 10")}) {
            const QByteArray printed = "NetoCtl prints in " + call;
            QVERIFY2(errors.contains(printed + '\n' + printed + " (WriteFile)\n"),
                     errors.constData());
        }
    }

    // An event fired inside a call is written before that call's answer.
    void eventInsideCallComesFirst() {
        Session s = session();
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        QList<QByteArray> before;
        QCOMPARE(s.ask("2 call 1 102", &before), QByteArray("2 ok i2:1"));
        QCOMPARE(before, QList<QByteArray>{"ev 1 1 TransferProgress i4:5 i2:6 i4:7"});
    }

    // Failures come back as error lines with the HRESULT; the host goes on.
    void failuresAreAnswered() {
        Session s = session();
        struct Case {
            QByteArray request, answer;
        };
        const QList<Case> cases = {
            {"1 create Ukjent.Kontroll", "1 error 80040154 "},
            {"2 put 9 1 i2:3", "2 error 80070006 no%20control%20with%20that%20handle"},
            {"3 create NETOLibCtl.NetoCtl", "3 ok 1"},
            {"4 call 1 55", "4 error 80020003 "},
            {"5 put 1 1 i4:3", "5 error 80020005 "},
            {"6 call 1 10 i4:1 str:x str:&&&&&&", "6 error 80020005 "},
            {"7 call 1 10 i4:1", "7 error 8002000E "},
            {"8 call 1 103", "8 error 80004005 Pennen%20svarer%20ikke%20(%C3%A6%C3%B8%C3%A5)"},
            {"9 release 1", "9 ok"},
            {"10 call 1 100", "10 error 80070006 no%20control%20with%20that%20handle"},
        };
        for (const Case& c : cases)
            QVERIFY2(s.ask(c.request).startsWith(c.answer), c.request.constData());
        QCOMPARE(recordedCalls(),
                 (QList<QByteArray>{"NetoCtl call ? 55 -> error 80020003",
                                    "NetoCtl put Port 1 VT_I4:3 -> error 80020005",
                                    "NetoCtl call ReceiveFiles 10 VT_I4:1 VT_BSTR:x "
                                    "VT_BSTR:&&&&&& -> error 80020005",
                                    "NetoCtl call ReceiveFiles 10 VT_I4:1 -> error 8002000E",
                                    "NetoCtl call Fail 103 -> error 80020009"}));
        // The program learns which argument was wrong, counted as it wrote them.
        QVERIFY(s.ask("11 create NETOLibCtl.NetoCtl").startsWith("11 ok "));
        QVERIFY(s.ask("12 call 2 10 i4:1 str:x str:&&&&&&").endsWith("(argument%201)"));
    }

    // A registered control that cannot start: the answer says why, with the registered file and
    // what is wrong with it, as the host found out by loading the file itself.
    void whyAControlCannotStart() {
        const QString dock = QFileInfo(QStringLiteral(VELKAR_FAKE_CONTROLS)).absolutePath();
        const QByteArray folder = encode(windowsPath(dock));
        struct Case {
            QByteArray progId, hresult, says, details;
        };
        QList<Case> cases = {
            {"VelkarFake.Gone", "80070002", "does%20not%20exist",
             "server=str:" + folder + "\\velkar-fake-gone.dll"},
            {"VelkarFake.Needy", "8007007E", "needs%20velkar-stub-a.dll",
             "server=str:" + folder +
                 "\\needy\\velkar-fake-needy.dll missing=str:velkar-stub-a.dll"},
            // velkar-stub-a.dll is there, but its own import is not.
            {"VelkarFake.NeedyNested", "8007007E", "needs%20velkar-stub-b.dll",
             "server=str:" + folder +
                 "\\needy-nested\\velkar-fake-needy.dll missing=str:velkar-stub-b.dll"},
            // The file loads but does not serve the class: the creation's own reason.
            {"VelkarFake.Unserved", "80040111", "",
             "server=str:" + folder + "\\velkar-fake-controls.dll"},
        };
#ifdef VELKAR_FAKE_CONTROLS_X86
        const QByteArray x86 = encode(windowsPath(QStringLiteral(VELKAR_FAKE_CONTROLS_X86)));
        cases += {
            {"VelkarFake.OtherArch", "800700C1", "is%20for%20x86",
             "server=str:" + x86 + " machine=str:x86"},
            // Registered by a 32-bit installer: in the 32-bit registry view only.
            {"VelkarFake.OtherView", "800700C1", "is%20for%20x86",
             "server=str:" + x86 + " machine=str:x86"},
        };
#endif
        Session s = session();
        int id = 1;
        for (const Case& c : cases) {
            const QByteArray answer = s.ask(QByteArray::number(id) + " create " + c.progId);
            const QList<QByteArray> fields = answer.split(' ');
            QVERIFY2(fields.size() >= 4 && fields[1] == "error", answer.constData());
            QCOMPARE(fields[2], c.hresult);
            QVERIFY2(fields[3].contains(c.says), answer.constData());
            QCOMPARE(fields.mid(4).join(' '), c.details);
            ++id;
        }
        // The host goes on.
        QCOMPARE(s.ask("99 create NETOLibCtl.NetoCtl"), QByteArray("99 ok 1"));
    }

    // What the self-check asks before it creates a control: where the class is registered, its
    // file and what the file lacks, and its licence; nothing is created.
    void describeSaysWhatCreateWouldMeet_data() {
        QTest::addColumn<QByteArray>("progId");
        QTest::addColumn<bool>("machineLicence");
        QTest::addColumn<QByteArray>("answer"); // after "<id> "
        const QString dock = QFileInfo(QStringLiteral(VELKAR_FAKE_CONTROLS)).absolutePath();
        const QByteArray folder = "view=str:64 server=str:" + encode(windowsPath(dock));
        const QByteArray controls = folder + "\\velkar-fake-controls.dll machine=str:x64";
        QTest::newRow("a plain control") << QByteArray("NETOLibCtl.NetoCtl") << false
                                         << QByteArray("ok " + controls + " licensed=bool:0");
        QTest::newRow("licensed, no licence on the PC")
            << QByteArray("VelkarFake.Licensed") << false
            << QByteArray("ok " + controls + " licensed=bool:1 machinelicence=bool:0");
        QTest::newRow("licensed, the licence on the PC")
            << QByteArray("VelkarFake.Licensed") << true
            << QByteArray("ok " + controls + " licensed=bool:1 machinelicence=bool:1");
        QTest::newRow("its file gone")
            << QByteArray("VelkarFake.Gone") << false
            << QByteArray("ok " + folder + "\\velkar-fake-gone.dll found=bool:0");
        QTest::newRow("a DLL of its file missing")
            << QByteArray("VelkarFake.Needy") << false
            << QByteArray(
                   "ok " + folder +
                   "\\needy\\velkar-fake-needy.dll machine=str:x64 missing=str:velkar-stub-a.dll");
        QTest::newRow("not registered") << QByteArray("Ukjent.Kontroll") << false
                                        << QByteArray("error 80040154 Class%20not%20registered");
#ifdef VELKAR_FAKE_CONTROLS_X86
        const QByteArray x86 = encode(windowsPath(QStringLiteral(VELKAR_FAKE_CONTROLS_X86)));
        QTest::newRow("registered by a 32-bit installer")
            << QByteArray("VelkarFake.OtherView") << false
            << QByteArray("ok view=str:32 server=str:" + x86 + " machine=str:x86");
#endif
    }

    void describeSaysWhatCreateWouldMeet() {
        QFETCH(QByteArray, progId);
        QFETCH(bool, machineLicence);
        QFETCH(QByteArray, answer);
        Switches switches;
        if (machineLicence)
            switches << qMakePair(QStringLiteral("VELKAR_FAKE_MACHINE_LICENCE"),
                                  QStringLiteral("1"));
        Session s = session(switches, QProcess::SeparateChannels);
        QCOMPARE(s.ask("1 describe " + progId), "1 " + answer);
        for (const QByteArray& line : recordLines())
            QVERIFY2(!line.contains(" create") && !line.startsWith("Licensed created"),
                     line.constData());
        s.process.closeWriteChannel();
        QVERIFY(s.process.waitForFinished(20000));
        QVERIFY(!s.process.readAllStandardError().contains("Velkar test licence"));
    }

    // A licensed control: created with the PC's licence where it is installed, else with the
    // key of the request; without either the answer says the control is licensed. The key
    // never shows in what the host writes.
    void licensedControl_data() {
        QTest::addColumn<bool>("machineLicence");
        QTest::addColumn<QByteArray>("key");
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QList<QByteArray>>("recorded");
        const QByteArray right =
            " str:" + encode(QStringLiteral("Velkar test licence \u00E6\u00F8\u00E5 1234"));
        const QByteArray wrong = " str:" + encode(QStringLiteral("Velkar test licence 1234"));
        const QByteArray refused = "Licensed refused a plain creation";
        const QByteArray created = "Licensed created with the right key";
        QTest::newRow("no licence, no key")
            << false << QByteArray() << QByteArray("error 80040112 licensed=bool:1")
            << QList<QByteArray>{refused, "Licensed has no key on this PC"};
        QTest::newRow("the key of the request")
            << false << right << QByteArray("ok 1")
            << QList<QByteArray>{refused, "Licensed has no key on this PC", created};
        QTest::newRow("a wrong key")
            << false << wrong << QByteArray("error 80040112 licensed=bool:1")
            << QList<QByteArray>{refused, "Licensed has no key on this PC",
                                 "Licensed refused a wrong key"};
        QTest::newRow("the licence on the PC")
            << true << QByteArray() << QByteArray("ok 1")
            << QList<QByteArray>{refused, "Licensed gave its key", created};
        QTest::newRow("the licence on the PC before a wrong key")
            << true << wrong << QByteArray("ok 1")
            << QList<QByteArray>{refused, "Licensed gave its key", created};
    }

    void licensedControl() {
        QFETCH(bool, machineLicence);
        QFETCH(QByteArray, key);
        QFETCH(QByteArray, answer);
        QFETCH(QList<QByteArray>, recorded);
        Switches switches;
        if (machineLicence)
            switches << qMakePair(QStringLiteral("VELKAR_FAKE_MACHINE_LICENCE"),
                                  QStringLiteral("1"));
        Session s = session(switches, QProcess::SeparateChannels);
        QList<QByteArray> lines{s.ask("1 create VelkarFake.Licensed" + key)};
        const QList<QByteArray> fields = lines[0].split(' ');
        // The answer without its text for people.
        const QByteArray got = fields.size() > 4
                                   ? fields.mid(1, 2).join(' ') + ' ' + fields.mid(4).join(' ')
                                   : fields.mid(1).join(' ');
        QCOMPARE(got, answer);
        if (answer.startsWith("ok"))
            QCOMPARE(s.ask("2 call 1 100", &lines), QByteArray("2 ok i4:0")); // a working control
        QList<QByteArray> licensing;
        for (const QByteArray& line : recordLines())
            if (line.startsWith("Licensed "))
                licensing << line;
        QCOMPARE(licensing, recorded);
        s.process.closeWriteChannel();
        QVERIFY(s.process.waitForFinished(20000));
        const QByteArray written =
            lines.join('\n') + s.process.readAllStandardOutput() + s.process.readAllStandardError();
        for (const QByteArray& secret :
             {QByteArray("test licence"), QByteArray("test%20licence"), QByteArray("1234")})
            QVERIFY2(!written.contains(secret), written.constData());
    }

    // A control that asks its site for the form's extender when it gets the site: the host's
    // control site answers every member, and the extender names the control as the form does
    // ("NetoCtl1"), invisible, with the container as its parent. A control that does not like
    // the name refuses its site, and its creation fails.
    void controlSiteAndExtender() {
        const QByteArray members =
            " control site OnControlInfoChanged=00000000 LockInPlaceActive=00000000 "
            "OnFocus=00000000 TranslateAccelerator=00000001 ShowPropertyFrame=80004001 "
            "TransformCoords=00000000 2540,5080->96,192 48,96->1270,2540";
        const auto extenderLines = [this] {
            QList<QByteArray> lines;
            for (const QByteArray& line : recordLines())
                if (line.contains(" extender ") || line.contains(" control site "))
                    lines << line;
            return lines;
        };
        {
            Session s =
                session({{QStringLiteral("VELKAR_FAKE_WANTS_EXTENDER"), QStringLiteral("1")}});
            QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
            QCOMPARE(s.ask("2 create LoadDllLib_1_1Ctl.LoadDll"), QByteArray("2 ok 2"));
            // The version of a ProgID is no part of the form's name.
            QCOMPARE(s.ask("3 create NETOLibCtl.NetoCtl.1"), QByteArray("3 ok 3"));
            const QByteArray rest = " Visible=VT_BOOL:false Parent=VT_DISPATCH";
            QCOMPARE(extenderLines(),
                     (QList<QByteArray>{
                         "NetoCtl" + members, "NetoCtl extender Name=VT_BSTR:NetoCtl1" + rest,
                         "LoadDll" + members, "LoadDll extender Name=VT_BSTR:LoadDll1" + rest,
                         "NetoCtl" + members, "NetoCtl extender Name=VT_BSTR:NetoCtl1" + rest}));
        }
        Session s =
            session({{QStringLiteral("VELKAR_FAKE_WANTS_EXTENDER"), QStringLiteral("1")},
                     {QStringLiteral("VELKAR_FAKE_EXTENDER_NAME"), QStringLiteral("Feil1")}});
        QVERIFY(s.ask("1 create NETOLibCtl.NetoCtl")
                    .startsWith("1 error 80004005 the%20control%20refused%20its%20site"));
        const QList<QByteArray> record = recordLines();
        QVERIFY(record.contains("NetoCtl extender refused: Name=VT_BSTR:NetoCtl1 "
                                "Visible=VT_BOOL:false Parent=VT_DISPATCH"));
        QCOMPARE(record.last(), QByteArray("NetoCtl destroyed"));
        QCOMPARE(s.ask("2 release 1"),
                 QByteArray("2 error 80070006 no%20control%20with%20that%20handle"));
    }

    // Lines that are no valid request get one error line each, and the host lives on.
    void malformedLinesAreAnswered() {
        Session s = session();
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        const QList<QPair<QByteArray, QByteArray>> cases = {
            {"", "- error 80070057 "},
            {"hei", "- error 80070057 "},
            {"0 create X", "- error 80070057 "},
            {"-1 create X", "- error 80070057 "},
            {"01 create X", "- error 80070057 "},
            {"2147483648 create X", "- error 80070057 "},
            {"x1 put 1 1 i2:3", "- error 80070057 "},
            {" 5 create X", "- error 80070057 "},
            {"5  create X", "5 error 80070057 "},
            {"5 create X ", "5 error 80070057 "},
            {"5", "5 error 80070057 "},
            {"5 create", "5 error 80070057 "},
            {"5 create A B", "5 error 80070057 "},
            {"5 create A str:k B", "5 error 80070057 "},
            {"5 create NETOLibCtl.NetoCtl i2:3", "5 error 80070057 "},
            {"5 create NETOLibCtl.NetoCtl ref-str:k", "5 error 80070057 "},
            {"5 create NETOLibCtl.NetoCtl str:%ZZ", "5 error 80070057 "},
            {"5 create \xC3\xA6", "5 error 80070057 "},
            {QByteArray("5 create NETOLibCtl.NetoCtl\0x", 29), "5 error 80070057 "},
            {"5 frobnicate 1", "5 error 80070057 "},
            {"5 put 1", "5 error 80070057 "},
            {"5 put x 1 i2:1", "5 error 80070057 "},
            {"5 put 1 y i2:1", "5 error 80070057 "},
            {"5 put 1 1 i2:40000", "5 error 80070057 "},
            {"5 put 1 1 i2:", "5 error 80070057 "},
            {"5 put 1 1 i2:+3", "5 error 80070057 "},
            {"5 put 1 1 i4:2147483648", "5 error 80070057 "},
            {"5 put 1 1 i2:3 i2:4", "5 error 80070057 "},
            {"5 put 1 1 q:1", "5 error 80070057 "},
            {"5 put 1 1 bool:1", "5 error 80070057 "},
            {"5 call 1 100 str:%4", "5 error 80070057 "},
            {"5 call 1 100 str:%4g", "5 error 80070057 "},
            {"5 call 1 100 str:%C3", "5 error 80070057 "},
            {"5 call 1 100 str:a,b", "5 error 80070057 "},
            {"5 call 1 100 str:\xC3\xA6", "5 error 80070057 "},
            {"5 call 1 100 strs:a,%ZZ", "5 error 80070057 "},
            {"5 release", "5 error 80070057 "},
            {QByteArray(70000, '7'), "- error 80070057 line%20too%20long"},
            {"6 create " + QByteArray(70000, 'A'), "6 error 80070057 line%20too%20long"},
        };
        for (const auto& [line, answer] : cases) {
            s.send(line);
            const QByteArray got = s.next();
            QVERIFY2(got.startsWith(answer), (line.left(40) + " -> " + got).constData());
        }
        // A CR before the LF is no part of the line, and the host still works.
        s.send("7 create NETOLibCtl.NetoCtl\r");
        QCOMPARE(s.next(), QByteArray("7 ok 2"));
        QCOMPARE(s.ask("8 put 1 1 i2:3"), QByteArray("8 ok"));
        QCOMPARE(recordedCalls(), QList<QByteArray>{"NetoCtl put Port 1 VT_I2:3 -> ok"});
    }

    // When its input closes the host answers a cut-off last line, releases every control and
    // ends with 0.
    void endsWhenInputCloses() {
        Session s = session();
        QCOMPARE(s.ask("1 create NETOLibCtl.NetoCtl"), QByteArray("1 ok 1"));
        QCOMPARE(s.ask("2 create LoadDllLib_1_1Ctl.LoadDll"), QByteArray("2 ok 2"));
        s.process.write("3 call 1 100");
        s.process.closeWriteChannel();
        QCOMPARE(s.next(), QByteArray("3 error 80070057 line%20not%20ended"));
        QVERIFY(s.process.waitForFinished(20000));
        QCOMPARE(s.process.exitStatus(), QProcess::NormalExit);
        QCOMPARE(s.process.exitCode(), 0);
        QCOMPARE(recordedCalls(), QList<QByteArray>());
        // What each control was told after its events were advised, in order.
        const QList<QByteArray> all = recordLines();
        const auto ending = [&all](const QByteArray& name) {
            QList<QByteArray> told;
            bool advised = false;
            for (const QByteArray& line : all) {
                if (!line.startsWith(name + ' '))
                    continue;
                const QByteArray what = line.mid(name.size() + 1);
                if (advised)
                    told << what;
                advised = advised || what == "Advise";
            }
            return told;
        };
        QCOMPARE(ending("NetoCtl"), (QList<QByteArray>{"Unadvise", "InPlaceDeactivate", "Close",
                                                       "SetClientSite null", "destroyed"}));
        QCOMPARE(ending("LoadDll"),
                 (QList<QByteArray>{"Unadvise", "Close", "SetClientSite null", "destroyed"}));
    }
};

VELKAR_TEST_MAIN(TestDockHost)
#include "test_dock_host.moc"
