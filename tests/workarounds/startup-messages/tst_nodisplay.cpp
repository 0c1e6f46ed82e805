#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

// The program started where no display can be had: one line and status 1, not Qt's complaints
// and an abort.
class TestNoDisplay : public QObject
{
    Q_OBJECT

private slots:
    void oneLineAndStatusOne_data();
    void oneLineAndStatusOne();
};

void TestNoDisplay::oneLineAndStatusOne_data()
{
    QTest::addColumn<QStringList>("environment");
    QTest::newRow("none named") << QStringList();
    // Display 65000 has no server: nothing here starts that many.
    QTest::newRow("an X display nobody serves") << QStringList{QStringLiteral("DISPLAY=:65000")};
    QTest::newRow("a Wayland compositor that is gone") << QStringList{
        QStringLiteral("WAYLAND_DISPLAY=gone"), QStringLiteral("XDG_SESSION_TYPE=wayland")};
    QTest::newRow("both gone") << QStringList{QStringLiteral("DISPLAY=:65000"),
                                              QStringLiteral("WAYLAND_DISPLAY=gone"),
                                              QStringLiteral("XDG_SESSION_TYPE=wayland")};
}

void TestNoDisplay::oneLineAndStatusOne()
{
    QFETCH(QStringList, environment);
    QTemporaryDir runtime;
    QVERIFY(runtime.isValid());
    QProcess program;
    program.setEnvironment(environment + QStringList{
                                             QStringLiteral("PATH=/usr/bin:/bin"),
                                             QStringLiteral("XDG_RUNTIME_DIR=") + runtime.path(),
                                         });
    program.start(QStringLiteral(PORUMIN_PROGRAM), {});
    QVERIFY(program.waitForFinished(10000));
    QCOMPARE(program.exitStatus(), QProcess::NormalExit);
    QCOMPARE(program.exitCode(), 1);
    QCOMPARE(QString::fromUtf8(program.readAllStandardError()),
             QStringLiteral("porumin: cannot open a display; run it on an X11 or Wayland desktop "
                            "(DISPLAY or WAYLAND_DISPLAY).\n"));
    QCOMPARE(program.readAllStandardOutput(), QByteArray());
}

QTEST_GUILESS_MAIN(TestNoDisplay)
#include "tst_nodisplay.moc"
