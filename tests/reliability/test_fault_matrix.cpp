// Every fault of the virtual pen and of the files around the program, end to end through the
// real window on virtual time: each ends with its message, the window enabled with the normal
// pointer, and nothing of the pen's data lost.
#include "core/SettingsStore.h"
#include "maintain/Transfer.h"
#include "tests/reliability/PenRig.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

using namespace velkar;
using namespace velkar::test;

using Arrange = std::function<void(PenRig&)>;
// The data tables carry the arranging step itself as a column, so its type is made known to Qt's
// meta-type system; the macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Arrange)

namespace {

// The expected texts are compared with startsWith, so the punctuation matters: the full stop here
// keeps this text from matching kNotEmptied, which goes on with a comma. kLeftoverKept and
// kLeftoverNotSaved differ in the same way.
const QString kFetched = QStringLiteral("Data fra penn er hentet.");
const QString kNotEmptied = QStringLiteral("Data fra penn er hentet, men pennen er IKKE tømt:");
const QString kDownloadFailed = QStringLiteral("Nedlastning feilet!");
const QString kLeftoverKept =
    QStringLiteral("En tidligere henting ble avbrutt før filen PLDATA.OPL fikk sitt navn.");
const QString kLeftoverNotSaved =
    QStringLiteral("En tidligere henting ble avbrutt før filen PLDATA.OPL fikk sitt navn, og "
                   "filen kunne ikke sikres:");
// Not the start of a message but a line within one: the `line` column looks for it among the whole
// lines of all texts shown.
const QString kFullFolder = QStringLiteral("Datamappen er full.");
const QString kNameAtStart = QStringLiteral("LPO 25.10.2017 13.55.58"); // the timeline's start
// The name of the copy of the leftover below: its time and its pen ID.
const QString kLeftoverName = QStringLiteral("LPO 24.10.2017 09.00.00 0007");
// Both lines count as results for countedLines: columns 27 to 38 are "7 09:00:00" in the first and
// "000000000701" in the second, neither being the excluded "121223233434". So both must turn up in
// the log once the leftover is kept.
const QByteArray kLeftover = "0007i LBB V02.37 24.10.2017 09:00:00\r\n"
                             "3.91 24.10.2017 08:59:00 K000000000701\r\n";
// Log content from before the fetch. Holdings remembers it, and the later log must begin with
// exactly these bytes; what follows them counts as new.
const QByteArray kEarlierLog = "\r\n24.10.2017 08:00:00  --------------------------\r\n"
                               "3.90 24.10.2017 07:59:00 K000000000777\r\n";

// The closing parenthesis belongs to the compared text, so number 3 cannot pass for 30 under
// startsWith.
QString commError(int number) {
    return QStringLiteral("Feil i Kommunikasjon med Penn! (Feil nr: %1)").arg(number);
}

// Turns a change of the fault switches into an arranging step. `fault` is captured by value
// because the step runs long after the data function that built it has returned.
Arrange penFault(const std::function<void(PenFaults&)>& fault) {
    return [fault](PenRig& rig) {
        rig.setPen([&](PenState& pen) { fault(pen.faults); });
    };
}

// A record that makes the received file's last ID line carry `id` (columns 1 to 4).
Arrange penIdLine(const QString& id) {
    // `id` has to be four characters long to fill those columns: "a/b/" gives the record "a/b/i
    // LBB V02.37". It is appended after the pen's other records so that its ID is the one that
    // counts.
    return [id](PenRig& rig) {
        rig.setPen([&](PenState& pen) { pen.records << id + QStringLiteral("i LBB V02.37"); });
    };
}

// A received file that a fetch killed after its reply left in the data folder.
Arrange leftover() {
    return [](PenRig& rig) {
        const QString path = rig.data(QStringLiteral("PLDATA.OPL"));
        writeAll(path, kLeftover);
        // Set after the content, since writing would renew the file's time. It agrees with the
        // time in the ID line and with the one in kLeftoverName.
        setWrittenAt(path, QDateTime(QDate(2017, 10, 24), QTime(9, 0)));
    };
}

// The data folder on a small disk of its own, filled to the last byte after `before` has put
// its files there.
Arrange fullDataFolder(const Arrange& before = {}) {
    // The steps must keep this order: mount, log, `before`, fill. Once the disk is filled nothing
    // more can be put on it.
    return [before](PenRig& rig) {
        // Without the mount the step ends here with skipReason set, and fetch() skips the row
        // instead of running it on an ordinary disk.
        if (!rig.dataFolderOnSmallDisk())
            return;
        // The log that fetch() wrote earlier lies under the mount point and is hidden by the new,
        // empty disk, so it is written again on the disk itself.
        writeAll(rig.logPath(), kEarlierLog);
        if (before)
            before(rig);
        rig.smallDisk->fill(QStringLiteral("fyll"));
    };
}

Arrange replaceWithFolder(const QString& name) {
    return [name](PenRig& rig) {
        const QString path = rig.data(name);
        // A folder cannot be made where a file lies. The result is not checked because there may
        // be no such file, as with the final name; OPL.log, on the other hand, does exist by then.
        QFile::remove(path);
        QVERIFY(QDir().mkpath(path));
    };
}

// `make` decides what takes the image's place: a broken image, a folder, or nothing at all when it
// does nothing, which leaves the image missing.
Arrange replaceImage(const QString& name, const std::function<void(const QString&)>& make) {
    return [name, make](PenRig& rig) {
        const QString path = rig.programFolder() + u'/' + name;
        QVERIFY(QFile::remove(path));
        make(path);
    };
}

// A folder standing at a file's path makes opening that path for writing fail, for root as well,
// where taking away write permission would not stop root.
void makeFolder(const QString& path) {
    QVERIFY(QDir().mkpath(path));
}

// Line 2 has a wrong checksum; line 3 holds the ID placeholder, so a program image is stamped and
// handed to the loader, which refuses it.
void writeBrokenImage(const QString& path) {
    writeAll(path, "S00600004844521B\r\nS1070000414243447C\r\nS10700043939393910\r\n"
                   "S9030000FC\r\n");
}

// An image that is missing or is a folder comes back as empty content, because readAll cannot open
// it; transfer() uses that to leave it out of its comparison.
QMap<QString, QByteArray> imagesIn(const QString& folder) {
    QMap<QString, QByteArray> images;
    for (const QString& name : kSampleImageNames)
        images.insert(name, readAll(folder + u'/' + name));
    return images;
}

// A received file that the pen was not told to give up, set aside: "PLDATA.OPL.avbrutt" and
// the time it was written.
const QString kSetAside = QStringLiteral("PLDATA.OPL.avbrutt *");
// Third message of the row where OPL.log is a folder: the pen is emptied, yet the entry could not
// be logged.
const QString kNotHandedOn = QStringLiteral("Dataene fra pennen er IKKE levert videre");

// The file of `folder` that `name` names; a name ending in "*" stands for the one file that
// begins with the rest.
QString nameIn(const QString& folder, const QString& name) {
    // The asterisk serves as the wildcard of entryList, standing for a time the table cannot know.
    // With no match or several, the pattern comes back unchanged, so the caller's check for the
    // file fails and lists what the folder holds.
    if (!name.endsWith(u'*'))
        return name;
    const QStringList found = QDir(folder).entryList({name}, QDir::Files);
    return found.size() == 1 ? found.first() : name;
}

// While the pen still holds records, none of what it gave may reach the downstream program:
// no "LPO ..." file holds them and the log did not take their lines, or they would come twice.
void checkNotHandedOn(PenRig& rig, const Holdings& before) {
    // Cut at the old length, so lines logged before this fetch do not count. A log that is a
    // folder reads as empty.
    const QByteArray newLog = readAll(rig.logPath()).mid(before.log.size());
    const QMap<QString, QByteArray> filesAfter = dataFiles(rig.dataFolder());
    // Looks at what this fetch delivered, not at a leftover: a leftover's lines may rightly enter
    // the log while the pen still holds newer records.
    for (const QByteArray& delivered : rig.delivered) {
        // Three conditions must meet for a failure: an "LPO " name, the delivered content, and a
        // name that was not there before. The same content under PLDATA.OPL or the set-aside name
        // is allowed.
        for (auto it = filesAfter.cbegin(); it != filesAfter.cend(); ++it)
            QVERIFY2(!(it.key().startsWith(QLatin1String("LPO ")) && it.value() == delivered &&
                       !before.files.contains(it.key())),
                     qPrintable(QStringLiteral("handed on while the pen holds it: ") + it.key()));
        for (const QByteArray& line : countedLines(delivered))
            QVERIFY2(!newLog.contains(line + "\r\n"),
                     qPrintable(QStringLiteral("logged while the pen holds it: ") + line));
    }
}

} // namespace

