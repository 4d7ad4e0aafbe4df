// The program as main() builds it (app/Program: real time, Qt dialogs, the INI settings store of
// the user's configuration folder, the virtual pen), driven by a test through its standard input,
// one command a line. It prints on its standard output:
//   MESSAGE <created> <visible> <text>  a message box opened; whether the main window had its
//                                       system window, and whether it was visible, at that moment
//   SHOWN <window id>                   the main window has been shown
//   WHERE <fx> <fy> <fw> <fh> <cx> <cy> <cw> <ch> <minimised>
//                                       answer to "where": frame and client area in pixels
//   STATE <busy> <Label9 text>          answer to "state": a long operation is running
//   MINIMISED                           the window has been minimised
// Commands:
//   where, state
//   dismiss    presses OK in the message box that is open
//   fetch      clicks "Hent Data fra OPL 972X"
//   transfer   clicks "Overfør Program"
//   close      closes the main window, as its close button does
// Commands are also handled while a long operation waits.
#include "app/Program.h"

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <unistd.h>

using namespace velkar;

namespace {

void say(const QString& line) {
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

// Prints a line for every message box that opens and every time the window is minimised.
class Watcher final : public QObject {
public:
    explicit Watcher(frmDataInn& window) : window_(window) {}

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == &window_ && event->type() == QEvent::WindowStateChange &&
            window_.isMinimized())
            say(QStringLiteral("MINIMISED"));
        if (event->type() == QEvent::Show) {
            if (auto* box = qobject_cast<QMessageBox*>(watched))
                say(QStringLiteral("MESSAGE %1 %2 %3")
                        .arg(int(window_.testAttribute(Qt::WA_WState_Created)))
                        .arg(int(window_.isVisible()))
                        .arg(box->text()));
        }
        return false;
    }

private:
    frmDataInn& window_;
};

void run(Program& program, const QString& command) {
    frmDataInn& window = program.window();
    if (command == u"where") {
        const QRect frame = window.frameGeometry();
        const QRect client = window.geometry();
        say(QStringLiteral("WHERE %1 %2 %3 %4 %5 %6 %7 %8 %9")
                .arg(frame.x())
                .arg(frame.y())
                .arg(frame.width())
                .arg(frame.height())
                .arg(client.x())
                .arg(client.y())
                .arg(client.width())
                .arg(client.height())
                .arg(int(window.isMinimized())));
    } else if (command == u"state") {
        say(QStringLiteral("STATE %1 %2")
                .arg(int(window.services().longOperationRunning))
                .arg(window.Label9->text()));
    } else if (command == u"dismiss") {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()))
            box->button(QMessageBox::Ok)->click();
    } else if (command == u"fetch" || command == u"transfer") {
        // From a timer, as a click comes from outside the queue of posted events: a handler
        // that waits inside the delivery of a posted event holds back the events posted later.
        QPushButton* button = command == u"fetch" ? window.OPL : window.Command1;
        QTimer::singleShot(0, button, &QPushButton::click);
    } else if (command == u"close") {
        window.close();
    }
}

} // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(kApplicationTitle);
    Program program(true); // the virtual pen
    Watcher watcher(program.window());
    app.installEventFilter(&watcher);

    // Commands are read as they arrive on standard input, also while a long operation waits.
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QByteArray pending;
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char bytes[4096];
        const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
        if (count <= 0) {
            input.setEnabled(false); // the test has gone
            return;
        }
        pending.append(bytes, count);
        for (qsizetype end; (end = pending.indexOf('\n')) >= 0; pending.remove(0, end + 1))
            run(program, QString::fromUtf8(pending.first(end)).trimmed());
    });

    program.load(); // as main() does: before the event loop runs
    say(QStringLiteral("SHOWN %1").arg(program.window().winId()));
    return QApplication::exec();
}
