#pragma once

#include <QApplication>
#include <QTest>

namespace velkar::test {

// Points HOME and the XDG folders at a fresh temporary folder, makes Qt draw offscreen and
// fixes the user's locale to Norwegian, before any Qt object exists. Returns the folder.
QString isolateEnvironment();

// Gives the offscreen platform one screen of `width` × `height` pixels at 96 dpi (its own screen
// is square, which hides a width taken for a height). Call after isolateEnvironment().
void useOffscreenScreen(int width, int height);

} // namespace velkar::test

// Like QTEST_MAIN, but never touching the real user's home, settings or display.
#define VELKAR_TEST_MAIN(TestClass) VELKAR_TEST_MAIN_WITH(TestClass, (void)0)

// The same on an offscreen screen of the given size in pixels.
#define VELKAR_TEST_MAIN_ON_SCREEN(TestClass, width, height)                                       \
    VELKAR_TEST_MAIN_WITH(TestClass, velkar::test::useOffscreenScreen(width, height))

#define VELKAR_TEST_MAIN_WITH(TestClass, setUp)                                                    \
    int main(int argc, char** argv) {                                                              \
        velkar::test::isolateEnvironment();                                                        \
        setUp;                                                                                     \
        QApplication app(argc, argv);                                                              \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                                   \
        TestClass tc;                                                                              \
        QTEST_SET_MAIN_SOURCE_PATH                                                                 \
        return QTest::qExec(&tc, argc, argv);                                                      \
    }