// Qt Test runs each slot once per row of the slot with the same name plus "_data". Each run builds
// its own PenRig, so rows share no pen, folder or window. A Q_OBJECT class defined in a .cpp needs
// the .moc include at the end.
class TestFaultMatrix : public QObject {
    Q_OBJECT
private slots:
    // A row must stream seven values in the order of the columns. The arranging step is merely
    // stored here; it runs later, in fetch(), on that row's own rig.
    void fetch_data() {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QStringList>("messages"); // first lines, in order
        QTest::addColumn<bool>("penEmptied");
        QTest::addColumn<QString>("finalName"); // of the received file; empty: none
        // False drops the demand that delivered lines are in OPL.log. That covers a log that
        // cannot be written, and also a fetch that must not log because the pen was not emptied.
        QTest::addColumn<bool>("logWritable");
        // The leftover's copy that must be kept (its lines then logged once), or empty.
        QTest::addColumn<QString>("leftoverKeptAs");
        // A message that must be shown whole-line somewhere, or empty.
        QTest::addColumn<QString>("line");

        // "0001" is the ID in the unaltered pen's data. Virtual time starts at a fixed moment, so
        // the whole name is known in advance. Steps that need it capture a copy, as this local is
        // gone when they run.
        const QString normalName = kNameAtStart + QStringLiteral(" 0001");
        // The return type is spelled out because a deduced one would drop the reference, and
        // QTestData cannot be copied.
        const auto row = [](const char* name) -> QTestData& {
            return QTest::newRow(name);
        };
        // The empty Arrange is allowed: fetch() tests it before calling, since calling an empty
        // std::function throws.
        row("no fault") << Arrange() << QStringList{kFetched} << true << normalName << true
                        << QString() << QString();
        row("receive error 7") << penFault([](PenFaults& f) { f.receiveError = 7; })
                               << QStringList{commError(7)} << false << QString() << true
                               << QString() << QString();
        // The lowest value of a qint16, the type the link's calls return; it has to reach the
        // message with its sign.
        row("receive error -32768") << penFault([](PenFaults& f) { f.receiveError = -32768; })
                                    << QStringList{commError(-32768)} << false << QString() << true
                                    << QString() << QString();
        row("no answer") << penFault([](PenFaults& f) { f.noAnswer = true; })
                         << QStringList{kDownloadFailed} << false << QString() << true << QString()
                         << QString();
        row("stall at 0 %") << penFault([](PenFaults& f) { f.stallPercent = 0; })
                            << QStringList{kDownloadFailed} << false << QString() << true
                            << QString() << QString();
        // An empty final name demands the same file names as before the fetch, so a half-received
        // PLDATA.OPL must not stay behind.
        row("stall at 50 %") << penFault([](PenFaults& f) { f.stallPercent = 50; })
                             << QStringList{kDownloadFailed} << false << QString() << true
                             << QString() << QString();
        row("burst") << penFault([](PenFaults& f) { f.burst = true; }) << QStringList{kFetched}
                     << true << normalName << true << QString() << QString();
        // Ends with the same error number as the silent loader below, and nothing is delivered.
        row("never COMPLETE") << penFault([](PenFaults& f) { f.noComplete = true; })
                              << QStringList{commError(3)} << false << QString() << true
                              << QString() << QString();
        // Still a full success for a fetch, whereas a transfer under the same fault shows code
        // 1020 in its status.
        row("status 1020") << penFault([](PenFaults& f) { f.status1020 = true; })
                           << QStringList{kFetched} << true << normalName << true << QString()
                           << QString();
        row("percentages out of range")
            << penFault([](PenFaults& f) { f.percentOutOfRange = true; }) << QStringList{kFetched}
            << true << normalName << true << QString() << QString();
        row("silent loader") << penFault([](PenFaults& f) { f.silentLoader = true; })
                             << QStringList{commError(3)} << false << QString() << true << QString()
                             << QString();
        row("all faults but the receive error") << penFault([](PenFaults& f) {
            // On their own these three faults leave a fetch successful, as the rows above show;
            // the stall at 30 % is what decides this outcome.
            f.burst = f.status1020 = f.percentOutOfRange = true;
            f.stallPercent = 30;
        }) << QStringList{kDownloadFailed} << false
                                                << QString() << true << QString() << QString();
        // load() has already given the window the pen's port when this step runs, so moving the
        // dock to port 2 afterwards leaves the window asking on the old one.
        row("dock on another port")
            << Arrange([](PenRig& rig) { rig.setPen([](PenState& pen) { pen.port = 2; }); })
            << QStringList{commError(2)} << false << QString() << true << QString() << QString();
        // The pen ends empty although penEmptied is false; the check accepts this because there
        // were no records before the fetch either.
        row("empty pen") << Arrange([](PenRig& rig) { rig.setPen(emptyPen); })
                         << QStringList{kDownloadFailed} << false << QString() << true << QString()
                         << QString();
        row("missing data folder")
            << Arrange([](PenRig& rig) { QVERIFY(QDir(rig.dataFolder()).removeRecursively()); })
            << QStringList{QStringLiteral("Du har ikke tilstrekkelige rettigheter i mappen: ")}
            << false << QString() << true << QString() << QString();
        // Same expected message as for the missing folder. The folder must go first, since a file
        // cannot be written over it.
        row("a file where the data folder should be") << Arrange([](PenRig& rig) {
            QVERIFY(QDir(rig.dataFolder()).removeRecursively());
            writeAll(rig.dataFolder(), "not a folder");
        }) << QStringList{QStringLiteral("Du har ikke tilstrekkelige rettigheter i mappen: ")}
                                                      << false << QString() << true << QString()
                                                      << QString();
        // The pen is emptied but the log cannot take the entry: the file is not handed on, and
        // stays as PLDATA.OPL for the next fetch to log and name.
        row("OPL.log is a folder")
            << replaceWithFolder(QStringLiteral("OPL.log"))
            << QStringList{QStringLiteral("Loggfilen "), kFetched, kNotHandedOn} << true
            << QStringLiteral("PLDATA.OPL") << false << QString() << QString();
        row("final name exists")
            << Arrange([normalName](PenRig& rig) { writeAll(rig.data(normalName), "earlier"); })
            << QStringList{QStringLiteral("Filen \"%1\" fantes fra før i datamappen.")
                               .arg(normalName),
                           kFetched}
            << true << normalName + QStringLiteral(" (2)") << true << QString() << QString();
        // Holdings lists files, not folders, so this obstacle is not among the earlier files; the
        // received file must still step aside to " (2)".
        row("final name is a folder")
            << replaceWithFolder(normalName)
            << QStringList{QStringLiteral("Filen \"%1\" fantes fra før i datamappen.")
                               .arg(normalName),
                           kFetched}
            << true << normalName + QStringLiteral(" (2)") << true << QString() << QString();
        // Slashes would be read as folder separators in a file name, so "a/b/" has to become
        // "a_b_".
        row("pen ID with slashes")
            << penIdLine(QStringLiteral("a/b/")) << QStringList{kFetched} << true
            << kNameAtStart + QStringLiteral(" a_b_") << true << QString() << QString();
        // Dots are replaced as well as slashes, so all four characters of "../." turn into
        // underscores.
        row("pen ID ..") << penIdLine(QStringLiteral("../.")) << QStringList{kFetched} << true
                         << kNameAtStart + QStringLiteral(" ____") << true << QString()
                         << QString();
        // Blanks are kept: the three in the expected name are the separator and the two from the
        // ID.
        row("pen ID of blanks and dots")
            << penIdLine(QStringLiteral("  ..")) << QStringList{kFetched} << true
            << kNameAtStart + QStringLiteral("   __") << true << QString() << QString();
        row("pen ID of control characters") << Arrange([](PenRig& rig) {
            rig.alterDelivery = [](const QString& path) {
                QFile file(path);
                // Appending keeps what the pen sent and makes the added line the last ID line.
                // load() calls alterDelivery before it records the delivery, so the comparison
                // includes this line.
                QVERIFY(file.open(QIODevice::Append));
                file.write("\x01\t\x1b\x7fi LBB V02.37\r\n");
            };
        }) << QStringList{kFetched} << true << kNameAtStart + QStringLiteral(" ____")
                                            << true << QString() << QString();
        row("PLDATA.OPL left by an interrupted fetch")
            << leftover() << QStringList{kLeftoverKept, kFetched} << true << normalName << true
            << kLeftoverName << QString();
        // An empty leftover holds nothing: no copy, no word of an interrupted fetch.
        row("empty PLDATA.OPL left") << Arrange([](PenRig& rig) {
            writeAll(rig.data(QStringLiteral("PLDATA.OPL")), QByteArray());
        }) << QStringList{kFetched} << true
                                     << normalName << true << QString() << QString();
        // The copy's name belongs to another file, which stays as it is.
        row("PLDATA.OPL left, the copy's name taken")
            << Arrange([](PenRig& rig) {
                   // Written before the leftover and remembered by Holdings, so it must come
                   // through unchanged while the copy takes " (2)".
                   writeAll(rig.data(kLeftoverName), "en annen fil\r\n");
                   leftover()(rig);
               })
            << QStringList{kLeftoverKept, kFetched} << true << normalName << true
            << kLeftoverName + QStringLiteral(" (2)") << QString();
        // The leftover is kept under its own name before the receive, whatever the receive does.
        row("PLDATA.OPL left, receive error") << Arrange([](PenRig& rig) {
            leftover()(rig);
            rig.setPen([](PenState& pen) { pen.faults.receiveError = 7; });
        }) << QStringList{kLeftoverKept, commError(7)}
                                              << false << QString() << true << kLeftoverName
                                              << QString();
        row("PLDATA.OPL left, empty pen") << Arrange([](PenRig& rig) {
            leftover()(rig);
            rig.setPen(emptyPen);
        }) << QStringList{kLeftoverKept, kDownloadFailed}
                                          << false << QString() << true << kLeftoverName
                                          << QString();
        // The pen falls silent after half its file; the leftover, kept under its own name before
        // the receive, stays so.
        row("PLDATA.OPL left, stall at 50 %") << Arrange([](PenRig& rig) {
            leftover()(rig);
            rig.setPen([](PenState& pen) { pen.faults.stallPercent = 50; });
        }) << QStringList{kLeftoverKept, kDownloadFailed}
                                              << false << QString() << true << kLeftoverName
                                              << QString();
        // Full disks: a real tmpfs of 64 KB, filled to the last byte.
        row("data folder full") << fullDataFolder() << QStringList{kDownloadFailed} << false
                                << QString() << true << QString() << kFullFolder;
        row("data folder full, the link claims completion") << fullDataFolder([](PenRig& rig) {
            // The end is reported although the disk has no room, so there is one delivery,
            // whatever the file then holds. It must keep the name PLDATA.OPL, the pen must keep
            // its records, and nothing may be logged or handed on.
            rig.setPen([](PenState& pen) { pen.faults.writeIgnoresErrors = true; });
        }) << QStringList{kDownloadFailed} << false << QStringLiteral("PLDATA.OPL")
                                                            << true << QString() << kFullFolder;
        // The single expected message shows that the fetch goes no further. PLDATA.OPL must stay
        // in place with its content, and no new data may be received over it.
        row("PLDATA.OPL left on a full data folder")
            << fullDataFolder(leftover()) << QStringList{kLeftoverNotSaved} << false << QString()
            << true << QString() << kFullFolder;
        // OK.txt belongs in the current folder, which is the work folder here. The pen's data
        // arrives whole but the pen keeps its records, so the received file is set aside and its
        // lines stay out of the log, which is why logWritable is false.
        row("OK.txt cannot be written") << Arrange([](PenRig& rig) {
            makeFolder(rig.workFolder() + QStringLiteral("/OK.txt"));
        }) << QStringList{kNotEmptied} << false
                                        << kSetAside << false << QString() << QString();
    }

