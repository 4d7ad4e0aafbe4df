// The result reader on a large received file, in a fresh process per size:
//
//     bench_result_reader <lines> [repetitions]
//
// - time: the whole reading as a fetch runs it (the received file is flushed and read back
//   whole, then Visdata classifies and logs the lines, fills the list and the panel; then the
//   window handles its pending events and the list is painted, so the user sees the result)
//   divided by a plain copy of the same file appended to a log file;
// - the first reading in the process, which alone meets memory never touched before, divided
//   by the first copy;
// - memory: growth of the resident high-water mark over the first reading, divided by the
//   file's size;
// - scrolling: to the end of the list and back, each with a forced paint, divided by the same
//   on a list of 100 lines.
#include "bench/BenchSupport.h"
#include "collect/CollectionLog.h"
#include "collect/ResultReader.h"
#include "common/StableStorage.h"
#include "core/SettingsStore.h"
#include "devices/PenLink.h"
#include "shell/Startup.h"
#include "tests/support/Fakes.h"

#include <QApplication>
#include <QDir>
#include <QListView>
#include <QTemporaryDir>

#include <memory>

using namespace velkar;
using namespace velkar::bench;

namespace {

const QString kDataFileName = PenLink::kDataFileName;

// A pen file of `lines` lines of 40 bytes with their CR LF: an ID line, then scans of the
// battery, date, time and a code; every 50th scan is of the dock's test label, which the reader
// leaves out. Written in pieces, so making it does not raise this process's memory.
qint64 writePenFile(const QString& path, qint64 lines) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write %s", qPrintable(path));
    QByteArray piece;
    piece.append("0042iLBB V02.37 25.10.2017 13:55:58    \r\n");
    for (qint64 i = 1; i < lines; ++i) {
        const QByteArray code =
            i % 50 == 0 ? PenLink::kTestLabelCode.toLatin1() : QByteArray::number(100000000000 + i);
        piece.append("3.95 25.10.2017 13:55:58 K" + code + "\r\n");
        if (piece.size() > (1 << 20)) {
            file.write(piece);
            piece.clear();
        }
    }
    file.write(piece);
    return file.size();
}

// The baseline: the same bytes copied onto the end of a log file.
void appendCopy(const QString& from, const QString& to) {
    QFile in(from);
    QFile out(to);
    if (!in.open(QIODevice::ReadOnly) || !out.open(QIODevice::WriteOnly | QIODevice::Append))
        qFatal("cannot copy %s", qPrintable(from));
    QByteArray chunk(64 * 1024, Qt::Uninitialized);
    for (qint64 got; (got = in.read(chunk.data(), chunk.size())) > 0;)
        out.write(chunk.constData(), got);
}

// A shown window whose data folder holds the pen file.
struct ReaderWindow {
    ReaderWindow()
        : pump(clock), settings(root.filePath(QStringLiteral("config"))),
          services{clock,
                   pump,
                   dialogs,
                   settings,
                   link,
                   loader,
                   root.filePath(QStringLiteral("program"))} {
        QDir().mkpath(dataFolder());
        window = std::make_unique<frmDataInn>(services);
        Form_Load(*window);
        fetch.DataMappe = dataFolder() + u'/';
        QApplication::processEvents();
    }
    QString dataFolder() const { return root.filePath(QStringLiteral("data")); }
    QString data(const QString& name) const { return dataFolder() + u'/' + name; }

    // Reads the file as a fetch does; then the window lays the list out and paints it.
    void read() {
        const ReadBack back = StableStorage::system().flushAndReadBack(data(kDataFileName));
        if (!back.error.isEmpty())
            qFatal("cannot read back %s", qPrintable(back.error));
        Visdata(window->services(), *window, fetch, back.bytes);
    }
    void show() {
        QApplication::processEvents();
        window->List1->grab();
    }
    void readAndShow() {
        read();
        show();
    }
    void scrollDownAndUp() {
        window->List1->scrollToBottom();
        window->List1->grab();
        window->List1->scrollToTop();
        window->List1->grab();
    }

    QTemporaryDir root;
    RealClock clock;
    QtEventPump pump;
    test::ScriptedDialogs dialogs;
    IniSettingsStore settings;
    test::RecordingPenLink link;
    test::RecordingPenLoader loader;
    Services services;
    std::unique_ptr<frmDataInn> window;
    FetchState fetch;
};

