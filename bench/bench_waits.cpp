// What the program's waits cost the processor: a real-time fetch and a real-time program
// transfer against the virtual pen, offscreen, with scripted dialogs. Each is run once with the
// program's own event pump and once with a pump that spins on processEvents(), the baseline of
// a wait that burns a core. The figure is the process's CPU time divided by the wall time.
//
// The same fetch and transfer also run with the program's pump through a view that is no window
// (bench/QuietView.h), and the built program runs `velkar hent` as a process of its own on a pen
// with the same data: its CPU time over its wall time is compared with the window's fetch.
//
//     bench_waits [pen speed-up, default 4]
//
// The speed-up only shortens the virtual pen's own pacing; the program's 5 s, 1 s and 10 s
// limits and its pauses run in real time.
#include "bench/BenchSupport.h"
#include "bench/QuietView.h"
#include "collect/DataFetch.h"
#include "core/SettingsStore.h"
#include "devices/virtual/PenStore.h"
#include "devices/virtual/SRecord.h"
#include "devices/virtual/VirtualDock.h"
#include "maintain/PenType.h"
#include "maintain/Transfer.h"
#include "shell/Handlers.h"
#include "shell/Startup.h"
#include "tests/support/Fakes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcessEnvironment>
#include <QTemporaryDir>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velkar;
using namespace velkar::bench;

namespace {

// velkar hent may spend at most this much more CPU per wall second than the window's fetch: the
// waits are the same, and the process also pays its own start and end.
constexpr double kCommandLineBound = 1.5;

// The baseline only: a wait that spins on processEvents() for as long as it waits. Never
// used by the program itself.
class SpinningEventPump final : public EventPump {
public:
    void processPending() override { QCoreApplication::processEvents(); }
    void waitPass(double /*deadline*/) override { QCoreApplication::processEvents(); }
    void pause(double seconds) override {
        if (seconds > 0)
            QThread::usleep(static_cast<unsigned long>(seconds * 1e6));
    }
};

// Counts the passes of the pump it hands on to: a wait that costs nothing makes few of them.
class CountingEventPump final : public EventPump {
public:
    explicit CountingEventPump(EventPump& pump) : pump_(pump) {}
    void processPending() override {
        ++passes;
        pump_.processPending();
    }
    void waitPass(double deadline) override {
        ++passes;
        pump_.waitPass(deadline);
    }
    void pause(double seconds) override { pump_.pause(seconds); }
    qint64 passes = 0;

private:
    EventPump& pump_;
};

// The virtual pen on real time in folders of its own (its state, the settings, the data, the
// working folder and the program folder), and the services that reach it. The procedures count
// their deadlines on the clock of the services and the pump waits for them on its own: both
// must be one clock, or every wait of a later run would find its deadline long past and spin.
struct RealTimePen {
    RealTimePen(Clock& clockOfThePump, EventPump& pumpToUse, double speedUp)
        : clock(clockOfThePump), pump(pumpToUse), settings(root.filePath(QStringLiteral("config"))),
          dock(scheduler, clock, root.filePath(QStringLiteral("pen")), speedUp),
          services{clock,
                   pump,
                   dialogs,
                   settings,
                   dock.link,
                   dock.loader,
                   root.filePath(QStringLiteral("program"))} {
        for (const char* sub : {"data", "work", "program"})
            QDir().mkpath(root.filePath(QString::fromLatin1(sub)));
        QDir::setCurrent(root.filePath(QStringLiteral("work")));
    }
    ~RealTimePen() { QDir::setCurrent(QDir::tempPath()); }

    QString port() { return QString::number(dock.pen.reload().port); }
    QString dataFolder() const { return root.filePath(QStringLiteral("data")); }

    QTemporaryDir root;
    Clock& clock;
    QtScheduler scheduler;
    CountingEventPump pump;
    test::ScriptedDialogs dialogs;
    IniSettingsStore settings;
    VirtualDock dock;
    Services services;
};

// A shown window with the virtual pen in its dock.
struct RealTimeWindow {
    RealTimeWindow(Clock& clock, EventPump& pump, double speedUp) : rig(clock, pump, speedUp) {
        window = std::make_unique<frmDataInn>(rig.services);
        fetchState = &connectDataFetch(*window);
        loaderState = &connectMaintenance(*window);
        Form_Load(*window);
        const QString port = rig.port();
        window->Label12->setText(rig.dataFolder());
        window->setOplTag(port);
        window->Label7->setText(port);
    }

    void fetch() {
        OPL_Click(rig.services, *window, *fetchState, {window->oplTag(), window->Label12->text()});
    }
    qint64 linesShown() const { return window->List1Items->count(); }
    void programTransfer() {
        Command1_Click(rig.services, *window, *loaderState, window->Label7->text());
    }

