#include "common/LeadingNumber.h"
#include "tests/support/TestMain.h"

class TestCommon : public QObject {
    Q_OBJECT
private slots:
    void leadingNumber_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("value");
        QTest::newRow("hex") << "&H1F" << 31.0;
        QTest::newRow("hex prefix only") << "&h" << 0.0;
        QTest::newRow("blanks around") << " 7 " << 7.0;
        QTest::newRow("exponent E") << "1.5E2" << 150.0;
        QTest::newRow("exponent D") << "1D2" << 100.0;
        QTest::newRow("stops at letter") << "-3x" << -3.0;
        QTest::newRow("one point only") << "12.5.3" << 12.5;
        QTest::newRow("no number") << "abc" << 0.0;
        QTest::newRow("empty") << "" << 0.0;
        QTest::newRow("blank after sign") << "  - 4" << -4.0;
        QTest::newRow("tab inside digits") << "3\t0" << 30.0;
        QTest::newRow("line feed inside") << "1\n2" << 12.0;
        QTest::newRow("comma stops") << "3,95" << 3.0;
        QTest::newRow("exponent without digits") << "7E" << 7.0;
        QTest::newRow("signed exponent") << "25e-1x" << 2.5;
        QTest::newRow("leading point") << ".5" << 0.5;
        QTest::newRow("sign alone") << "-" << 0.0;
        QTest::newRow("plus sign") << "+12" << 12.0;
        QTest::newRow("hex stops at non-hex") << "&Hffz" << 255.0;
        QTest::newRow("leading zeros") << "07" << 7.0;
    }
    void leadingNumber() {
        QFETCH(QString, text);
        QFETCH(double, value);
        QCOMPARE(velkar::leadingNumber(text), value);
    }
};

VELKAR_TEST_MAIN(TestCommon)
#include "test_common.moc"
