#pragma once

#include <QApplication>
#include <QTest>

namespace velkar::test {

// Points HOME and the XDG folders at a fresh temporary folder, makes Qt draw offscreen and
// fixes the user's locale to Norwegian, before any Qt object exists. Returns the folder.
QString isolateEnvironment();

} // namespace velkar::test

// Like QTEST_MAIN, but never touching the real user's home, settings or display.
#define VELKAR_TEST_MAIN(TestClass)                                                                \
    int main(int argc, char** argv) {                                                              \
        velkar::test::isolateEnvironment();                                                        \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
