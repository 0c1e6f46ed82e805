#include <QTest>

#include "FunctionKeyBypass.h"

// The window's function keys as the X server names them, for the keys the bypass lets past the
// input method.
class TestFunctionKeyBypass : public QObject
{
    Q_OBJECT

private slots:
    void functionKeysHaveTheirKeysyms_data();
    void functionKeysHaveTheirKeysyms();
};

void TestFunctionKeyBypass::functionKeysHaveTheirKeysyms_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<uint>("keysym");
    // XK_F1 … XK_F35 from X11/keysymdef.h.
    QTest::newRow("F1") << int(Qt::Key_F1) << 0xffbeu;
    QTest::newRow("F5") << int(Qt::Key_F5) << 0xffc2u;
    QTest::newRow("F9") << int(Qt::Key_F9) << 0xffc6u;
    QTest::newRow("F10") << int(Qt::Key_F10) << 0xffc7u;
    QTest::newRow("F35") << int(Qt::Key_F35) << 0xffe0u;
    QTest::newRow("a letter") << int(Qt::Key_A) << 0u;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << 0u;
    QTest::newRow("past F35") << int(Qt::Key_F35 + 1) << 0u;
}

void TestFunctionKeyBypass::functionKeysHaveTheirKeysyms()
{
    QFETCH(int, key);
    QFETCH(uint, keysym);
    QCOMPARE(uint(FunctionKeyBypass::keysymOf(key)), keysym);
}

QTEST_MAIN(TestFunctionKeyBypass)
#include "tst_functionkeybypass.moc"
