// Windows' own means under the program's safety: the settings in the registry where the
// earlier program kept them, the folder and port locks (LockFileEx) held by another process,
// the rename that never replaces (MoveFileEx), the flush before the reply, the reasons of
// Windows' error codes in Norwegian, and whether a COM port is there and free.
#include "common/FetchLock.h"
#include "common/FileSystem.h"
#include "common/FolderPath.h"
#include "common/SystemReason.h"
#include "core/SettingsStore.h"
#include "devices/controls/WindowsPort.h"
#include "maintain/ImageFolders.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUuid>

#include <algorithm>
#include <cstdio>
#include <string>

#include <windows.h>

using namespace velkar;

namespace {

// A registry key of the test's own under HKEY_CURRENT_USER\Software, removed at the end.
struct TestRoot {
    QString name =
        QStringLiteral("Software\\Velkar-test-") + QUuid::createUuid().toString(QUuid::Id128);
    QString path() const { return QStringLiteral("HKEY_CURRENT_USER\\") + name; }
    ~TestRoot() { ::RegDeleteTreeW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(name.utf16())); }
};

// The value as the registry holds it, with its type.
struct RawValue {
    DWORD type = REG_NONE;
    QString text;
    bool found = false;
};

RawValue readRaw(const QString& key, const QString& value) {
    HKEY handle;
    RawValue raw;
    if (::RegOpenKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.utf16()), 0, KEY_READ,
                        &handle) != ERROR_SUCCESS)
        return raw;
    wchar_t buffer[1024] = {};
    DWORD size = sizeof buffer - sizeof(wchar_t);
    raw.found =
        ::RegQueryValueExW(handle, reinterpret_cast<LPCWSTR>(value.utf16()), nullptr, &raw.type,
                           reinterpret_cast<BYTE*>(buffer), &size) == ERROR_SUCCESS;
    raw.text = QString::fromWCharArray(buffer);
    ::RegCloseKey(handle);
    return raw;
}

// What the earlier program's SaveSetting left: a string value in a key per section.
void writeRaw(const QString& key, const QString& value, const QString& text) {
    HKEY handle;
    QVERIFY(::RegCreateKeyExW(HKEY_CURRENT_USER, reinterpret_cast<LPCWSTR>(key.utf16()), 0, nullptr,
                              0, KEY_WRITE, nullptr, &handle, nullptr) == ERROR_SUCCESS);
    ::RegSetValueExW(handle, reinterpret_cast<LPCWSTR>(value.utf16()), 0, REG_SZ,
                     reinterpret_cast<const BYTE*>(text.utf16()),
                     DWORD((text.size() + 1) * sizeof(wchar_t)));
    ::RegCloseKey(handle);
}

// The second process: takes the lock, says so on its output, and holds it until killed.
int holdLock(const QString& path) {
    FetchLock lock;
    if (lock.acquire(path) != FetchLock::Outcome::Taken)
        return 2;
    std::fputs("held\n", stdout);
    std::fflush(stdout);
    ::Sleep(INFINITE);
    return 0;
}

} // namespace

class TestWindowsPlatform : public QObject {
    Q_OBJECT
private slots:
    // The store's values are string values at <root>\<application>\<section>, value <key>.
    void settingsAreStringValuesWhereTheEarlierProgramKeptThem() {
        TestRoot root;
        RegistrySettingsStore store(root.path());
        store.LagreInnstilling("Velkar", "DataPenner", "OPLPort", "7");
        store.LagreInnstilling("Velkar", "frmDataInn", "ZLMMappe", "C:\\Data æøå\\");
        const RawValue port = readRaw(root.name + "\\Velkar\\DataPenner", "OPLPort");
        QVERIFY(port.found);
        QCOMPARE(port.type, DWORD(REG_SZ));
        QCOMPARE(port.text, "7");
        QCOMPARE(readRaw(root.name + "\\Velkar\\frmDataInn", "ZLMMappe").text, "C:\\Data æøå\\");

        writeRaw(root.name + "\\Velkar\\frmDataInn", "Left", "-60");
        QCOMPARE(store.LeseInnstilling("Velkar", "frmDataInn", "Left", "0"), "-60");
        QCOMPARE(store.LeseInnstilling("Velkar", "frmDataInn", "Top", "d"), "d");
        QCOMPARE(store.LeseInnstilling("Annen", "DataPenner", "OPLPort", "d"), "d");
        QCOMPARE(RegistrySettingsStore().place("Velkar"),
                 "HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Velkar");
    }

