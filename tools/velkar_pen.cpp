// velkar-pen: sets up and inspects the virtual pen that stands in for a real pen in its dock.

#include "devices/virtual/PenStore.h"
#include "devices/virtual/SRecord.h"

#include <QCoreApplication>
#include <QDir>
#include <QTextStream>

#include <functional>
#include <optional>

using namespace velkar;

namespace {

enum ExitCode { kOk = 0, kFailure = 1, kUsage = 2 };

const char* const kHelpText = R"(Bruk: velkar-pen [--dir MAPPE] KOMMANDO [ARGUMENTER]

Setter opp og viser den virtuelle pennen som Velkar bruker i stedet for en ekte penn.
Pennens tilstand ligger i MAPPE, ellers i VELKAR_VIRTUAL_PEN_DIR, ellers i
brukerens datamappe under Velkar/virtual-pen.

Kommandoer:
  show                        vis pennens tilstand
  scan N                      legg til N skanninger (1 til 10000)
  set type LBB|XAQ|XBQ        sett pennens OS-type
  set version VNN.NN          sett pennens OS-versjon, f.eks. V02.37
  set id NNNN                 sett pennens ID (fire sifre)
  set port N                  sett COM-porten dokken sitter på (1 til 255)
  set battery V               sett batterispenningen, f.eks. 3.95
%1  fault clear                 slå av alle feil
  empty                       tøm pennens minne
  reset                       start med en ny penn med eksempeldata
  images MAPPE                skriv eksempel-bildefilene LBBV0237.S32, XBQV0205.S32,
                              KVTIDR.S32 og KVTOSE2.S32 i MAPPE

Avslutningskoder: 0 i orden, 1 feil, 2 feil bruk.
)";

// The help, with one line for each fault of the virtual pen.
QString help() {
    QString faults;
    for (const PenFaultInfo& fault : kPenFaults) {
        const QString command = QStringLiteral("fault %1 %2")
                                    .arg(QLatin1String(fault.name), fault.kind == PenFaultInfo::Flag
                                                                        ? QStringLiteral("on|off")
                                                                        : QStringLiteral("N|off"));
        // The meaning goes on a line of its own when the command leaves no room for it.
        const QString gap = command.size() < 28 ? QString(28 - command.size(), u' ')
                                                : QStringLiteral("\n") + QString(30, u' ');
        faults += QStringLiteral("  ") + command + gap + QString::fromUtf8(fault.meaning) + u'\n';
    }
    return QString::fromUtf8(kHelpText).arg(faults);
}

QTextStream& out() {
    static QTextStream stream(stdout);
    return stream;
}
QTextStream& err() {
    static QTextStream stream(stderr);
    return stream;
}

int usageError(const QString& problem) {
    err() << "velkar-pen: " << problem << "\n"
          << "Skriv velkar-pen --help for bruk.\n";
    return kUsage;
}

std::optional<int> wholeNumber(const QString& text, int min, int max) {
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < min || value > max)
        return std::nullopt;
    return value;
}

void show(const PenState& pen, const QString& folder) {
    const QDateTime now = QDateTime::currentDateTime();
    const QStringList faults = pen.faults.namesOn();
    out() << "Virtuell penn i " << folder << "\n"
          << "  Type og versjon: " << pen.type << ' ' << pen.version << "\n"
          << "  ID:              " << pen.id << "\n"
          << "  COM-port:        " << pen.port << "\n"
          << "  Batteri:         " << pen.battery << " V\n"
          << "  Pennens klokke:  " << pen.penNow(now).toString("dd.MM.yyyy HH:mm:ss") << " ("
          << pen.clockOffsetSeconds << " s mot maskinens klokke)\n"
          << "  Skanninger:      " << pen.records.size() << "\n"
          << "  Feil slått på:   "
          << (faults.isEmpty() ? QStringLiteral("ingen") : faults.join(QStringLiteral(", ")))
          << "\n";
}

// A change of the state, or a usage problem with the command's arguments.
using Change = std::function<void(PenState&)>;
struct Parsed {
    Change change;
    QString problem;
};

