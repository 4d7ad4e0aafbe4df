// The program's real message boxes: what the user reads in them.
#include "shell/QtDialogs.h"
#include "tests/support/TestMain.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cerrno>

using namespace velkar;

class TestMessageBoxes : public QObject {
    Q_OBJECT
private slots:
    // A reason that comes from the system reads in Norwegian in the box the user sees.
    void systemReasonShownInNorwegian() {
        QtDialogs dialogs;
        QString shown;
        QTimer::singleShot(0, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            QVERIFY(box);
            shown = box->text();
            box->button(QMessageBox::Ok)->click();
        });
        dialogs.message(QStringLiteral("Loggfilen /data/OPL.log kunne ikke skrives: ") +
                            qt_error_string(ENOSPC),
                        Dialogs::Icon::Error);
        QCOMPARE(shown,
                 QStringLiteral("Loggfilen /data/OPL.log kunne ikke skrives: Disken er full"));
    }
};

VELKAR_TEST_MAIN(TestMessageBoxes)
#include "test_message_boxes.moc"
