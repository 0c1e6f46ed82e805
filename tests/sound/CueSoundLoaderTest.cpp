// The sound as the program has it: the sound module loaded through its interface on first use.
// The test links the loader alone, not the sound code, so the module is the only way to a sound.

#include <chrono>
#include <vector>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include "CueSoundLoader.h"
#include "PlayMatching.h"
#include "Recorder.h"
#include "SoundServers.h"
#include "SoundTestEnvironment.h"
#include "SoundWarnings.h"
#include "TestClock.h"
#include "WavFiles.h"

using namespace std::chrono_literals;

namespace {

// The loader finishes on the event loop.
void runEventsUntil(Clock::time_point when)
{
    while (Clock::now() < when)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

bool mapped(const char* library)
{
    QFile maps(QStringLiteral("/proc/self/maps"));
    return maps.open(QIODevice::ReadOnly) && maps.readAll().contains(library);
}

} // namespace

class CueSoundLoaderTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loadsOnFirstUseOnly();
    void staysSilentWithoutTheModule_data();
    void staysSilentWithoutTheModule();
    void playsThroughTheModule();

private:
    SoundTestEnvironment environment_;
    QByteArray cue_;
};

void CueSoundLoaderTest::initTestCase()
{
    QVERIFY(environment_.setUp());
    SoundWarnings::install();
    cue_ = cueWave();
}

void CueSoundLoaderTest::init()
{
    SoundWarnings::reset();
}

void CueSoundLoaderTest::cleanupTestCase()
{
    SoundWarnings::uninstall();
}

// Nothing of the sound server's libraries is in the process until the first cue; then the module
// is loaded off the calling thread, and its sound reaches the server.
void CueSoundLoaderTest::loadsOnFirstUseOnly()
{
    FakeServer fake(environment_.folder("fake"), FakeServer::HangsUp);
    qputenv("PULSE_SERVER", QFile::encodeName(fake.address()));
    int wavReads = 0;
    CueSoundLoader sound(QStringLiteral(PORUMIN_SOUND_MODULE_FILE), [&] {
        ++wavReads;
        return cue_;
    });
    runEventsUntil(Clock::now() + 100ms);
    QVERIFY(!mapped("libpulse"));
    QCOMPARE(wavReads, 0);

    const Clock::time_point before = Clock::now();
    sound.startCue();
    const double call = msBetween(before, Clock::now());
    QVERIFY2(call < kPromptCallMs, qPrintable(QString::number(call)));
    QTRY_VERIFY(sound.loaded());
    QVERIFY(mapped("libpulse"));
    QCOMPARE(wavReads, 1);
    QTRY_COMPARE_WITH_TIMEOUT(fake.accepted(), 1, 3000);
}

void CueSoundLoaderTest::staysSilentWithoutTheModule_data()
{
    QTest::addColumn<QString>("contents");

    QTest::newRow("missing") << QString();
    QTest::newRow("not a plugin") << QStringLiteral("not a shared object");
}

// A module that is missing or is none: every call returns at once, and the user is warned once.
void CueSoundLoaderTest::staysSilentWithoutTheModule()
{
    QFETCH(QString, contents);
    QTemporaryDir folder(environment_.folder("module-XXXXXX"));
    const QString path = folder.filePath(QStringLiteral("sound.so"));
    if (!contents.isNull()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents.toUtf8());
    }
    CueSoundLoader sound(path, [this] { return cue_; });
    double slowest = 0;
    for (int i = 0; i < 6; ++i) {
        const Clock::time_point before = Clock::now();
        i % 2 ? sound.ringBell() : sound.startCue();
        slowest = std::max(slowest, msBetween(before, Clock::now()));
        runEventsUntil(before + 100ms);
    }
    QVERIFY2(slowest < kPromptCallMs, qPrintable(QString::number(slowest)));
    QVERIFY(!sound.loaded());
    QCOMPARE(SoundWarnings::count(), 1);
}

// The first cue, asked for before the module is in, plays whole once it is; the next one too.
void CueSoundLoaderTest::playsThroughTheModule()
{
    QVERIFY(environment_.startServer());
    CueSoundLoader sound(QStringLiteral(PORUMIN_SOUND_MODULE_FILE), [this] { return cue_; });
    Recorder recorder(environment_.server().address(), environment_.recorderHome());
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());
    std::vector<Clock::time_point> calls;
    for (int i = 0; i < 2; ++i) {
        calls.push_back(Clock::now());
        sound.startCue();
        runEventsUntil(calls.back() + 1500ms);
    }
    recorder.stop();

    verifyPlays("cue through the module", recorder, mono(samplesOf(cue_)), calls);
    QCOMPARE(SoundWarnings::count(), 0);
}

QTEST_MAIN(CueSoundLoaderTest)
#include "CueSoundLoaderTest.moc"
