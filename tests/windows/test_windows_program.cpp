// The program on a workstation that ran the earlier program: the port and the data folder
// stored where that program stored them are found at start-up, and what the program stores
// goes back there as string values. It writes the user's own settings, so it runs only in a
// throwaway Wine prefix (scripts/test-windows sets VELKAR_THROWAWAY_REGISTRY).
#include "app/Program.h"
#include "common/FolderPath.h"
#include "shell/frmDataInn.h"
#include "tests/support/TestMain.h"

#include <QLabel>
#include <QSettings>
#include <QTemporaryDir>

using namespace velkar;

namespace {

const QString kEarlierPlace =
    QStringLiteral("HKEY_CURRENT_USER\\Software\\VB and VBA Program Settings\\Velkar");

} // namespace

class TestWindowsProgram : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() {
        if (qEnvironmentVariable("VELKAR_THROWAWAY_REGISTRY") != QStringLiteral("1"))
            QSKIP("writes the user's own settings: run through scripts/test-windows");
    }

    void findsThePortAndFolderOfTheEarlierProgram() {
        QTemporaryDir data;
        const QString folder = folderAsWritten(data.path());
        {
            QSettings earlier(kEarlierPlace, QSettings::NativeFormat);
            earlier.setValue("DataPenner/OPLPort", "3");
            earlier.setValue("frmDataInn/ZLMMappe", folder);
        }
        Program program(true); // the virtual pen: no dock host is started
        program.load();
        QCOMPARE(program.window().oplTag(), "3");
        QCOMPARE(program.window().Label7->text(), "3");
        QCOMPARE(program.window().Label12->text(), folder);
        QVERIFY(folder.endsWith(u'\\'));
        QSettings(kEarlierPlace, QSettings::NativeFormat).remove(QString());
    }
};

VELKAR_TEST_MAIN(TestWindowsProgram)
#include "test_windows_program.moc"
