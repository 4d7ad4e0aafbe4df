// The window's place under a real X server (Xvfb) with a window manager (openbox), where the
// window's frame and its client area lie apart: the first start puts the frame at the screen's
// corner, the stored place comes back exactly start after start, with or without the start-up
// message, and a minimised window comes back at once. The program runs as a process of its own;
// this test reads the frame's place from the X server itself.
#include "tests/shell/ProgramChild.h"
#include "tests/support/TestMain.h"

#include <QStandardPaths>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

using namespace velkar::test;

namespace {

const QString kSection = QStringLiteral("frmDataInn");

// An X server of its own with openbox on it; both are ended with the test, also a failing one.
class XServer {
public:
    ~XServer() { stop(); }

    // Empty when it runs, else why not.
    QString start() {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        const QString openbox = QStandardPaths::findExecutable(QStringLiteral("openbox"));
        if (xvfb.isEmpty() || openbox.isEmpty())
            return QStringLiteral("Xvfb and openbox are needed (Debian packages xvfb, openbox)");
        // Xvfb picks a free display and tells its number on the descriptor given.
        server_.setProcessChannelMode(QProcess::SeparateChannels);
        server_.start(xvfb,
                      {QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"),
                       QStringLiteral("0"), QStringLiteral("1280x800x24"),
                       QStringLiteral("-nolisten"), QStringLiteral("tcp")});
        QDeadlineTimer deadline(10000);
        while (!server_.canReadLine() && !deadline.hasExpired() &&
               server_.state() != QProcess::NotRunning)
            server_.waitForReadyRead(100);
        if (!server_.canReadLine())
            return QStringLiteral("Xvfb did not start: ") +
                   QString::fromLocal8Bit(server_.readAllStandardError());
        display_ = u':' + QString::fromLatin1(server_.readLine().trimmed());
        connection_ = xcb_connect(qPrintable(display_), nullptr);
        if (xcb_connection_has_error(connection_))
            return QStringLiteral("cannot connect to ") + display_;
        root_ = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data->root;

        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("DISPLAY"), display_);
        manager_.setProcessEnvironment(env);
        manager_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        manager_.start(openbox, {});
        // The window manager is up once it has announced itself on the root window.
        const xcb_atom_t check = atom("_NET_SUPPORTING_WM_CHECK");
        for (QDeadlineTimer wm(10000); !wm.hasExpired(); QTest::qWait(50)) {
            if (manager_.state() == QProcess::NotRunning)
                return QStringLiteral("openbox did not start");
            if (!property(root_, check, XCB_ATOM_WINDOW).isEmpty())
                return {};
        }
        return QStringLiteral("openbox did not take the screen");
    }

    void stop() {
        for (QProcess* process : {&manager_, &server_}) {
            if (process->state() != QProcess::NotRunning) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
        if (connection_)
            xcb_disconnect(connection_);
        connection_ = nullptr;
    }

    QString display() const { return display_; }

    xcb_atom_t atom(const char* name) {
        auto* reply = xcb_intern_atom_reply(
            connection_, xcb_intern_atom(connection_, 0, uint16_t(strlen(name)), name), nullptr);
        const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        std::free(reply);
        return atom;
    }

    QList<quint32> property(xcb_window_t window, xcb_atom_t name, xcb_atom_t type) {
        auto* reply = xcb_get_property_reply(
            connection_, xcb_get_property(connection_, 0, window, name, type, 0, 16), nullptr);
        QList<quint32> values;
        if (reply && reply->format == 32) {
            const auto* data = static_cast<const quint32*>(xcb_get_property_value(reply));
            for (int i = 0; i < xcb_get_property_value_length(reply) / 4; ++i)
                values.append(data[i]);
        }
        std::free(reply);
        return values;
    }

    // The window manager's frame round a client window: its ancestor just below the root.
    xcb_window_t frameOf(xcb_window_t window) {
        for (;;) {
            auto* tree =
                xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr);
            if (!tree)
                return XCB_WINDOW_NONE;
            const xcb_window_t parent = tree->parent;
            std::free(tree);
            if (parent == root_ || parent == XCB_WINDOW_NONE)
                return window;
            window = parent;
        }
    }

    // A window's top-left corner on the screen.
    QPoint origin(xcb_window_t window) {
        auto* reply = xcb_translate_coordinates_reply(
            connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr);
        const QPoint point = reply ? QPoint(reply->dst_x, reply->dst_y) : QPoint(-9999, -9999);
        std::free(reply);
        return point;
    }