    // Runs one row: build and load the rig, arrange the fault, remember what exists, click OPL,
    // then compare messages, window, pen, folder and log.
    void fetch() {
        QFETCH(Arrange, arrange);
        QFETCH(QStringList, messages);
        QFETCH(bool, penEmptied);
        QFETCH(QString, finalName);
        QFETCH(bool, logWritable);
        QFETCH(QString, leftoverKeptAs);
        QFETCH(QString, line);

        PenRig rig;
        // Declared after the rig and so destroyed before it, while the folder it refers to still
        // belongs to a living rig.
        CurrentFolder cwd(rig.workFolder());
        writeAll(rig.logPath(), kEarlierLog);
        // Loaded before the fault is arranged, so the window starts on a sound folder and port and
        // the fault meets the fetch, not the start-up.
        rig.load();
        if (arrange)
            arrange(rig);
        // The skip has to be made here: inside the arranging step it would leave just that step,
        // and the test would go on.
        if (!rig.skipReason.isEmpty())
            QSKIP(qPrintable(rig.skipReason));
        // Taken after arranging, so leftovers and files in the way count as earlier files, while
        // those the step removed are not missed.
        const Holdings before(rig);

        // The click returns when the fetch is over, as it runs on virtual time, so the results can
        // be checked at once.
        rig.window->OPL->click();

        // Equal counts come first, which keeps the index below in range and catches surplus
        // messages. The texts themselves need to match only at their start, as some go on with a
        // path or a reason.
        QCOMPARE(rig.messageHeads().size(), messages.size());
        for (qsizetype i = 0; i < messages.size(); ++i)
            QVERIFY2(rig.messageHeads()[i].startsWith(messages[i]),
                     qPrintable(rig.messageHeads()[i]));
        rig.checkGivenBack();
        checkNothingLost(rig, before, logWritable);
        QCOMPARE(rig.dock.pen.reload().records.isEmpty(),
                 penEmptied || before.penRecords.isEmpty());
        if (finalName.isEmpty()) {
            QVERIFY(rig.delivered.isEmpty());
            // The keys of a QMap are sorted. After PLDATA.OPL is swapped for the copy's name, the
            // list is sorted again to be comparable with the folder's keys.
            QStringList names = before.files.keys();
            if (!leftoverKeptAs.isEmpty()) {
                names.removeAll(QStringLiteral("PLDATA.OPL"));
                names.append(leftoverKeptAs);
                names.sort();
            }
            QCOMPARE(dataFiles(rig.dataFolder()).keys(), names);
        } else {
            QCOMPARE(rig.delivered.size(), 1);
            const QString name = nameIn(rig.dataFolder(), finalName);
            QVERIFY2(QFileInfo::exists(rig.data(name)),
                     qPrintable(QStringList(dataFiles(rig.dataFolder()).keys()).join(u'|')));
            QCOMPARE(readAll(rig.data(name)), rig.delivered.first());
        }
        if (!rig.dock.pen.reload().records.isEmpty())
            checkNotHandedOn(rig, before);
        if (!line.isEmpty()) {
            // A text may span several lines; joining all texts and splitting them again at the
            // line ends lets `line` match one complete line of any of them.
            const QStringList texts = rig.base.dialogs.texts();
            QVERIFY2(
                texts.join(QStringLiteral("\r\n")).split(QStringLiteral("\r\n")).contains(line),
                qPrintable(texts.join(u'|')));
        }
        if (!leftoverKeptAs.isEmpty()) {
            // Kept under its own name, PLDATA.OPL gone or holding new data, and its lines logged
            // once.
            QCOMPARE(readAll(rig.data(leftoverKeptAs)), kLeftover);
            // A missing PLDATA.OPL reads as empty and passes too.
            QVERIFY(readAll(rig.data(QStringLiteral("PLDATA.OPL"))) != kLeftover);
            const QByteArray newLog = readAll(rig.logPath()).mid(before.log.size());
            // Counting rather than searching: a leftover logged both when it is kept and again
            // later would give 2 and fail.
            for (const QByteArray& counted : countedLines(kLeftover))
                QCOMPARE(newLog.count(counted + "\r\n"), 1);
        }
    }