    RealTimePen rig;
    std::unique_ptr<frmDataInn> window;
    FetchState* fetchState = nullptr;   // owned by the window
    LoaderState* loaderState = nullptr; // owned by the window
};

// The same pen and procedures with a view that is no window: what the waits cost without
// anything to show.
struct RealTimeHeadless {
    RealTimeHeadless(Clock& clock, EventPump& pump, double speedUp) : rig(clock, pump, speedUp) {
        followPenLink(rig.services, fetchState);
        followPenLoader(rig.services, view, loaderState);
    }

    void fetch() {
        emptied = OPL_Click(rig.services, view, fetchState, {rig.port(), rig.dataFolder()}).kind ==
                  FetchOutcome::Kind::Emptied;
    }
    qint64 linesShown() const { return emptied ? view.lines : 0; }
    void programTransfer() { Command1_Click(rig.services, view, loaderState, rig.port()); }

    RealTimePen rig;
    QuietView view;
    // Declared after the pen, so their connections to its events end first.
    FetchState fetchState;
    LoaderState loaderState;
    bool emptied = false;
};

struct Cost {
    double cpu = 0;
    double wall = 0;
    bool ok = false;
    qint64 passes = 0;
    double ratio() const { return wall > 0 ? cpu / wall : 0; }
};

template <typename Operation> Cost measure(Operation&& operation) {
    QElapsedTimer wall;
    const double cpuBefore = processCpuSeconds();
    wall.start();
    operation();
    Cost cost;
    cost.wall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    cost.cpu = processCpuSeconds() - cpuBefore;
    return cost;
}

// The pen's data for every fetch of this benchmark: a first run's sample pen and 400 scans.
void addFetchData(PenState& state, const QDateTime& penNow) {
    addScans(state, 400, penNow);
}

template <typename Rig> Cost fetch(Clock& clock, EventPump& pump, double speedUp) {
    Rig r(clock, pump, speedUp);
    r.rig.dock.pen.update([&](PenState& state) { addFetchData(state, r.rig.dock.pen.penNow()); });
    Cost cost = measure([&] { r.fetch(); });
    cost.ok =
        !r.rig.dialogs.shown.isEmpty() &&
        r.rig.dialogs.shown.last().text.startsWith(QStringLiteral("Data fra penn er hentet.")) &&
        r.linesShown() > 400;
    cost.passes = r.rig.pump.passes;
    return cost;
}

template <typename Rig> Cost programTransfer(Clock& clock, EventPump& pump, double speedUp) {
    Rig r(clock, pump, speedUp);
    writeSampleImages(r.rig.services.executableFolder);
    r.rig.dialogs.inputAnswers.enqueue(QStringLiteral("0042"));
    Cost cost = measure([&] { r.programTransfer(); });
    cost.ok = r.rig.dock.pen.reload().id == QStringLiteral("0042");
    cost.passes = r.rig.pump.passes;
    return cost;
}

void report(const QString& name, const Cost& real, const Cost& spinning) {
    const QString detail =
        QStringLiteral("cpu %1 / wall %2 in %7 pump passes; baseline spinning pump: cpu %3 / "
                       "wall %4 = %5 in %8 passes%6")
            .arg(ms(real.cpu), ms(real.wall), ms(spinning.cpu), ms(spinning.wall))
            .arg(spinning.ratio(), 0, 'f', 3)
            .arg(real.ok && spinning.ok ? QString() : QStringLiteral(" (RUN FAILED)"))
            .arg(real.passes)
            .arg(spinning.passes);
    reportFigure(name, real.ok ? real.ratio() : 99, 0.02, detail);
}

// The same operation through a view that is no window, beside the window's figure.
void reportHeadless(const QString& name, const Cost& headless, const Cost& window) {
    const QString detail =
        QStringLiteral("cpu %1 / wall %2 in %3 pump passes; with the window %4 = %5 times this%6")
            .arg(ms(headless.cpu), ms(headless.wall))
            .arg(headless.passes)
            .arg(window.ratio(), 0, 'f', 4)
            .arg(headless.ratio() > 0 ? window.ratio() / headless.ratio() : 0, 0, 'f', 2)
            .arg(headless.ok && window.ok ? QString() : QStringLiteral(" (RUN FAILED)"));
    reportFigure(name, headless.ok ? headless.ratio() : 99, 0.02, detail);
}

// --- velkar hent as a process of its own --------------------------------------------------

// One run of the built program: its exit, its CPU time (user and system, from wait4) over its
// wall time from the spawn to its end, and what it printed.
struct ChildRun {
    Cost cost;
    int exitCode = -1; // -1: it did not end by itself
    QString failure;   // empty when the run did what it was started for
    QByteArray output; // its standard output
    QByteArray errors; // its standard error
};

QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Starts `velkar` with `arguments` in `folder` (its working folder, and where its output is
// kept), with `extraEnvironment` over the bench's own environment (the isolated home), and waits
// for it to end.
ChildRun runProgram(const QStringList& arguments, const QString& folder,
                    const QProcessEnvironment& extraEnvironment) {
    ChildRun run;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extraEnvironment);
    std::vector<QByteArray> environmentText;
    for (const QString& entry : environment.toStringList())
        environmentText.push_back(entry.toLocal8Bit());
    std::vector<char*> environmentPointers;
    for (QByteArray& entry : environmentText)
        environmentPointers.push_back(entry.data());
    environmentPointers.push_back(nullptr);

    const QByteArray program = QByteArrayLiteral(VELKAR_PROGRAM);
    std::vector<QByteArray> argumentText{program};
    for (const QString& argument : arguments)
        argumentText.push_back(argument.toLocal8Bit());
    std::vector<char*> argumentPointers;
    for (QByteArray& argument : argumentText)
        argumentPointers.push_back(argument.data());
    argumentPointers.push_back(nullptr);

    const QString outputPath = folder + QStringLiteral("/stdout.txt");
    const QString errorPath = folder + QStringLiteral("/stderr.txt");
    const QByteArray outputFile = QFile::encodeName(outputPath);
    const QByteArray errorFile = QFile::encodeName(errorPath);
    const QByteArray workFolder = QFile::encodeName(folder);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, outputFile.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, errorFile.constData(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
    posix_spawn_file_actions_addchdir_np(&actions, workFolder.constData());

    QElapsedTimer wall;
    wall.start();
    pid_t child = 0;
    const int spawned = posix_spawn(&child, program.constData(), &actions, nullptr,
                                    argumentPointers.data(), environmentPointers.data());
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        run.failure = QStringLiteral("%1 could not be started: %2")
                          .arg(QString::fromLocal8Bit(program),
                               QString::fromLocal8Bit(std::strerror(spawned)));
        return run;
    }
    int status = 0;
    rusage usage{};
    pid_t ended = 0;
    do {
        ended = wait4(child, &status, 0, &usage);
    } while (ended < 0 && errno == EINTR);
    run.cost.wall = static_cast<double>(wall.nsecsElapsed()) / 1e9;
    run.cost.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                   static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    run.output = readAll(outputPath);
    run.errors = readAll(errorPath);
    if (ended != child)
        run.failure = QStringLiteral("waiting for velkar failed");
    else if (WIFSIGNALED(status))
        run.failure = QStringLiteral("velkar was ended by signal %1").arg(WTERMSIG(status));
    else if (WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    return run;
}

// `velkar hent --virtual-pen --port 1 --mappe <folder> --json` on a pen of its own, prepared
// with the same data as the window's fetch and paced by the same speed-up. A run counts when it
// ends with exit code 0 (fetched and emptied) and the data file it names is there.
ChildRun commandLineFetch(double speedUp) {
    QTemporaryDir root;
    const QString penFolder = root.filePath(QStringLiteral("pen"));
    const QString dataFolder = root.filePath(QStringLiteral("data"));
    const QString workFolder = root.filePath(QStringLiteral("work"));
    for (const QString& folder : {penFolder, dataFolder, workFolder})
        QDir().mkpath(folder);
    {
        PenStore store(penFolder);
        const QDateTime now = QDateTime::currentDateTime();
        PenState state = store.load(now);
        addFetchData(state, state.penNow(now));
        QString error;
        if (!store.save(state, &error)) {
            ChildRun run;
            run.failure = QStringLiteral("the pen could not be prepared: %1").arg(error);
            return run;
        }
    }
    QProcessEnvironment pen;
    pen.insert(QStringLiteral("VELKAR_VIRTUAL_PEN_DIR"), penFolder);
    pen.insert(QStringLiteral("VELKAR_VIRTUAL_PEN_SPEEDUP"), QString::number(speedUp));
    ChildRun run = runProgram({QStringLiteral("hent"), QStringLiteral("--virtual-pen"),
                               QStringLiteral("--port"), QStringLiteral("1"),
                               QStringLiteral("--mappe"), dataFolder, QStringLiteral("--json")},
                              workFolder, pen);
    if (!run.failure.isEmpty())
        return run;
    const QJsonObject result = QJsonDocument::fromJson(run.output.trimmed()).object();
    const QString dataFile = result.value(QStringLiteral("datafil")).toString();
    if (run.exitCode != 0)
        run.failure = QStringLiteral("velkar hent ended with exit code %1 (%2)")
                          .arg(run.exitCode)
                          .arg(result.value(QStringLiteral("utfall")).toString());
    else if (dataFile.isEmpty() || !QFileInfo(dataFile).isFile())
        run.failure =
            QStringLiteral("velkar hent ended with 0, but its data file \"%1\" is missing")
                .arg(dataFile);
    else
        run.cost.ok = true;
    return run;
}

// What starting and ending the program costs alone: `velkar --version`, the median of a few
// runs, each a process started the same way as the fetch.
Cost commandLineStart() {
    QTemporaryDir root;
    std::vector<double> cpu;
    std::vector<double> wall;
    for (int i = 0; i < 5; ++i) {
        const ChildRun run = runProgram({QStringLiteral("--version")}, root.path(), {});
        if (!run.failure.isEmpty() || run.exitCode != 0)
            return {};
        cpu.push_back(run.cost.cpu);
        wall.push_back(run.cost.wall);
    }
    Cost cost;
    cost.cpu = median(cpu);
    cost.wall = median(wall);
    cost.ok = true;
    return cost;
}

void reportCommandLine(const ChildRun& cli, const Cost& start, const Cost& window) {
    if (!cli.failure.isEmpty()) {
        std::fprintf(stderr,
                     "velkar hent FAILED: %s\n--- its standard output:\n%s\n--- its "
                     "standard error:\n%s\n",
                     qPrintable(cli.failure), cli.output.constData(), cli.errors.constData());
    }
    const bool ok = cli.cost.ok && window.ok && window.ratio() > 0;
    // Without its start and end, as far as `velkar --version` shows them.
    const Cost without{cli.cost.cpu - start.cpu, cli.cost.wall - start.wall, start.ok};
    QString detail =
        QStringLiteral("velkar hent: cpu %1 / wall %2 = %3, window fetch %4; start and end "
                       "alone (velkar --version, median of 5): cpu %5 / wall %6, without them "
                       "%7 = %8 of the window's")
            .arg(ms(cli.cost.cpu), ms(cli.cost.wall))
            .arg(cli.cost.ratio(), 0, 'f', 4)
            .arg(window.ratio(), 0, 'f', 4)
            .arg(ms(start.cpu), ms(start.wall))
            .arg(without.ok ? without.ratio() : 0, 0, 'f', 4)
            .arg(without.ok && window.ratio() > 0 ? without.ratio() / window.ratio() : 0, 0, 'f',
                 2);
    if (!cli.failure.isEmpty())
        detail += QStringLiteral(" (RUN FAILED: %1)").arg(cli.failure);
    else if (!window.ok)
        detail += QStringLiteral(" (RUN FAILED: the window's fetch)");
    reportFigure(QStringLiteral("waits: velkar hent cpu/wall / window fetch cpu/wall"),
                 ok ? cli.cost.ratio() / window.ratio() : 99, kCommandLineBound, detail);
}

} // namespace

int main(int argc, char** argv) {
    isolateEnvironment();
    QApplication app(argc, argv);
    const double speedUp = argc > 1 ? QByteArray(argv[1]).toDouble() : 4.0;

    RealClock clock;
    QtEventPump qtPump(clock);
    SpinningEventPump spinningPump;

    // The fetch without a window and velkar hent follow the window's fetch, so that the three
    // see much the same machine; the spinning baseline runs last.
    const Cost fetchReal = fetch<RealTimeWindow>(clock, qtPump, speedUp);
    const Cost fetchHeadless = fetch<RealTimeHeadless>(clock, qtPump, speedUp);
    const ChildRun fetchCommandLine = commandLineFetch(speedUp);
    const Cost commandLineStartCost = commandLineStart();
    const Cost transferReal = programTransfer<RealTimeWindow>(clock, qtPump, speedUp);
    const Cost transferHeadless = programTransfer<RealTimeHeadless>(clock, qtPump, speedUp);
    const Cost fetchSpinning = fetch<RealTimeWindow>(clock, spinningPump, speedUp);
    const Cost transferSpinning = programTransfer<RealTimeWindow>(clock, spinningPump, speedUp);
    report(QStringLiteral("waits: fetch cpu/wall"), fetchReal, fetchSpinning);
    reportHeadless(QStringLiteral("waits: fetch cpu/wall, no window"), fetchHeadless, fetchReal);
    report(QStringLiteral("waits: program transfer cpu/wall"), transferReal, transferSpinning);
    reportHeadless(QStringLiteral("waits: program transfer cpu/wall, no window"), transferHeadless,
                   transferReal);
    reportCommandLine(fetchCommandLine, commandLineStartCost, fetchReal);
    return 0;
}
