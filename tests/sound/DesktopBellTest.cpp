// The desktop's bell as a real PulseAudio server of the test's own plays it, recorded from the
// null sink's monitor.

#include <chrono>
#include <cmath>
#include <vector>

#include <QTest>

#include "PulseCueSound.h"
#include "Recorder.h"
#include "SoundTestEnvironment.h"
#include "TestClock.h"
#include "WavFiles.h"

using namespace std::chrono_literals;

class DesktopBellTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void ringsTheDesktopBell_data();
    void ringsTheDesktopBell();

private:
    SoundTestEnvironment environment_;
};

void DesktopBellTest::initTestCase()
{
    QVERIFY(environment_.setUp());
}

void DesktopBellTest::ringsTheDesktopBell_data()
{
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<bool>("rings");

    QTest::newRow("asked just now") << 0 << true;
    // As one held back while the module loaded may be: it waits for the cache, then is dropped.
    QTest::newRow("asked 1.5 s ago") << 1500 << false;
}

// The freedesktop theme's bell reaches the default sink, about 0.14 s of sound, unless it was
// asked for too long ago to still belong to its item.
void DesktopBellTest::ringsTheDesktopBell()
{
    QFETCH(int, ageMs);
    QFETCH(bool, rings);

    QVERIFY(environment_.startServer());
    PulseCueSound sound(cueWave());
    Recorder recorder(environment_.server().address(), environment_.recorderHome());
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());
    const Clock::time_point before = Clock::now();
    sound.ringBell(before - std::chrono::milliseconds(ageMs));
    const double call = msBetween(before, Clock::now());
    waitUntil(before + 1500ms);
    recorder.stop();

    const std::vector<float> recorded = recorder.signal();
    qint64 first = -1;
    qint64 last = -1;
    for (qint64 t = 0; t < qint64(recorded.size()); ++t)
        if (std::abs(recorded[size_t(t)]) > 300) {
            if (first < 0)
                first = t;
            last = t;
        }
    QVERIFY(call < kPromptCallMs);
    if (!rings) {
        QVERIFY2(first < 0, "a bell too late for its item rang");
        return;
    }
    QVERIFY2(first >= 0, "no bell in the server's output");
    const double length = double(last - first) * 1000 / kRate;
    qInfo("bell: call %.3f ms, sounding %.0f ms, onset %.0f ms after the call", call, length,
          msBetween(before, recorder.playedAt(first)));
    QVERIFY2(length > 60 && length < 250, qPrintable(QString::number(length)));
}

QTEST_MAIN(DesktopBellTest)
#include "DesktopBellTest.moc"