    // Both transfers under every fault of the virtual pen and of their image files.
    void transfer_data() {
        QTest::addColumn<bool>("program");
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<QStringList>("messages");
        QTest::addColumn<QString>("status"); // Label3 at the end
        QTest::addColumn<bool>("loaded");

        const QString done = QStringLiteral("Lasting fullført");
        const QString notAwake = QStringLiteral("Pennen svarer ikke, den er ikke vekket");
        const QString noType = QStringLiteral("Greide ikke finne OPL typen.");
        // The same faults are run for both jobs, with the job's name put before the row's to keep
        // the row names distinct.
        for (const bool program : {false, true}) {
            const QString job = program ? QStringLiteral("program: ") : QStringLiteral("OS: ");
            const QString image =
                program ? QStringLiteral("KVTIDR.S32") : QStringLiteral("LBBV0237.S32");
            const auto row = [&](const char* name) -> QTestData& {
                // The row already streams `program`, so the rows below supply the other four
                // columns.
                return QTest::newRow(qPrintable(job + QLatin1String(name))) << program;
            };
            row("no fault") << Arrange() << QStringList() << done << true;
            // Faults in receiving over the pen link do not touch a load, which goes through the
            // pen loader; hence the normal end here and in the next row.
            row("receive error") << penFault([](PenFaults& f) { f.receiveError = 7; })
                                 << QStringList() << done << true;
            row("no answer on the link") << penFault([](PenFaults& f) { f.noAnswer = true; })
                                         << QStringList() << done << true;
            // No message is expected: the status keeps the last percentage reported, and the pen
            // must be unchanged.
            row("stall at 50 %") << penFault([](PenFaults& f) { f.stallPercent = 50; })
                                 << QStringList() << QStringLiteral("Laster 50 %") << false;
            row("burst") << penFault([](PenFaults& f) { f.burst = true; }) << QStringList() << done
                         << true;
            row("never COMPLETE") << penFault([](PenFaults& f) { f.noComplete = true; })
                                  << QStringList() << notAwake << false;
            row("status 1020") << penFault([](PenFaults& f) { f.status1020 = true; })
                               << QStringList()
                               << QStringLiteral("Lasting fullført med feilkode 1020") << true;
            row("percentages out of range")
                << penFault([](PenFaults& f) { f.percentOutOfRange = true; }) << QStringList()
                << done << true;
            // An empty status means that Label3 is not checked; here the message alone tells the
            // outcome.
            row("silent loader") << penFault([](PenFaults& f) { f.silentLoader = true; })
                                 << QStringList{noType} << QString() << false;
            row("missing image")
                << replaceImage(image, [](const QString&) {})
                << QStringList{QStringLiteral("Filen: %1 eksisterer ikke!").arg(image)} << QString()
                << false;
            // The image exists, so the loader gets it and reports the bad line in the status, not
            // in a message box.
            row("broken image") << replaceImage(image, writeBrokenImage) << QStringList()
                                << QStringLiteral("Feil i bildefilen, linje 2: feil sjekksum")
                                << false;
            row("unreadable image (a folder)")
                << replaceImage(image, makeFolder)
                << QStringList{QStringLiteral("Filen: %1 eksisterer ikke!").arg(image)} << QString()
                << false;
        }
        // This row exists for the program job alone, the one that stamps an ID into its image
        // before loading.
        QTest::newRow("program: Temp.s32 cannot be written")
            << true << Arrange([](PenRig& rig) { makeFolder(rig.programFolder() + "/Temp.s32"); })
            << QStringList{QStringLiteral("Greide ikke skrive filen: ")} << QString() << false;
    }

