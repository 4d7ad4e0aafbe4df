/*
 * Runs the program without a window: it fetches the pen's data, asks for its OS version or checks
 * the setup, and ends with an exit code. wanted tells from the first argument whether run applies;
 * run answers help and version itself and otherwise parses the rest into Options for one of three
 * commands. Each command builds a Run, which owns the output, dialogs, settings and dock for as
 * long as the command lasts. fetch and osVersion then keep one order: do the work, process pending
 * events, settle the code with finalOutcome, and print text or JSON.
 */
#include "app/CommandLine.h"

#include "app/Console.h"
#include "app/PenDock.h"
#include "app/SelfCheck.h"
#include "app/SelfCheckReport.h"
#include "collect/DataFetch.h"
#include "collect/ResultLines.h"
#include "common/EventPump.h"
#include "common/FolderPath.h"
#include "core/StoredSettings.h"
#include "devices/controls/DockTrace.h"
#include "maintain/PenType.h"
#include "shell/Version.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <algorithm>
#include <cmath>
#include <optional>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace velkar::cli {
namespace {

// The command words are matched exactly, case included, and also steer parseOptions and the final
// choice in run, so a new command has to be added in wanted and run, and in parseOptions if it
// takes options of its own.
const QString kFetchCommand = QStringLiteral("hent");
const QString kOsVersionCommand = QStringLiteral("os-versjon");
const QString kSelfCheckCommand = QStringLiteral("sjekk");
// The bare word without a dash counts only as the first argument; after a command, run accepts
// just the dashed forms.
const QStringList kHelpOptions = {QStringLiteral("--help"), QStringLiteral("-h"),
                                  QStringLiteral("--hjelp"), QStringLiteral("hjelp")};
const QStringList kVersionOptions = {QStringLiteral("--version"), QStringLiteral("--versjon")};

// --- The options ------------------------------------------------------------------------------

struct Options {
    // Must be set before parseOptions is called, because it decides whether --mappe and --rapport
    // are accepted.
    QString command;
    // An empty optional means the option was not given and the stored value applies; an empty text
    // counts as given.
    std::optional<QString> port;   // --port N: this run only
    std::optional<QString> folder; // --mappe DIR: this run only
    std::optional<QString> report; // --rapport FIL: sjekk only
    bool virtualPen = false;
    bool json = false;
};

// The options after the command; the text of a usage fault, or empty.
QString parseOptions(QStringList arguments, Options& options) {
    // Arguments are consumed from the front, so a repeated option simply overwrites the earlier
    // value and the last one wins.
    while (!arguments.isEmpty()) {
        QString name = arguments.takeFirst();
        std::optional<QString> value;
        // Accepts the joined form: "--port=3" becomes the name "--port" and the value "3", just as
        // the two arguments "--port" "3" do. Only the first equals sign splits, so "--mappe=a=b"
        // gives the folder "a=b". An argument without a leading dash is left whole.
        if (const qsizetype equals = name.indexOf(u'='); name.startsWith(u'-') && equals > 0) {
            value = name.mid(equals + 1);
            name.truncate(equals);
        }
        // An option that does not belong to the command counts as taking no value here, which
        // sends it to the unknown-option fault below: "os-versjon --mappe X" is refused, and so is
        // "hent --rapport X".
        const bool takesValue =
            name == QStringLiteral("--port") ||
            (name == QStringLiteral("--mappe") && options.command != kOsVersionCommand) ||
            (name == QStringLiteral("--rapport") && options.command == kSelfCheckCommand);
        // The test is for an absent value, not an empty one: "--port=" passes with an empty text,
        // while a final "--port" is a fault. The next argument is taken as it stands, even if it
        // begins with a dash.
        if (takesValue && !value) {
            if (arguments.isEmpty())
                return QStringLiteral("Valget %1 mangler sin verdi.").arg(name);
            value = arguments.takeFirst();
        }
        // The switches require that no value was joined to them, so "--json=1" ends in the last
        // branch and is reported as the unknown option "--json".
        if (name == QStringLiteral("--port"))
            options.port = value;
        else if (takesValue && name == QStringLiteral("--rapport"))
            options.report = value;
        else if (takesValue)
            options.folder = value;
        else if (name == QStringLiteral("--virtual-pen") && !value)
            options.virtualPen = true;
        else if (name == QStringLiteral("--json") && !value)
            options.json = true;
        else
            return QStringLiteral("Ukjent valg for «velkar %1»: %2").arg(options.command, name);
    }
    return {};
}

// Uses its own output because no Run exists yet when the options are faulty; the text goes to
// standard error even if --json was among the arguments.
int usageFault(const QString& text) {
    ConsoleOutput(false).problem(text + QStringLiteral("\nSe «velkar --help»."));
    return Usage;
}

// --- What the user has stored --------------------------------------------------------------

// A folder given on the command line, as the window would store it: absolute.
QString folderFromOption(const QString& folder) {
    // A relative path is resolved against the current directory: "data" given in /srv/pen is
    // /srv/pen/data before folderAsWritten gets it.
    return folderAsWritten(QFileInfo(folder).absoluteFilePath());
}

// --- One run ------------------------------------------------------------------------------------

// What a run without a window is built of: real time, the terminal's dialogs, the stored
// settings and the pen in its dock.
struct Run {
    // The members hand references to one another and the handlers below capture this, so a Run
    // must stay where it was built and not be copied or moved.
    explicit Run(const Options& options)
        : out(options.json), dialogs(out), pump(clock),
          dock(options.virtualPen, scheduler, clock, dialogs, settings),
          services{clock, pump, dialogs, settings, dock.link(), dock.loader()} {
        // controls() may be null, and then there are no dock signals to follow. The fault handler
        // drops the text and keeps only the fact, which finalOutcome reads after the work is done.
        if (ControlsDock* controls = dock.controls()) {
            QObject::connect(&controls->host, &dock::DockHost::faultReported,
                             [this](const QString&) { dockFault = true; });
            QObject::connect(&controls->host, &dock::DockHost::statusChanged,
                             [this](const QString& text) {
                                 // Goes through out rather than straight to standard output, so
                                 // that with --json the dock's statuses end up on standard error
                                 // and leave the JSON object alone.
                                 if (!text.isEmpty())
                                     out.line(text);
                             });
        }
    }
    // Lets the dock show what it reports from the event loop (a fault's message).
    void finish() { pump.processPending(); }

