// The settings store: three-part addressing, defaults, persistence and damaged files.
#include "core/SettingsStore.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>

using namespace velkar;

class TestSettings : public QObject {
    Q_OBJECT
private slots:
    void firstRunReadsDefaults() {
        QTemporaryDir folder;
        IniSettingsStore store(folder.path());
        QCOMPARE(store.LeseInnstilling("Velkar", "frmDataInn", "ZLMMappe", ""), QString());
        QCOMPARE(store.LeseInnstilling("Velkar", "DataPenner", "OPLPort", "0"),
                 QStringLiteral("0"));
        QVERIFY(QDir(folder.path()).isEmpty()); // reading creates nothing
    }

    void valuesPersistAcrossRunsAndAddressesStayApart() {
        QTemporaryDir folder;
        {
            IniSettingsStore run1(folder.path());
            run1.LagreInnstilling("Velkar", "DataPenner", "OPLPort", "7");
            run1.LagreInnstilling("Velkar", "frmDataInn", "ZLMMappe", "/srv/data/a b");
            run1.LagreInnstilling("Velkar", "frmDataInn", "Left", "-60");
            QCOMPARE(run1.LeseInnstilling("Velkar", "DataPenner", "OPLPort", "0"), "7");
        }
        IniSettingsStore run2(folder.path());
        QCOMPARE(run2.LeseInnstilling("Velkar", "DataPenner", "OPLPort", "0"), "7");
        QCOMPARE(run2.LeseInnstilling("Velkar", "frmDataInn", "ZLMMappe", ""), "/srv/data/a b");
        QCOMPARE(run2.LeseInnstilling("Velkar", "frmDataInn", "Left", "0"), "-60");
        // Same key in another section, or another application name: not stored there.
        QCOMPARE(run2.LeseInnstilling("Velkar", "frmDataInn", "OPLPort", "d"), "d");
        QCOMPARE(run2.LeseInnstilling("Annen", "DataPenner", "OPLPort", "d"), "d");
        // An empty value is a stored value, not a missing one.
        run2.LagreInnstilling("Velkar", "frmDataInn", "Top", "");
        QCOMPARE(run2.LeseInnstilling("Velkar", "frmDataInn", "Top", "0"), QString());
    }

    void namesWithSlashesStayOneLevel() {
        QTemporaryDir folder;
        IniSettingsStore store(folder.path());
        store.LagreInnstilling("Velkar", "a/b", "c", "1");
        QCOMPARE(store.LeseInnstilling("Velkar", "a", "b/c", "none"), "none");
        QCOMPARE(store.LeseInnstilling("Velkar", "a/b", "c", "none"), "1");
    }

