// What the program's waits cost the processor: a real-time fetch and a real-time program
// transfer against the virtual pen, offscreen, with scripted dialogs. Each is run once with the
// program's own event pump and once with a pump that spins on processEvents(), the baseline of
// a wait that burns a core. The figure is the process's CPU time divided by the wall time.
//
//     bench_waits [pen speed-up, default 4]
//
// The speed-up only shortens the virtual pen's own pacing; the program's 5 s, 1 s and 10 s
// limits and its pauses run in real time.
#include "bench/BenchSupport.h"
#include "collect/DataFetch.h"
#include "core/SettingsStore.h"
#include "devices/virtual/SRecord.h"
#include "devices/virtual/VirtualDock.h"
#include "maintain/Transfer.h"
#include "shell/Handlers.h"
#include "shell/Startup.h"
#include "tests/support/Fakes.h"

#include <QApplication>
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <QThread>

#include <cstdio>
#include <memory>

using namespace velkar;
using namespace velkar::bench;

namespace {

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

// A shown window on real time with the virtual pen in its dock, in folders of its own.
struct RealTimeWindow {
    RealTimeWindow(EventPump& pumpToUse, double speedUp)
        : pump(pumpToUse), settings(root.filePath(QStringLiteral("config"))),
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
        window = std::make_unique<frmDataInn>(services);
        fetch = &connectDataFetch(*window);
        loaderState = &connectMaintenance(*window);
        Form_Load(*window);
        const QString port = QString::number(dock.pen.reload().port);
        window->Label12->setText(root.filePath(QStringLiteral("data")));
        window->setOplTag(port);
        window->Label7->setText(port);
        QDir::setCurrent(root.filePath(QStringLiteral("work")));
    }
    ~RealTimeWindow() { QDir::setCurrent(QDir::tempPath()); }

    QTemporaryDir root;
    RealClock clock;
    QtScheduler scheduler;
    CountingEventPump pump;
    test::ScriptedDialogs dialogs;
    IniSettingsStore settings;
    VirtualDock dock;
    Services services;
    std::unique_ptr<frmDataInn> window;
    FetchState* fetch = nullptr;        // owned by the window
    LoaderState* loaderState = nullptr; // owned by the window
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

Cost fetch(EventPump& pump, double speedUp) {
    RealTimeWindow w(pump, speedUp);
    w.dock.pen.update([&](PenState& state) { addScans(state, 400, w.dock.pen.penNow()); });
    Cost cost = measure([&] { OPL_Click(w.window->services(), *w.window, *w.fetch); });
    cost.ok = !w.dialogs.shown.isEmpty() &&
              w.dialogs.shown.last().text.startsWith(QStringLiteral("Data fra penn er hentet.")) &&
              w.window->List1Items->count() > 400;
    cost.passes = w.pump.passes;
    return cost;
}

Cost programTransfer(EventPump& pump, double speedUp) {
    RealTimeWindow w(pump, speedUp);
    writeSampleImages(w.window->ProgMappe);
    w.dialogs.inputAnswers.enqueue(QStringLiteral("0042"));
    Cost cost = measure([&] { Command1_Click(w.window->services(), *w.window, *w.loaderState); });
    cost.ok = w.dock.pen.reload().id == QStringLiteral("0042");
    cost.passes = w.pump.passes;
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

} // namespace

int main(int argc, char** argv) {
    isolateEnvironment();
    QApplication app(argc, argv);
    const double speedUp = argc > 1 ? QByteArray(argv[1]).toDouble() : 4.0;

    RealClock clock;
    QtEventPump qtPump(clock);
    SpinningEventPump spinningPump;

    // The program's own pump runs first, in a process where no spinning wait has run yet: a
    // spinning run can leave work behind that would make a later wait in the same process
    // look busy.
    const Cost fetchReal = fetch(qtPump, speedUp);
    const Cost transferReal = programTransfer(qtPump, speedUp);
    const Cost fetchSpinning = fetch(spinningPump, speedUp);
    const Cost transferSpinning = programTransfer(spinningPump, speedUp);
    report(QStringLiteral("waits: fetch cpu/wall"), fetchReal, fetchSpinning);
    report(QStringLiteral("waits: program transfer cpu/wall"), transferReal, transferSpinning);
    return 0;
}