    // The declaration order is the construction order, whatever the initializer list says: dialogs
    // needs out, pump needs clock, dock needs the scheduler, clock, dialogs and settings, and
    // services needs the dock. Destruction runs backwards, so the dock goes before the things it
    // was given. Keep this order when adding members.
    ConsoleOutput out;
    ConsoleDialogs dialogs;
    RealClock clock;
    QtEventPump pump;
    QtScheduler scheduler;
    UserSettingsStore settings;
    PenDock dock;
    Services services;
    // Is set by the signal handler and not reset, so one fault counts for the whole run.
    bool dockFault = false;
};

// Whether the pen's data were received and kept, whatever became of the pen.
bool fetched(int code) {
    // NotEmptied belongs here although the pen still holds its data, and NotHandedOn although the
    // log or the file's name failed: in both cases the data file was received.
    return code == Emptied || code == NotEmptied || code == NotHandedOn;
}

// Whether the pen was told to empty itself.
bool penEmptied(int code) {
    // Differs from fetched by NotEmptied alone: code 3 means data on both sides, codes 0 and 9
    // mean the pen was told to let go of its own.
    return code == Emptied || code == NotHandedOn;
}

// The name is a plain pointer, so give it string literals, which outlive every use. It is read as
// Latin-1 and scripts may compare it, hence spellings such as "sporsmal_avvist".
struct OutcomeName {
    int code;
    const char* name;
};

// Stopped leaves the switch and shares the final return, so the function has a result on every
// path. Without a default label a compiler can warn when a new Kind is not handled.
OutcomeName fetchOutcomeName(FetchOutcome::Kind kind) {
    using Kind = FetchOutcome::Kind;
    switch (kind) {
    case Kind::Emptied:
        return {Emptied, "hentet_og_tomt"};
    case Kind::NotEmptied:
        return {NotEmptied, "hentet_ikke_tomt"};
    case Kind::NotHandedOn:
        return {NotHandedOn, "hentet_ikke_levert"};
    case Kind::NothingReceived:
        return {NothingReceived, "ingenting_mottatt"};
    case Kind::NotSetUp:
        return {NotSetUp, "ikke_satt_opp"};
    case Kind::Busy:
        return {Busy, "opptatt"};
    case Kind::DockMissing:
        return {DockMissing, "dokk_mangler"};
    case Kind::Stopped:
        break;
    }
    return {Stopped, "stoppet"};
}

// The exit code and its name in the JSON object, with what the run met besides the outcome.
OutcomeName finalOutcome(OutcomeName outcome, const Run& run) {
    // A refused question outranks any outcome: a fetch that ended with 3 exits with 8 if a
    // question was answered "Nei" on the way.
    if (run.dialogs.refusedQuestion())
        return {QuestionRefused, "sporsmal_avvist"};
    // A dock fault replaces the code only when no data were kept: 6 becomes 7, but 3 stays 3,
    // since the user must still learn that the data are here. For osVersion an answer carries code
    // 0, so a fault after the answer does not hide it.
    if (run.dockFault && !fetched(outcome.code))
        return {DockMissing, "dokk_mangler"};
    return outcome;
}

// The voltage as the window shows it, two decimals, as a number.
double shownVoltage(float voltage) {
    // Widening a float exposes its error: 3.1f is 3.0999999046… as a double. Times 100 that rounds
    // to 310, and divided by 100 it gives 3.1, which is what the JSON then holds.
    return std::round(double(voltage) * 100.0) / 100.0;
}

// Takes the settled result besides the outcome, because the closing line about the pen follows the
// exit code. The pen's values are printed whenever they were received, whatever the code is.
void printFetchResult(const Run& run, const FetchOutcome& outcome, OutcomeName result) {
    if (const std::optional<FetchResults>& found = outcome.results) {
        run.out.line(QStringLiteral("Pennens ID: %1").arg(found->penId));
        run.out.line(QStringLiteral("Batterispenning: %1").arg(voltageText(found->voltage)));
        run.out.line(QStringLiteral("Antall koder: %1").arg(found->codes));
    }
    if (!outcome.dataFile.isEmpty())
        run.out.line(QStringLiteral("Datafil: %1").arg(QDir::toNativeSeparators(outcome.dataFile)));
    if (fetched(result.code))
        run.out.line(penEmptied(result.code) ? QStringLiteral("Pennen er tømt.")
                                             : QStringLiteral("Pennen er IKKE tømt."));
}

// The first six keys are always present, with empty texts where there is nothing to tell. The
// reason needs its line breaks converted here; the messages were already converted when
// ConsoleDialogs stored them.
QByteArray fetchJson(const Run& run, const FetchOutcome& outcome, OutcomeName result) {
    QJsonObject object{
        {QStringLiteral("kode"), result.code},
        {QStringLiteral("utfall"), QString::fromLatin1(result.name)},
        {QStringLiteral("pennen_tomt"), penEmptied(result.code)},
        {QStringLiteral("datafil"), QDir::toNativeSeparators(outcome.dataFile)},
        {QStringLiteral("grunn"), forTerminal(outcome.reason)},
        {QStringLiteral("meldinger"), QJsonArray::fromStringList(run.dialogs.messages())}};
    // These three keys exist only when the pen delivered results, so a reader must test for them
    // instead of expecting zeros.
    if (const std::optional<FetchResults>& found = outcome.results) {
        object.insert(QStringLiteral("penn_id"), found->penId);
        object.insert(QStringLiteral("spenning"), shownVoltage(found->voltage));
        object.insert(QStringLiteral("antall_koder"), found->codes);
    }
    return QJsonDocument(object).toJson(QJsonDocument::Compact);
}

// Runs the same OPL_Click procedure as the window's button, with a terminal view, and returns the
// exit code after printing.
int fetch(const Options& options) {
    Run run(options);
    const QString port = options.port.value_or(storedPort(run.settings));
    const QString folder =
        options.folder ? folderFromOption(*options.folder) : storedDataFolder(run.settings);
    ConsoleView view(run.out);
    FetchOutcome outcome;
    // Without a folder the fetch is not started at all. The text goes through the dialogs and not
    // directly to out, so that it also lands among the messages in the JSON, and the run ends with
    // code 5 unless finalOutcome changes it.
    if (folder.trimmed().isEmpty()) {
        run.dialogs.message(noDataFolderText());
        outcome.kind = FetchOutcome::Kind::NotSetUp;
    } else {
        FetchState state;
        followPenLink(run.services, state);
        outcome = OPL_Click(run.services, view, state, {port, folder});
    }
    // Must come before finalOutcome and the printing: pending events can still set dockFault or
    // add messages, and those would otherwise be absent from the exit code and the JSON.
    run.finish();
    const OutcomeName result = finalOutcome(fetchOutcomeName(outcome.kind), run);
    if (options.json)
        run.out.json(fetchJson(run, outcome, result));
    else
        printFetchResult(run, outcome, result);
    return result.code;
}

// Shares the fetch's exit codes but not its names: an answer is Emptied, that is 0, under the name
// "svar".
int osVersion(const Options& options) {
    Run run(options);
    ConsoleView view(run.out);
    LoaderState state;
    followPenLoader(run.services, view, state);
    const OsVersionAnswer answer =
        askOsVersion(run.services, view, state, options.port.value_or(storedPort(run.settings)));
    run.finish();
    using Kind = OsVersionAnswer::Kind;
    // Starts from no answer, so Kind::NoAnswer needs no branch of its own below.
    OutcomeName result{NothingReceived, "ikke_svar"};
    if (answer.kind == Kind::Answered)
        result = {Emptied, "svar"};
    else if (answer.kind == Kind::NotSetUp)
        result = {NotSetUp, "ikke_satt_opp"};
    else if (answer.kind == Kind::Busy)
        result = {Busy, "opptatt"};
    result = finalOutcome(result, run);
    // The timeout text appears only if finalOutcome left the code alone. After a dock fault (7) or
    // a refused question (8) the waiting time is not the explanation, and the text would mislead.
    if (answer.kind == Kind::NoAnswer && result.code == NothingReceived)
        run.out.problem(
            QStringLiteral("Pennen svarte ikke innen %1 sekunder.").arg(kTypeDetectionSeconds));
    if (options.json) {
        // Written for failures too, so a script gets one object whichever way the query ends. An
        // unknown type stays an empty text here, while a person reads "ukjent".
        run.out.json(QJsonDocument(QJsonObject{
                                       {QStringLiteral("kode"), result.code},
                                       {QStringLiteral("utfall"), QString::fromLatin1(result.name)},
                                       {QStringLiteral("os_versjon"), answer.text},
                                       {QStringLiteral("type"), answer.type},
                                   })
                         .toJson(QJsonDocument::Compact));
    } else if (answer.kind == Kind::Answered) {
        run.out.line(QStringLiteral("OS-versjon: %1").arg(answer.text));
        run.out.line(QStringLiteral("Type: %1")
                         .arg(answer.type.isEmpty() ? QStringLiteral("ukjent") : answer.type));
    }
    return result.code;
}

// The self-check's lines for a person, as the report holds them.
void printCheckLines(const ConsoleOutput& out, const QList<CheckLine>& lines) {
    for (const QString& text : checkLineTexts(lines))
        out.line(text);
}

// The remedy can consist of several dialog texts joined with line breaks, so it is converted for
// the reader; for a line in order it is empty.
QByteArray checkJson(const QList<CheckLine>& lines, OutcomeName result) {
    QJsonArray checks;
    for (const CheckLine& line : lines)
        checks.append(QJsonObject{{QStringLiteral("navn"), line.name},
                                  {QStringLiteral("status"), statusWord(line.status)},
                                  {QStringLiteral("funnet"), line.found},
                                  {QStringLiteral("tiltak"), forTerminal(line.remedy)}});
    return QJsonDocument(QJsonObject{{QStringLiteral("kode"), result.code},
                                     {QStringLiteral("utfall"), QString::fromLatin1(result.name)},
                                     {QStringLiteral("sjekker"), checks}})
        .toJson(QJsonDocument::Compact);
}

// Declared ahead because reportInput uses it before its definition further down.
QString versionText();

// The report asked for by --rapport, from what the run found.
ReportInput reportInput(Run& run, const QList<CheckLine>& lines) {
    // The result points into run (the dock's options and the settings), so use it while run is
    // alive. The options are null when the dock has no controls.
    const ControlsDock* controls = run.dock.controls();
    return {lines,
            versionText(),
            controls ? &controls->host.options() : nullptr,
            &run.settings,
            QDir::toNativeSeparators(run.settings.place(kApplicationTitle)),
            dock::DockTrace::defaultFolder()};
}

// A report that cannot be written is the user's choice of file gone wrong, like an option's
// value that cannot be used.
int reportFault(const ReportFile& report) {
    ConsoleOutput(false).problem(report.faultText());
    return Usage;
}

// The exit code rests on the check lines alone: a warning leaves it at 0, and a single fault gives
// 10. finalOutcome is not involved.
int selfCheck(const Options& options) {
    std::optional<ReportFile> report;
    // The report is opened before the Run is built, so a file that cannot be opened ends with code
    // 2 before any check has started.
    if (options.report && !report.emplace(*options.report).open())
        return reportFault(*report);
    Run run(options);
    const ControlsDock* controls = run.dock.controls();
    const SelfCheckInput input{options.port.value_or(storedPort(run.settings)),
                               options.folder ? folderFromOption(*options.folder)
                                              : storedDataFolder(run.settings),
                               controls ? &controls->host.options() : nullptr};
    const QList<CheckLine> lines = runSelfCheck(run.services, input);
    // With no lines at all this is false, and the result is "ok".
    const bool faulty = std::any_of(lines.begin(), lines.end(), [](const CheckLine& line) {
        return line.status == CheckLine::Status::Fault;
    });
    const OutcomeName result =
        faulty ? OutcomeName{CheckFailed, "feil"} : OutcomeName{Emptied, "ok"};
    if (options.json)
        run.out.json(checkJson(lines, result));
    else
        printCheckLines(run.out, lines);
    // Comes after the printing, so the user has the checks even if writing fails. That failure
    // then decides the exit code: 2, also when the checks had found a fault.
    if (report && !report->write(reportText(reportInput(run, lines))))
        return reportFault(*report);
    return result.code;
}

QString versionText() {
    return QStringLiteral("velkar %1.%2.%3")
        .arg(kVersionMajor)
        .arg(kVersionMinor)
        .arg(kVersionRevision);
}

} // namespace