    bool viewable(xcb_window_t window) {
        auto* reply = xcb_get_window_attributes_reply(
            connection_, xcb_get_window_attributes(connection_, window), nullptr);
        const bool result = reply && reply->map_state == XCB_MAP_STATE_VIEWABLE;
        std::free(reply);
        return result;
    }

    // 1 normal, 3 minimised (ICCCM WM_STATE), 0 none.
    quint32 wmState(xcb_window_t window) {
        const xcb_atom_t state = atom("WM_STATE");
        const QList<quint32> values = property(window, state, state);
        return values.isEmpty() ? 0 : values.first();
    }

    // What a window manager's close button and a task bar's "minimise" send.
    void askToClose(xcb_window_t window) {
        sendMessage(window, window, atom("WM_PROTOCOLS"), atom("WM_DELETE_WINDOW"), 0);
    }
    void askToMinimise(xcb_window_t window) {
        sendMessage(root_, window, atom("WM_CHANGE_STATE"), 3 /* IconicState */,
                    XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT | XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY);
    }

private:
    void sendMessage(xcb_window_t to, xcb_window_t about, xcb_atom_t type, quint32 data,
                     uint32_t mask) {
        xcb_client_message_event_t event{};
        event.response_type = XCB_CLIENT_MESSAGE;
        event.format = 32;
        event.window = about;
        event.type = type;
        event.data.data32[0] = data;
        event.data.data32[1] = XCB_CURRENT_TIME;
        xcb_send_event(connection_, 0, to, mask, reinterpret_cast<const char*>(&event));
        xcb_flush(connection_);
    }

    QProcess server_;
    QProcess manager_;
    QString display_;
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t root_ = XCB_WINDOW_NONE;
};

} // namespace

class TestWindowManager : public QObject {
    Q_OBJECT

    struct Started {
        std::unique_ptr<ProgramChild> child;
        xcb_window_t client = XCB_WINDOW_NONE;
        QPoint frame, inside; // the frame's and the client area's top-left corner on the screen
    };

    // Starts the program, answers the start-up message when one is expected, and waits until
    // the window manager has framed the window and left it in its place.
    void start(Started& s, const ChildHome& home, bool message) {
        QProcessEnvironment env = home.environment();
        env.insert(QStringLiteral("DISPLAY"), x_.display());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        s.child = std::make_unique<ProgramChild>(QStringLiteral(PROGRAM_CHILD), env);
        QVERIFY(s.child->started());
        if (message) {
            const auto shown = s.child->waitForLine(QStringLiteral("MESSAGE"));
            QVERIFY2(shown, "no start-up message");
            QVERIFY2(shown->contains(QStringLiteral("Har ikke tilgang til ZLM Mappen: ")),
                     qPrintable(*shown));
            QCOMPARE(shown->section(u' ', 1, 1), QStringLiteral("0")); // main window not visible
            s.child->send("dismiss");
        }
        const auto shown = s.child->waitForLine(QStringLiteral("SHOWN"));
        QVERIFY2(shown, "the window was not shown");
        s.client = xcb_window_t(shown->toULongLong());
        QPoint last(-1, -1);
        int steady = 0;
        for (QDeadlineTimer deadline(10000); steady < 5; QTest::qWait(50)) {
            QVERIFY2(!deadline.hasExpired(), "the window manager never framed the window");
            const xcb_window_t frame = x_.frameOf(s.client);
            if (frame == s.client || !x_.viewable(s.client)) {
                steady = 0;
                continue;
            }
            const QPoint now = x_.origin(frame);
            steady = now == last ? steady + 1 : 0;
            last = now;
        }
        s.frame = last;
        s.inside = x_.origin(s.client);
        QVERIFY2(s.inside.y() > s.frame.y(), "the frame has no title bar above the client area");
    }

    void closeByTheWindowManager(Started& s) {
        x_.askToClose(s.client);
        QVERIFY2(s.child->msUntilExit(5000) >= 0, "the program did not end on close");
    }

private slots:
    void initTestCase() {
        if (const QString why = x_.start(); !why.isEmpty())
            QSKIP(qPrintable(why));
    }
    void cleanupTestCase() { x_.stop(); }