    // Sections and keys with letters beyond ASCII, written by hand or by the store.
    void namesBeyondAsciiAsWrittenByHand() {
        QTemporaryDir folder;
        IniSettingsStore store(folder.path());
        QFile file(store.filePath("Velkar"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Leverand\xc3\xb8r]\r\nAdresse=https://pen.example.no/bilder\r\n");
        file.close();
        QCOMPARE(store.LeseInnstilling("Velkar", "Leverandør", "Adresse", "none"),
                 "https://pen.example.no/bilder");
        store.LagreInnstilling("Velkar", "Leverandør", "Adresse", "https://ny.example.no");
        QCOMPARE(IniSettingsStore(folder.path())
                     .LeseInnstilling("Velkar", "Leverandør", "Adresse", "none"),
                 "https://ny.example.no");
    }

    // A value with a comma, written by hand or by the store, reads as the text written.
    void valuesWithCommasReadAsWritten_data() {
        QTest::addColumn<QByteArray>("line"); // the ZLMMappe line of a hand-edited file
        QTest::addColumn<QString>("expected");
        QTest::newRow("comma and blank") << QByteArray("ZLMMappe=/srv/a, b") << "/srv/a, b";
        QTest::newRow("commas, no blank") << QByteArray("ZLMMappe=/srv/a,b,,c") << "/srv/a,b,,c";
        QTest::newRow("blanks round the equals sign")
            << QByteArray("ZLMMappe = /srv/a ,  b ") << "/srv/a ,  b";
        QTest::newRow("quoted part") << QByteArray("ZLMMappe=\"/srv/x, y\", z") << "/srv/x, y, z";
        QTest::newRow("comment after the value")
            << QByteArray("ZLMMappe=/srv/a, b ; old folder") << "/srv/a, b";
        QTest::newRow("escaped backslash") << QByteArray("ZLMMappe=/srv/a\\\\, b") << "/srv/a\\, b";
        QTest::newRow("control, hex and octal escapes")
            << QByteArray("ZLMMappe=/srv/a,\\tb\\x41\\101\\q") << "/srv/a,\tbAAq";
        QTest::newRow("no comma") << QByteArray("ZLMMappe=/srv/plain") << "/srv/plain";
    }
    void valuesWithCommasReadAsWritten() {
        QFETCH(QByteArray, line);
        QFETCH(QString, expected);
        QTemporaryDir folder;
        IniSettingsStore store(folder.path());
        QFile file(store.filePath("Velkar"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[DataPenner]\r\nOPLPort=2\r\n\r\n[frmDataInn]\r\nLeft=0\r\n" + line +
                   "\r\nTop=0\r\n");
        file.close();
        QCOMPARE(store.LeseInnstilling("Velkar", "frmDataInn", "ZLMMappe", "none"), expected);
        QCOMPARE(store.LeseInnstilling("Velkar", "frmDataInn", "Left", "none"), "0");
        // Writing another value rewrites the file; the hand-edited value still reads the same.
        store.LagreInnstilling("Velkar", "DataPenner", "OPLPort", "3");
        IniSettingsStore nextRun(folder.path());
        QCOMPARE(nextRun.LeseInnstilling("Velkar", "frmDataInn", "ZLMMappe", "none"), expected);
        QCOMPARE(nextRun.LeseInnstilling("Velkar", "DataPenner", "OPLPort", "0"), "3");
        // The store's own write of the same text reads back exactly, in this run and the next.
        nextRun.LagreInnstilling("Velkar", "frmDataInn", "ZLMMappe", expected);
        QCOMPARE(nextRun.LeseInnstilling("Velkar", "frmDataInn", "ZLMMappe", "none"), expected);
        QCOMPARE(IniSettingsStore(folder.path())
                     .LeseInnstilling("Velkar", "frmDataInn", "ZLMMappe", "none"),
                 expected);
    }

    // Everything stored for an application, by section and key as the store was given them and
    // each value as it reads: the store's own writes and a file edited by hand.
    void everyEntryByItsAddress() {
        QTemporaryDir folder;
        IniSettingsStore store(folder.path());
        QVERIFY(store.entries("Velkar").isEmpty());
        QFile file(store.filePath("Velkar"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[Leverand\xc3\xb8r]\r\nAdresse=https://pen.example.no/bilder\r\n"
                   "[frmDataInn]\r\nZLMMappe=/srv/a, b\r\n");
        file.close();
        store.LagreInnstilling("Velkar", "a/b", "c%d", "1");
        store.LagreInnstilling("Velkar", "Dokk", "Lisens.Pen.Control", "");
        store.LagreInnstilling("Annen", "DataPenner", "OPLPort", "2");
        QList<SettingsEntry> entries = store.entries("Velkar");
        std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) {
            return a.section + u'/' + a.key < b.section + u'/' + b.key;
        });
        const QList<SettingsEntry> expected{
            {"Dokk", "Lisens.Pen.Control", ""},
            {"Leverandør", "Adresse", "https://pen.example.no/bilder"},
            {"a/b", "c%d", "1"},
            {"frmDataInn", "ZLMMappe", "/srv/a, b"}};
        QCOMPARE(entries, expected);
    }

    void damagedFileReadsAsDefaultsAndIsKept() {
        QTemporaryDir folder;
        IniSettingsStore store(folder.path());
        QFile file(store.filePath("Velkar"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QByteArray garbage;
        for (int i = 0; i < 4096; ++i)
            garbage.append(char((i * 7919 + 13) % 256));
        file.write(garbage);
        file.close();
        QCOMPARE(store.LeseInnstilling("Velkar", "DataPenner", "OPLPort", "0"), "0");
        QCOMPARE(QFileInfo(file.fileName()).size(), garbage.size()); // a read never truncates
        store.LagreInnstilling("Velkar", "DataPenner", "OPLPort", "3");
        QCOMPARE(store.LeseInnstilling("Velkar", "DataPenner", "OPLPort", "0"), "3");
        // Whatever the damaged file held is still somewhere in the folder.
        qint64 kept = 0;
        for (const QFileInfo& info : QDir(folder.path()).entryInfoList(QDir::Files))
            kept = qMax(kept, info.size());
        QCOMPARE(kept, qint64(garbage.size()));
    }

    void unwritableStoreNeverEndsTheProgram() {
        QTemporaryDir folder;
        IniSettingsStore store(folder.path());
        QVERIFY(QDir().mkpath(store.filePath("Velkar"))); // a folder where the file should be
        store.LagreInnstilling("Velkar", "DataPenner", "OPLPort", "3");
        QCOMPARE(store.LeseInnstilling("Velkar", "DataPenner", "OPLPort", "0"), "0");
        // A store folder that is a file.
        QFile blocker(folder.filePath("blocked"));
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        IniSettingsStore blocked(folder.filePath("blocked"));
        blocked.LagreInnstilling("Velkar", "DataPenner", "OPLPort", "3");
        QCOMPARE(blocked.LeseInnstilling("Velkar", "DataPenner", "OPLPort", "0"), "0");
    }
};

VELKAR_TEST_MAIN(TestSettings)
#include "test_settings.moc"