    void transfer() {
        QFETCH(bool, program);
        QFETCH(Arrange, arrange);
        QFETCH(QStringList, messages);
        QFETCH(QString, status);
        QFETCH(bool, loaded);

        PenRig rig;
        rig.load();
        // Gives the pen a known ID, so the end of the test can tell an untouched pen (0001) from a
        // programmed one (0042).
        rig.setPen([](PenState& pen) { pen.id = QStringLiteral("0001"); });
        if (arrange)
            arrange(rig);
        const QStringList recordsBefore = rig.dock.pen.reload().records;
        const QMap<QString, QByteArray> imagesBefore = imagesIn(rig.programFolder());
        // The answers are queued in advance because the click runs the whole job before it
        // returns. The ID typed as "42" must reach the pen as the four digits "0042".
        rig.base.dialogs.inputAnswers.enqueue(QStringLiteral("42"));
        rig.base.dialogs.yesNoAnswers.enqueue(true);

        (program ? rig.window->Command1 : rig.window->Command3)->click();

        QCOMPARE(rig.messageHeads().size(), messages.size());
        for (qsizetype i = 0; i < messages.size(); ++i)
            QVERIFY2(rig.messageHeads()[i].startsWith(messages[i]),
                     qPrintable(rig.messageHeads()[i]));
        if (!status.isEmpty())
            QVERIFY2(rig.window->Label3->text().startsWith(status),
                     qPrintable(rig.window->Label3->text()));
        rig.checkGivenBack();

        // The images are only read; the pen changes only by a load that ended well, and then
        // only as the job says (a new OS erases the pen, a program gives it the ID).
        const QMap<QString, QByteArray> imagesAfter = imagesIn(rig.programFolder());
        for (const QString& name : kSampleImageNames) {
            // Leaves out images that the row removed or replaced by a folder, where there is no
            // earlier content to compare.
            if (QFileInfo(rig.programFolder() + u'/' + name).isFile() &&
                !imagesBefore.value(name).isEmpty())
                QCOMPARE(imagesAfter.value(name), imagesBefore.value(name));
        }
        const PenState pen = rig.dock.pen.reload();
        // After a good program load the pen has ID 0042 and its old records; after a good OS load
        // it has ID 0001 and no records; after a failed load, 0001 and the old records.
        QCOMPARE(pen.id, loaded && program ? QStringLiteral("0042") : QStringLiteral("0001"));
        QCOMPARE(pen.records, loaded && !program ? QStringList() : recordsBefore);
    }