// Only the first argument counts. "velkar --virtual-pen" therefore opens the window, and so does
// "velkar --virtual-pen hent".
bool wanted(const QStringList& arguments) {
    if (arguments.isEmpty())
        return false;
    const QString& first = arguments.first();
    return first == kFetchCommand || first == kOsVersionCommand || first == kSelfCheckCommand ||
           kHelpOptions.contains(first) || kVersionOptions.contains(first);
}

int run(const QStringList& arguments) {
#ifdef Q_OS_WIN
    // ConsoleOutput writes UTF-8 bytes, and the console has to decode them the same way.
    SetConsoleOutputCP(CP_UTF8); // the texts are Norwegian
#endif
    // Requires a non-empty list that wanted has accepted; an empty one has no first element to
    // refer to.
    const QString& first = arguments.first();
    if (kHelpOptions.contains(first)) {
        ConsoleOutput(false).line(helpText());
        return Emptied;
    }
    // Is recognised only in first place: "velkar hent --version" reaches parseOptions and is
    // refused as an unknown option.
    if (kVersionOptions.contains(first)) {
        ConsoleOutput(false).line(versionText());
        return Emptied;
    }
    Options options;
    options.command = first;
    // "velkar hent --help" is what a user types first to learn the command.
    if (std::any_of(arguments.begin() + 1, arguments.end(), [](const QString& argument) {
            // The dash is required because this scan also meets option values: in "hent --mappe
            // hjelp" the last word is a folder, not a request for help.
            return argument.startsWith(u'-') && kHelpOptions.contains(argument);
        })) {
        ConsoleOutput(false).line(helpText());
        return Emptied;
    }
    if (const QString fault = parseOptions(arguments.mid(1), options); !fault.isEmpty())
        return usageFault(fault);
    if (options.command == kSelfCheckCommand)
        return selfCheck(options);
    // Everything that is neither sjekk nor hent goes to osVersion, which is right only because
    // wanted admits no other command.
    return options.command == kFetchCommand ? fetch(options) : osVersion(options);
}