    void placeHoldsStartAfterStart_data() {
        QTest::addColumn<QString>("left"); // stored; empty: nothing stored (first run)
        QTest::addColumn<QString>("top");
        QTest::addColumn<bool>("message"); // the start-up message is shown
        QTest::addColumn<QPoint>("frame"); // expected top-left corner of the frame, pixels
        QTest::newRow("first run") << QString() << QString() << false << QPoint(0, 0);
        QTest::newRow("first run, start-up message")
            << QString() << QString() << true << QPoint(0, 0);
        QTest::newRow("stored place") << "1440"
                                      << "720" << false << QPoint(96, 48);
        QTest::newRow("stored place, start-up message") << "1440"
                                                        << "720" << true << QPoint(96, 48);
        QTest::newRow("stored place far from the corner, start-up message")
            << "7200"
            << "4320" << true << QPoint(480, 288);
    }
    void placeHoldsStartAfterStart() {
        QFETCH(QString, left);
        QFETCH(QString, top);
        QFETCH(bool, message);
        QFETCH(QPoint, frame);
        ChildHome home;
        if (!left.isEmpty()) {
            home.store(kSection, QStringLiteral("Left"), left);
            home.store(kSection, QStringLiteral("Top"), top);
        }
        if (message) // a data folder that cannot be written: it does not exist
            home.store(kSection, QStringLiteral("ZLMMappe"), home.path(QStringLiteral("missing")));
        for (int run = 1; run <= 3; ++run) {
            Started s;
            start(s, home, message);
            if (QTest::currentTestFailed())
                return;
            QVERIFY2(s.frame == frame, qPrintable(QStringLiteral("start %1: frame at %2,%3")
                                                      .arg(run)
                                                      .arg(s.frame.x())
                                                      .arg(s.frame.y())));
            closeByTheWindowManager(s);
            QCOMPARE(home.stored(kSection, QStringLiteral("Left")),
                     QString::number(frame.x() * 15));
            QCOMPARE(home.stored(kSection, QStringLiteral("Top")), QString::number(frame.y() * 15));
        }
    }

    void minimisedWindowComesBack() {
        ChildHome home;
        home.store(kSection, QStringLiteral("Left"), QStringLiteral("1440"));
        home.store(kSection, QStringLiteral("Top"), QStringLiteral("720"));
        Started s;
        start(s, home, false);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(x_.wmState(s.client), 1u);
        x_.askToMinimise(s.client);
        // The window manager minimises it (the program sees the state change) ...
        QVERIFY2(s.child->waitForLine(QStringLiteral("MINIMISED"), 5000),
                 "the window manager did not minimise the window");
        // ... and the window is back on the screen at once, in its place, and stays there.
        QTRY_VERIFY_WITH_TIMEOUT(x_.viewable(s.client) && x_.wmState(s.client) == 1u, 2000);
        QTest::qWait(300);
        QVERIFY(x_.viewable(s.client));
        QCOMPARE(x_.wmState(s.client), 1u);
        QCOMPARE(x_.origin(x_.frameOf(s.client)), s.frame);
        closeByTheWindowManager(s);
    }

    // The close button of the window manager during the type detection's 10 s wait.
    void closeDuringAWaitEndsTheProgramAtOnce() {
        ChildHome home;
        home.store(QStringLiteral("DataPenner"), QStringLiteral("OPLPort"), QStringLiteral("2"));
        home.store(kSection, QStringLiteral("Left"), QStringLiteral("1440"));
        home.store(kSection, QStringLiteral("Top"), QStringLiteral("720"));
        Started s;
        start(s, home, false);
        if (QTest::currentTestFailed())
            return;
        s.child->send("transfer");
        QVERIFY2(s.child->waitUntilWaiting(QStringLiteral("Virtuell penn")),
                 "the type detection never started waiting");
        home.store(kSection, QStringLiteral("Top"), QStringLiteral("0"));
        x_.askToClose(s.client);
        const qint64 ms = s.child->msUntilExit(3000);
        QVERIFY2(ms >= 0 && ms < 1000, qPrintable(QStringLiteral("ended after %1 ms").arg(ms)));
        QCOMPARE(home.stored(kSection, QStringLiteral("Top")), QStringLiteral("720"));
    }

private:
    XServer x_;
};

VELKAR_TEST_MAIN(TestWindowManager)
#include "test_window_manager.moc"