    // A damaged settings file and a settings path that is a folder: the window opens on the
    // defaults, the settings can be given anew, and a fetch then works.
    void settings_data() {
        QTest::addColumn<Arrange>("arrange");
        QTest::addColumn<bool>("storable");
        QTest::addColumn<QStringList>("loadMessages");

        QTest::newRow("random bytes") << Arrange([](PenRig& rig) {
            QByteArray noise(4096, Qt::Uninitialized);
            quint32 state = 12345;
            // A fixed seed gives the same bytes on every run, so a failure can be repeated. The
            // arithmetic wraps at 32 bits and the top byte is used: the first state is 87628868,
            // which gives the byte 5.
            for (char& byte : noise)
                byte = static_cast<char>((state = state * 1664525u + 1013904223u) >> 24);
            writeAll(rig.base.settings.filePath(kApplicationTitle), noise);
        }) << true << QStringList();
        QTest::newRow("text that is no INI") << Arrange([](PenRig& rig) {
            // Broken in several ways at once: a section header and a quoted value left open, bytes
            // that are not valid UTF-8, and a key on its section's line. Unlike the random bytes,
            // this one brings a message at load.
            writeAll(rig.base.settings.filePath(kApplicationTitle),
                     "[frmDataInn\nZLMMappe=\"unclosed\n\xff\xfe=]]]\n[DataPenner]OPLPort=1");
        }) << true << QStringList{QStringLiteral("Har ikke tilgang til ZLM Mappen: ")};
        // Nothing can be stored when the settings path itself is a folder, hence `storable` is
        // false.
        QTest::newRow("a folder") << Arrange([](PenRig& rig) {
            makeFolder(rig.base.settings.filePath(kApplicationTitle));
        }) << false << QStringList();
    }