double scrollSeconds(ReaderWindow& w, int repetitions) {
    std::vector<double> times;
    for (int i = 0; i < repetitions; ++i)
        times.push_back(secondsOf([&] { w.scrollDownAndUp(); }));
    return median(times);
}

} // namespace

int main(int argc, char** argv) {
    isolateEnvironment();
    QApplication app(argc, argv);
    const qint64 lines = argc > 1 ? QByteArray(argv[1]).toLongLong() : 100000;
    const int repetitions = argc > 2 ? QByteArray(argv[2]).toInt() : 5;
    const QString label = QStringLiteral("%1 lines").arg(lines);

    ReaderWindow w;
    const qint64 fileBytes = writePenFile(w.data(kDataFileName), lines);

    // The first copy and the first reading in this fresh process, which alone pays for memory
    // never touched before; and the memory that reading adds.
    const double firstCopy =
        secondsOf([&] { appendCopy(w.data(kDataFileName), w.data(QStringLiteral("copy.log"))); });
    const qint64 before = statusBytes("VmHWM");
    const double firstRead = secondsOf([&] { w.read(); });
    const double firstShow = secondsOf([&] { w.show(); });
    const qint64 growth = statusBytes("VmHWM") - before;
    if (w.window->List1Items->count() != lines - (lines - 1) / 50) // the ID line counts
        qFatal("the list holds %d lines", w.window->List1Items->count());

    // Time: readings and copies in turns; the logs are removed between rounds.
    std::vector<double> reads;
    std::vector<double> shows;
    std::vector<double> copies;
    for (int i = 0; i < repetitions; ++i) {
        QFile::remove(w.data(QStringLiteral("copy.log")));
        copies.push_back(secondsOf(
            [&] { appendCopy(w.data(kDataFileName), w.data(QStringLiteral("copy.log"))); }));
        QFile::remove(w.data(kLogFileName));
        reads.push_back(secondsOf([&] { w.read(); }));
        shows.push_back(secondsOf([&] { w.show(); }));
    }
    const double copy = median(copies);
    reportFigure(QStringLiteral("result reader %1: reading / copy").arg(label),
                 median(reads) / copy, lines >= 1000000 ? 3 : 0,
                 QStringLiteral("Visdata %1, copy %2, file %3")
                     .arg(ms(median(reads)), ms(copy), mib(fileBytes)));
    reportFigure(QStringLiteral("result reader %1: first reading in a fresh process / first copy")
                     .arg(label),
                 firstRead / firstCopy, 0,
                 QStringLiteral("Visdata %1 (then laid out and painted %2), copy %3")
                     .arg(ms(firstRead), ms(firstShow), ms(firstCopy)));
    reportFigure(
        QStringLiteral("result reader %1: list laid out and painted / copy").arg(label),
        median(shows) / copy, 0,
        QStringLiteral("QListView layout and paint after the reading %1").arg(ms(median(shows))));
    reportFigure(QStringLiteral("result reader %1: memory growth / file size").arg(label),
                 static_cast<double>(growth) / static_cast<double>(fileBytes), 3,
                 QStringLiteral("VmHWM +%1 for a file of %2, peak %3")
                     .arg(mib(growth), mib(fileBytes), mib(statusBytes("VmHWM"))));

    // Scrolling: this list against one of 100 lines in the same window.
    const double scrollLarge = scrollSeconds(w, 20);
    QFile::remove(w.data(kLogFileName));
    writePenFile(w.data(kDataFileName), 100);
    w.readAndShow();
    const double scrollSmall = scrollSeconds(w, 20);
    reportFigure(QStringLiteral("result reader %1: scroll to end and back / 100 lines").arg(label),
                 scrollSmall > 0 ? scrollLarge / scrollSmall : 0, 0,
                 QStringLiteral("%1 against %2; uniform item sizes: %3")
                     .arg(ms(scrollLarge), ms(scrollSmall),
                          w.window->List1->uniformItemSizes() ? QStringLiteral("ja")
                                                              : QStringLiteral("NEI")));
    return 0;
}