    // Every value under the application's key, the store's own and one written by another
    // program, by section and key as the store names them; another application's are not.
    void settingsListedByTheirAddress() {
        TestRoot root;
        RegistrySettingsStore store(root.path());
        store.LagreInnstilling("Velkar", "DataPenner", "OPLPort", "7");
        store.LagreInnstilling("Velkar", "Dokk", "Lisens.Pen.Control", "abc");
        store.LagreInnstilling("Velkar", "a/b", "c", "1");
        store.LagreInnstilling("Annen", "DataPenner", "OPLPort", "2");
        writeRaw(root.name + "\\Velkar\\frmDataInn", "Left", "-60");
        QList<SettingsEntry> entries = store.entries("Velkar");
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.section + u'/' + a.key < b.section + u'/' + b.key;
        });
        const QList<SettingsEntry> expected{{"DataPenner", "OPLPort", "7"},
                                            {"Dokk", "Lisens.Pen.Control", "abc"},
                                            {"a/b", "c", "1"},
                                            {"frmDataInn", "Left", "-60"}};
        QCOMPARE(entries, expected);
        QVERIFY(store.entries("Ingen").isEmpty());
    }

    // Another process holds the lock: refused without waiting; once that process is killed,
    // Windows has let go of it and the lock file is gone with the last handle.
    void aLockHeldByAnotherProcessEndsWithIt() {
        QTemporaryDir folder;
        const QString path = dataFolderLockPath(withTrailingSeparator(folder.path()));
        QProcess holder;
        holder.start(QCoreApplication::applicationFilePath(), {"--hold-lock", path});
        QVERIFY(holder.waitForReadyRead(30000));
        QCOMPARE(holder.readLine().trimmed(), "held");

        FetchLock lock;
        QCOMPARE(lock.acquire(path), FetchLock::Outcome::HeldElsewhere);
        QCOMPARE(lock.error(), "Filen er i bruk");
        holder.kill();
        QVERIFY(holder.waitForFinished(30000));
        QCOMPARE(lock.acquire(path), FetchLock::Outcome::Taken);
        FetchLock second; // another handle in the same process is kept out as well
        QCOMPARE(second.acquire(path), FetchLock::Outcome::HeldElsewhere);
        lock.release();
        QVERIFY(!QFile::exists(path));
        QCOMPARE(second.acquire(path), FetchLock::Outcome::Taken);
    }

    void renameNeverReplaces() {
        QTemporaryDir folder;
        const QString from = folder.filePath("OPL.log");
        const QString taken = folder.filePath("LPO 16.12.2026 10.00.00");
        for (const auto& [path, bytes] : {std::pair{from, "new"}, std::pair{taken, "old"}}) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        QString reason;
        QCOMPARE(fs::renameWithoutReplacing(from, taken, &reason), fs::RenameResult::NameTaken);
        QFile old(taken);
        QVERIFY(old.open(QIODevice::ReadOnly));
        QCOMPARE(old.readAll(), "old");
        QCOMPARE(fs::renameWithoutReplacing(from, taken + " (2)", &reason),
                 fs::RenameResult::Renamed);
        QVERIFY(!QFile::exists(from));
        QCOMPARE(fs::renameWithoutReplacing(from, taken + " (3)", &reason),
                 fs::RenameResult::Failed);
        QCOMPARE(reason, "Filen eller mappen finnes ikke");
    }

    void flushAndFreeSpace() {
        QTemporaryDir folder;
        QFile file(folder.filePath("OPL.log"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("8,1234,3.1,1\r\n");
        QCOMPARE(fs::syncFile(file.fileName()), QString()); // while the program has it open
        file.close();
        QCOMPARE(fs::syncFile(folder.filePath("missing")), "Filen eller mappen finnes ikke");
        QCOMPARE(fs::syncFolder(folder.path()), QString());
        const std::optional<qint64> free = fs::freeBytes(folder.path());
        QVERIFY(free && *free > 0);
        QVERIFY(!fs::freeBytes(folder.filePath("no such folder/x")));
    }

    void windowsReasonsInNorwegian_data() {
        QTest::addColumn<quint32>("code");
        QTest::addColumn<QString>("norwegian");
        QTest::newRow("disk full") << quint32(ERROR_DISK_FULL) << "Disken er full";
        QTest::newRow("handle disk full") << quint32(ERROR_HANDLE_DISK_FULL) << "Disken er full";
        QTest::newRow("access denied") << quint32(ERROR_ACCESS_DENIED) << "Ingen tilgang";
        QTest::newRow("write protected")
            << quint32(ERROR_WRITE_PROTECT) << "Filsystemet er skrivebeskyttet";
        QTest::newRow("path not found")
            << quint32(ERROR_PATH_NOT_FOUND) << "Filen eller mappen finnes ikke";
        QTest::newRow("sharing violation") << quint32(ERROR_SHARING_VIOLATION) << "Filen er i bruk";
    }
    // By the code, and in the text Windows gives for it (as Qt's errorString() carries it).
    void windowsReasonsInNorwegian() {
        QFETCH(quint32, code);
        QFETCH(QString, norwegian);
        QCOMPARE(windowsReason(code), norwegian);
        const QString windowsText = qt_error_string(int(code));
        QCOMPARE(withNorwegianReasons("Kunne ikke skrive OPL.log: " + windowsText),
                 "Kunne ikke skrive OPL.log: " + norwegian);
    }

    // A Windows code whose number is also a C error number keeps Windows' own text: code 13 is
    // "The data is invalid.", which the C library's EACCES (13, "Ingen tilgang") must not claim.
    void windowsTextIsNotTakenForACErrorNumber() {
        const QString windowsText = qt_error_string(int(ERROR_INVALID_DATA));
        QVERIFY(!windowsText.isEmpty());
        QCOMPARE(withNorwegianReasons("Kunne ikke lese PLDATA.OPL: " + windowsText),
                 "Kunne ikke lese PLDATA.OPL: " + windowsText);
    }

    // The images in the program's own folder first (where the installer puts them), then the
    // user's; the stamped copy in the user's own folder, never under Program Files.
    void imagesAndTheStampedCopy() {
        test::ServicesFixture fixture;
        fixture.services.executableFolder.clear();
        const QString local =
            folderAsWritten(QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation));
        QCOMPARE(imageFolders(fixture.services),
                 (QStringList{folderAsWritten(QCoreApplication::applicationDirPath()),
                              local + "velkar\\images\\"}));
        QCOMPARE(stampFolder(fixture.services), local + "velkar\\");
        QVERIFY(QDir(local + "velkar").exists());
    }

    // A COM port as the self-check finds it: there and free, not there, or held by another
    // handle. scripts/test-windows sets the ports up: VELKAR_TEST_FREE_PORT leads to a device,
    // VELKAR_TEST_MISSING_PORT nowhere, and VELKAR_TEST_EXCLUSIVE_PORT to what one opener holds
    // alone, as Windows' serial driver holds a real port.
    void comPortsAsTheyStand() {
        const int free = qEnvironmentVariableIntValue("VELKAR_TEST_FREE_PORT");
        const int missing = qEnvironmentVariableIntValue("VELKAR_TEST_MISSING_PORT");
        const int exclusive = qEnvironmentVariableIntValue("VELKAR_TEST_EXCLUSIVE_PORT");
        if (free == 0 || missing == 0 || exclusive == 0)
            QSKIP("no ports set up (scripts/test-windows sets them up)");
        using Kind = dock::WindowsPortState::Kind;
        QCOMPARE(dock::windowsPortState(qint16(free)).kind, Kind::Free);
        const dock::WindowsPortState gone = dock::windowsPortState(qint16(missing));
        QCOMPARE(gone.kind, Kind::Missing);
        QCOMPARE(gone.error, quint32(ERROR_FILE_NOT_FOUND));

        QCOMPARE(dock::windowsPortState(qint16(exclusive)).kind, Kind::Free);
        const std::wstring name = L"\\\\.\\COM" + std::to_wstring(exclusive);
        const HANDLE held = ::CreateFileW(name.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr,
                                          OPEN_EXISTING, 0, nullptr);
        QVERIFY(held != INVALID_HANDLE_VALUE);
        QCOMPARE(dock::windowsPortState(qint16(exclusive)).kind, Kind::InUse);
        ::CloseHandle(held);
        // The check let it go again.
        QCOMPARE(dock::windowsPortState(qint16(exclusive)).kind, Kind::Free);
    }

    void foldersAreWrittenWithBackslashes_data() {
        QTest::addColumn<QString>("given");
        QTest::addColumn<QString>("written");
        QTest::newRow("Qt's form") << "C:/Data/ZLM"
                                   << "C:\\Data\\ZLM\\";
        QTest::newRow("already so") << "C:\\Data\\"
                                    << "C:\\Data\\";
        QTest::newRow("drive") << "D:/"
                               << "D:\\";
        QTest::newRow("share") << "//server/zlm"
                               << "\\\\server\\zlm\\";
    }
    void foldersAreWrittenWithBackslashes() {
        QFETCH(QString, given);
        QFETCH(QString, written);
        QCOMPARE(folderAsWritten(given), written);
        QCOMPARE(withTrailingSeparator(written), written);
    }
};

int main(int argc, char** argv) {
    if (argc == 3 && QByteArray(argv[1]) == "--hold-lock")
        return holdLock(QString::fromLocal8Bit(argv[2]));
    velkar::test::isolateEnvironment();
    QApplication app(argc, argv);
    TestWindowsPlatform test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_windows_platform.moc"
