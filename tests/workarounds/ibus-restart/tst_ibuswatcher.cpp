#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include "IbusWatcher.h"

// The daemon's address file, as ibus-daemon and others change it: every change that can make Qt
// drop its input context is told, however often the file is deleted and made anew.
class TestIbusWatcher : public QObject
{
    Q_OBJECT

private slots:
    void everyChangeOfTheAddressFileIsTold_data();
    void everyChangeOfTheAddressFileIsTold();
};

namespace {

enum class Step
{
    Delete,
    Write,
    // Writes the same file in place, as an editor or `ibus-daemon --replace` may.
    Append,
    // Another file in the same folder: another display's daemon.
    Neighbour,
};

void Apply(Step step, const QString& file)
{
    switch (step) {
    case Step::Delete:
        QFile::remove(file);
        break;
    case Step::Write:
    case Step::Append:
    case Step::Neighbour: {
        QFile out(step == Step::Neighbour ? file + QStringLiteral("-other") : file);
        QVERIFY(out.open(step == Step::Write ? QIODevice::WriteOnly : QIODevice::Append));
        out.write("IBUS_ADDRESS=unix:path=/tmp/x\nIBUS_DAEMON_PID=1\n");
        break;
    }
    }
}

} // namespace

void TestIbusWatcher::everyChangeOfTheAddressFileIsTold_data()
{
    QTest::addColumn<QList<Step>>("steps");
    QTest::addColumn<int>("told");
    using S = Step;
    QTest::newRow("rewritten in place") << QList<Step>{S::Append} << 1;
    QTest::newRow("deleted") << QList<Step>{S::Delete} << 1;
    QTest::newRow("deleted and made anew") << QList<Step>{S::Delete, S::Write} << 2;
    // The fault: the watch on the file went with the deleted file, and the next daemon's address
    // went unseen.
    QTest::newRow("made anew, then rewritten") << QList<Step>{S::Delete, S::Write, S::Append} << 3;
    QTest::newRow("made anew twice") << QList<Step>{S::Delete, S::Write, S::Delete, S::Write} << 4;
    QTest::newRow("another file in the folder") << QList<Step>{S::Neighbour} << 0;
}

void TestIbusWatcher::everyChangeOfTheAddressFileIsTold()
{
    QFETCH(QList<Step>, steps);
    QFETCH(int, told);
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("machine-unix-0"));
    Apply(Step::Write, file);
    IbusWatcher watcher;
    watcher.watchAddressFile(file);
    QSignalSpy reconnecting(&watcher, &IbusWatcher::reconnecting);

    // Each step waits for the watcher's answer, as the 50 ms between a daemon's delete and its
    // new file would.
    for (const Step step : steps) {
        const qsizetype before = reconnecting.size();
        Apply(step, file);
        if (step != Step::Neighbour)
            QTRY_COMPARE_WITH_TIMEOUT(reconnecting.size(), before + 1, 2000);
    }
    QTest::qWait(100);
    QCOMPARE(reconnecting.size(), told);
}

QTEST_MAIN(TestIbusWatcher)
#include "tst_ibuswatcher.moc"