Parsed parseSet(const QStringList& args) {
    if (args.size() != 2)
        return {{}, QStringLiteral("set trenger et navn og en verdi")};
    const QString& name = args[0];
    const QString& value = args[1];
    if (name == QLatin1String("type") && isPenType(value))
        return {[value](PenState& p) { p.type = value; }, {}};
    if (name == QLatin1String("version") && isPenVersion(value))
        return {[value](PenState& p) { p.version = value; }, {}};
    if (name == QLatin1String("id") && isPenId(value))
        return {[value](PenState& p) { p.id = value; }, {}};
    if (name == QLatin1String("port")) {
        if (const auto port = wholeNumber(value, 1, 255))
            return {[port](PenState& p) { p.port = static_cast<qint16>(*port); }, {}};
    }
    if (name == QLatin1String("battery") && !batteryText(value).isEmpty())
        return {[value](PenState& p) { p.battery = batteryText(value); }, {}};
    return {{}, QStringLiteral("ugyldig verdi for set %1: %2").arg(name, value)};
}

Parsed parseFault(const QStringList& args) {
    if (args.size() == 1 && args[0] == QLatin1String("clear"))
        return {[](PenState& p) { p.faults = PenFaults(); }, {}};
    if (args.size() != 2)
        return {{}, QStringLiteral("fault trenger et navn og on, off eller et tall")};
    const QString& name = args[0];
    const QString& value = args[1];
    const bool off = value == QLatin1String("off");
    for (const PenFaultInfo& fault : kPenFaults) {
        if (name != QLatin1String(fault.name))
            continue;
        if (fault.kind == PenFaultInfo::Flag) {
            if (off || value == QLatin1String("on"))
                return {[member = fault.flag, on = !off](PenState& p) { p.faults.*member = on; },
                        {}};
        } else {
            const auto number =
                off ? std::optional(fault.off) : wholeNumber(value, fault.min, fault.max);
            if (number && fault.accepts(*number))
                return {[set = fault.set, v = *number](PenState& p) { set(p.faults, v); }, {}};
        }
        break;
    }
    return {{}, QStringLiteral("ukjent feil eller verdi: fault %1 %2").arg(name, value)};
}

Parsed parseChange(const QString& command, const QStringList& args) {
    if (command == QLatin1String("set"))
        return parseSet(args);
    if (command == QLatin1String("fault"))
        return parseFault(args);
    if (command == QLatin1String("scan")) {
        const auto count = args.size() == 1 ? wholeNumber(args[0], 1, 10000) : std::nullopt;
        if (!count)
            return {{}, QStringLiteral("scan trenger et antall fra 1 til 10000")};
        return {
            [count](PenState& p) { addScans(p, *count, p.penNow(QDateTime::currentDateTime())); },
            {}};
    }
    if (command == QLatin1String("empty") && args.isEmpty())
        return {[](PenState& p) { emptyPen(p); }, {}};
    if (command == QLatin1String("reset") && args.isEmpty())
        return {[](PenState& p) { p = samplePen(QDateTime::currentDateTime()); }, {}};
    return {{}, QStringLiteral("ukjent kommando eller feil antall argumenter: %1").arg(command)};
}

int writeImages(const QStringList& args) {
    if (args.size() != 1)
        return usageError(QStringLiteral("images trenger én mappe"));
    QString error;
    if (!QDir().mkpath(args[0]))
        error = QStringLiteral("Kan ikke opprette mappen %1").arg(args[0]);
    else if (writeSampleImages(args[0], &error))
        return kOk;
    err() << "velkar-pen: " << error << "\n";
    return kFailure;
}

int run(QStringList args) {
    QString folder = PenStore::defaultFolder();
    if (!args.isEmpty() && args[0] == QLatin1String("--dir")) {
        if (args.size() < 2)
            return usageError(QStringLiteral("--dir trenger en mappe"));
        folder = args[1];
        args = args.mid(2);
    }
    if (args.isEmpty())
        return usageError(QStringLiteral("ingen kommando"));
    const QString command = args.takeFirst();
    if (command == QLatin1String("--help") || command == QLatin1String("-h")) {
        out() << help();
        return kOk;
    }
    if (command == QLatin1String("images"))
        return writeImages(args);

    const bool showOnly = command == QLatin1String("show") && args.isEmpty();
    const Parsed parsed = showOnly ? Parsed{} : parseChange(command, args);
    if (!showOnly && !parsed.change)
        return usageError(parsed.problem); // before the state is touched

    PenStore store(folder);
    PenState pen = store.load(QDateTime::currentDateTime());
    if (showOnly) {
        show(pen, folder);
        return store.lastSaveFailed() ? kFailure : kOk;
    }
    parsed.change(pen);
    QString error;
    if (!store.save(pen, &error))
        return kFailure; // the store has told why on stderr
    show(pen, folder);
    return kOk;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.contains(QLatin1String("--help")) || args.contains(QLatin1String("-h"))) {
        out() << help();
        return kOk;
    }
    return run(args);
}