// Nothing ties this text to the code, so a change to ExitCode or to the options parseOptions
// accepts must be repeated here by hand.
QString helpText() {
    return QStringLiteral(
        "Bruk: velkar [--virtual-pen]\n"
        "      velkar hent [--port N] [--mappe MAPPE] [--virtual-pen] [--json]\n"
        "      velkar os-versjon [--port N] [--virtual-pen] [--json]\n"
        "      velkar sjekk [--port N] [--mappe MAPPE] [--virtual-pen] [--json]\n"
        "                   [--rapport FIL]\n"
        "\n"
        "Uten kommando åpnes vinduet.\n"
        "\n"
        "hent        Henter dataene fra pennen i dokken uten vindu, som knappen «Hent Data fra "
        "OPL\n"
        "            972X»: vekker pennen, tar imot datafilen i datamappen, svarer pennen (som da\n"
        "            tømmes og får klokken satt), fører postene i OPL.log og gir filen navn etter\n"
        "            dato, tid og pennens ID. Skriver det som skjer og resultatet.\n"
        "os-versjon  Spør pennen om OS-versjonen og skriver den og pennens type.\n"
        "sjekk       Sjekker uten å vekke pennen det en henting trenger: porten, datamappen\n"
        "            (skrivetilgang, filsystem, låser, ledig plass), dokken (Wine og\n"
        "            prefikset, dokkprogrammet og svaret dets, kontrollene laget og frigitt,\n"
        "            hvor porten går) og pennens bilder. Hver linje er ok, advarsel eller\n"
        "            feil, med hva som må gjøres.\n"
        "\n"
        "Valg:\n"
        "  --port N         COM-porten dokken står på, bare for denne kjøringen\n"
        "                   (ellers den som er lagret fra vinduet).\n"
        "  --mappe MAPPE    Datamappen, bare for denne kjøringen (ellers den lagrede).\n"
        "  --virtual-pen    Bruk den virtuelle pennen i stedet for dokken.\n"
        "  --json           Skriv ett JSON-objekt med resultatet på standard ut; alt annet\n"
        "                   går til standard feil.\n"
        "  --rapport FIL    sjekk: skriv også en rapport til leverandøren av pennen i FIL:\n"
        "                   sjekkene, versjon og plattform, Wine, innstillingene (med\n"
        "                   lisensnøklene skjult) og slutten av dokkens sporing. Kan FIL\n"
        "                   ikke skrives, avsluttes det med kode 2.\n"
        "  --help           Vis denne teksten.   --version  Vis versjonen.\n"
        "\n"
        "Spørsmål som krever svar fra en person, besvares «Nei» (kode 8).\n"
        "\n"
        "Avslutningskoder:\n"
        "  0  hent: dataene er hentet og pennen er tømt; os-versjon: pennen svarte\n"
        "  1  en feil i datamappen stoppet hentingen før mottaket; ingenting er hentet\n"
        "  2  feil bruk: ukjent kommando eller valg, eller et valg uten verdi\n"
        "  3  dataene er hentet, men pennen er IKKE tømt og har fortsatt dataene\n"
        "  4  ingenting brukbart kom fra pennen (os-versjon: ikke noe svar)\n"
        "  5  ikke satt opp: ingen gyldig port, eller en datamappe som ikke kan skrives\n"
        "  6  en annen henting bruker datamappen eller dokkens port\n"
        "  7  dokkprogrammet eller pennens styringsprogram mangler eller starter ikke\n"
        "  8  kjøringen trengte svar fra en person og fikk «Nei»\n"
        "  9  dataene er hentet og pennen er tømt, men de er ikke ført i loggen eller har ikke\n"
        "     fått navn; filen ligger som PLDATA.OPL, og neste henting gjør det ferdig\n"
        "  10  sjekk: minst én sjekk fant en feil");
}

} // namespace velkar::cli
