// Where an installed program finds the pen's images and writes the stamped copy: a search path of
// data folders (the user's own first) and a private folder of the user's, never the program's
// own folder.
#include "maintain/ImageFolders.h"
#include "maintain/Transfer.h"
#include "tests/support/ServicesFixture.h"
#include "tests/support/TestFiles.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace velkar;
using namespace velkar::test;

namespace {

// The XDG folders of a fresh temporary home, and services that use them (no program folder).
struct InstalledLayout {
    // The variables belong to the whole process and stay set when the struct is gone, so each new
    // layout overwrites them with paths below its own home. Build the layout before calling the
    // functions under test.
    InstalledLayout() {
        qputenv("XDG_DATA_HOME", QFile::encodeName(home.filePath("user-data")));
        // A colon separates the entries, and their order is the order of search: the
        // administrator's "local-share" comes before the system's "share".
        qputenv("XDG_DATA_DIRS",
                QFile::encodeName(home.filePath("local-share") + u':' + home.filePath("share")));
        qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home.filePath("runtime")));
        QDir().mkpath(home.filePath("runtime"));
        // The XDG rules ask for a runtime folder that its owner alone can use, so the mode is set
        // here and not left to the umask.
        QFile::setPermissions(home.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        fixture.services.executableFolder.clear();
    }
    QString imagesIn(const char* base) const { return home.filePath(base) + "/velkar/images/"; }
    void putImage(const char* base, const QString& name, const QByteArray& content) {
        QDir().mkpath(imagesIn(base));
        writeFile(imagesIn(base) + name, content);
    }

    // Declared before the fixture, so the folder exists before the services are built and is
    // removed after they are gone.
    QTemporaryDir home;
    ServicesFixture fixture;
};

} // namespace

class TestImageFolders : public QObject {
    Q_OBJECT
private slots:
    // None of the three image folders exists at this point: the list holds the candidates whether
    // or not they are on disk.
    void searchPathPutsTheUsersOwnFolderFirst() {
        InstalledLayout layout;
        QCOMPARE(imageFolders(layout.fixture.services),
                 (QStringList{layout.imagesIn("user-data"), layout.imagesIn("local-share"),
                              layout.imagesIn("share")}));
    }

    void firstFolderThatHoldsTheImageWins_data() {
        QTest::addColumn<QStringList>("holders"); // data folders that hold the image
        QTest::addColumn<QString>("found");       // the folder whose image is used, or empty
        QTest::newRow("only the system's") << QStringList{"share"} << "share";
        QTest::newRow("administrator's before the system's")
            << QStringList{"share", "local-share"} << "local-share";
        QTest::newRow("the user's own before all")
            << QStringList{"share", "user-data"} << "user-data";
        QTest::newRow("nowhere") << QStringList{} << "";
    }
    void firstFolderThatHoldsTheImageWins() {
        QFETCH(QStringList, holders);
        QFETCH(QString, found);
        InstalledLayout layout;
        // Each copy contains the name of its own data folder, so the content read back tells which
        // folder won.
        for (const QString& base : holders)
            layout.putImage(qPrintable(base), QStringLiteral("kvtidr.s32"), base.toUtf8());

        // The file is stored as "kvtidr.s32" and asked for as "KVTIDR.S32", so the search has to
        // ignore case.
        const QString path = findImage(layout.fixture.services, QStringLiteral("KVTIDR.S32"));

        QCOMPARE(path.isEmpty() ? QString() : readFile(path), found);
    }

    void stampedCopyGoesToAPrivateFolder() {
        InstalledLayout layout;
        const QString folder = stampFolder(layout.fixture.services);
        QCOMPARE(folder, layout.home.filePath("runtime") + "/velkar/");
        // permissions() also reports what the current user may do. Those bits are masked out, and
        // the rest must be exactly 0700: a right for the group or for others fails the test.
        QCOMPARE(QFileInfo(folder).permissions() &
                     ~(QFile::ReadUser | QFile::WriteUser | QFile::ExeUser),
                 QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }

    void missingImageNamesTheUsersFolder() {
        InstalledLayout layout;
        // The folder named is the first of the search path, the one a user can write to without
        // the administrator, even though it does not exist yet.
        const QString text = missingFileMessage(QStringLiteral("KVTIDR.S32"),
                                                imageFolders(layout.fixture.services).first(), {});
        QVERIFY2(text.endsWith("og legg den i katalogen : " + layout.imagesIn("user-data")),
                 qPrintable(text));
    }
};

VELKAR_TEST_MAIN(TestImageFolders)
#include "test_image_folders.moc"
