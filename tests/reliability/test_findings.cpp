// What the fuzzers and the fault matrix found, each kept from coming back.
#include "common/LeadingNumber.h"
#include "common/VirtualTime.h"
#include "tests/support/TestMain.h"

#include <QTest>

#include <cmath>

using namespace velkar;

class TestFindings : public QObject {
    Q_OBJECT
private slots:
    // A number too small for a double is 0, not infinity; one too large keeps its sign.
    void leadingNumberOutOfRange_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("expected");
        QTest::newRow("found by the fuzzer") << QStringLiteral("444444444441D-54444 ") << 0.0;
        QTest::newRow("tiny") << QStringLiteral("1E-400") << 0.0;
        QTest::newRow("tiny negative") << QStringLiteral("-1e-400") << 0.0;
        QTest::newRow("tiny by its digits")
            << QStringLiteral("0.") + QString(400, u'0') + u'1' << 0.0;
        QTest::newRow("smallest subnormal") << QStringLiteral("5e-324") << 5e-324;
        QTest::newRow("huge") << QStringLiteral("1e400") << HUGE_VAL;
        QTest::newRow("huge negative") << QStringLiteral("-1D400") << -HUGE_VAL;
        QTest::newRow("huge exponent") << QStringLiteral("1e99999999999999999999") << HUGE_VAL;
    }
    void leadingNumberOutOfRange() {
        QFETCH(QString, text);
        QFETCH(double, expected);
        QCOMPARE(leadingNumber(text), expected);
    }

    // A wait written as "elapsed - start < seconds" with the deadline "start + seconds" ends in
    // virtual time even where the rounding makes the two disagree (the fetch's transfer wait
    // hung this way after a progress event at 5.8333 s).
    void waitEndsDespiteRounding_data() {
        QTest::addColumn<double>("start");
        QTest::newRow("5.8333") << 5.833333333333333;
        QTest::newRow("0.1") << 0.1;
        QTest::newRow("1e6 + 0.7") << 1e6 + 0.7;
    }
    void waitEndsDespiteRounding() {
        QFETCH(double, start);
        VirtualTimeline time;
        time.pause(start);
        const double from = time.elapsed();
        int passes = 0;
        while (time.elapsed() - from < 5 && passes < 100) {
            time.waitPass(from + 5);
            ++passes;
        }
        QVERIFY2(passes < 100, "the wait never ended");
        QVERIFY(time.elapsed() - from >= 5);
        QVERIFY(time.elapsed() - from < 5.000001);
    }
};

VELKAR_TEST_MAIN(TestFindings)
#include "test_findings.moc"