    void settings() {
        QFETCH(Arrange, arrange);
        QFETCH(bool, storable);
        QFETCH(QStringList, loadMessages);

        PenRig rig;
        CurrentFolder cwd(rig.workFolder());
        // Writing the settings file does not create its parent folder, so the folder must be there
        // before the row's step runs.
        QDir().mkpath(rig.base.path(QStringLiteral("config")));
        // Arranged before load(), the reverse of the other two tests, because the damage has to be
        // in place when the window reads its settings.
        arrange(rig);
        rig.load();
        rig.checkGivenBack();
        QVERIFY(rig.window->isVisible());
        QCOMPARE(rig.messageHeads().size(), loadMessages.size());
        for (qsizetype i = 0; i < loadMessages.size(); ++i)
            QVERIFY2(rig.messageHeads()[i].startsWith(loadMessages[i]),
                     qPrintable(rig.messageHeads()[i]));
        // Drops the load's messages so that the check after the fetch sees the fetch's own.
        rig.base.dialogs.shown.clear();

        rig.base.store(QStringLiteral("DataPenner"), QStringLiteral("OPLPort"),
                       QStringLiteral("1"));
        QCOMPARE(rig.base.stored(QStringLiteral("DataPenner"), QStringLiteral("OPLPort")),
                 storable ? QStringLiteral("1") : QStringLiteral("<none>"));

        const Holdings before(rig);
        // The fetch is expected to work even where nothing could be stored, because load() puts
        // the data folder and the port straight into the window.
        rig.window->OPL->click();
        QCOMPARE(rig.messageHeads(), QStringList{kFetched});
        rig.checkGivenBack();
        checkNothingLost(rig, before);
    }
};

VELKAR_TEST_MAIN(TestFaultMatrix)
#include "test_fault_matrix.moc"
