// PulseCueSound with no sound server to play to: no server at all, one that hangs up at once and
// one that never answers. Every call returns at once, the server is reached only when asked for
// and not too often, and the user is warned once.

#include <algorithm>
#include <chrono>
#include <optional>
#include <thread>

#include <QFile>
#include <QTest>

#include "PulseCueSound.h"
#include "SoundServers.h"
#include "SoundTestEnvironment.h"
#include "SoundWarnings.h"
#include "TestClock.h"
#include "WavFiles.h"

using namespace std::chrono_literals;

class PulseCueSoundOfflineTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void playsOnlyWhatItDecodes_data();
    void playsOnlyWhatItDecodes();
    void staysQuietWithoutServer();
    void retriesRarelyAndWarnsOnce();

private:
    SoundTestEnvironment environment_;
    QByteArray cue_;
};

void PulseCueSoundOfflineTest::initTestCase()
{
    QVERIFY(environment_.setUp());
    SoundWarnings::install();
    cue_ = cueWave();
}

void PulseCueSoundOfflineTest::init()
{
    SoundWarnings::reset();
}

void PulseCueSoundOfflineTest::cleanupTestCase()
{
    SoundWarnings::uninstall();
}

void PulseCueSoundOfflineTest::playsOnlyWhatItDecodes_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::addColumn<bool>("playable");

    // Which files the decoder takes is SoundFileTest's table; here one of each kind.
    const QByteArray data = chunk("data", samplesOf(cue_).left(4 * 4410));
    QTest::newRow("16-bit PCM") << riff({chunk("fmt ", fmtBody(1, 2, kRate, 16)), data}) << true;
    QTest::newRow("float") << riff({chunk("fmt ", fmtBody(3, 2, kRate, 32)), data}) << true;
    QTest::newRow("no format") << riff({data}) << false;
}

// A sound it cannot decode is refused at once with one warning, and never reaches the server; one
// it can play is not even looked at by the server until asked for.
void PulseCueSoundOfflineTest::playsOnlyWhatItDecodes()
{
    QFETCH(QByteArray, wav);
    QFETCH(bool, playable);
    FakeServer fake(environment_.folder("fake"), FakeServer::HangsUp);
    qputenv("PULSE_SERVER", QFile::encodeName(fake.address()));

    PulseCueSound sound(wav);
    QCOMPARE(SoundWarnings::count(), playable ? 0 : 1);
    std::this_thread::sleep_for(100ms);
    QCOMPARE(fake.accepted(), 0);
    sound.startCue(Clock::now());
    if (playable)
        QTRY_COMPARE_WITH_TIMEOUT(fake.accepted(), 1, 3000);
    else
        std::this_thread::sleep_for(300ms);
    QCOMPARE(fake.accepted(), playable ? 1 : 0);
}

// No server, or one that never answers: every call returns at once, and shutdown waits at most
// half a second, for a worker stuck on the silent server.
void PulseCueSoundOfflineTest::staysQuietWithoutServer()
{
    std::optional<FakeServer> hung;
    for (const bool answering : {false, true}) {
        if (answering) {
            hung.emplace(environment_.folder("hung"), FakeServer::NeverAnswers);
            qputenv("PULSE_SERVER", QFile::encodeName(hung->address()));
        } else {
            qputenv("PULSE_SERVER", "unix:" + QFile::encodeName(environment_.folder("absent") +
                                                                QStringLiteral("/native")));
        }
        auto sound = std::make_optional<PulseCueSound>(cue_);
        double slowest = 0;
        for (int i = 0; i < 60; ++i) {
            const Clock::time_point before = Clock::now();
            switch (i % 4) {
            case 0:
                sound->prepare();
                break;
            case 3:
                sound->ringBell(Clock::now());
                break;
            default:
                sound->startCue(Clock::now());
            }
            slowest = std::max(slowest, msBetween(before, Clock::now()));
            std::this_thread::sleep_for(10ms);
        }
        const Clock::time_point before = Clock::now();
        sound.reset();
        const double shutdown = msBetween(before, Clock::now());
        qInfo("%s: slowest call %.3f ms, shutdown %.1f ms",
              answering ? "server never answers" : "no server", slowest, shutdown);
        QVERIFY2(slowest < kPromptCallMs, qPrintable(QString::number(slowest)));
        QVERIFY2(shutdown < 1000, qPrintable(QString::number(shutdown)));
        // Once for the missing server; a server that has not answered yet has not failed.
        QCOMPARE(SoundWarnings::count(), 1);
    }
    QVERIFY(hung->accepted() >= 1);
    // The worker left waiting on the hung server finishes once the server goes, before the next
    // test counts warnings.
    hung.reset();
    std::this_thread::sleep_for(300ms);
}

// A server that turns the connection away is asked again only after a pause, and the outage is
// reported once.
void PulseCueSoundOfflineTest::retriesRarelyAndWarnsOnce()
{
    FakeServer fake(environment_.folder("refusing"), FakeServer::HangsUp);
    qputenv("PULSE_SERVER", QFile::encodeName(fake.address()));
    PulseCueSound sound(cue_);
    const Clock::time_point first = Clock::now();
    for (Clock::time_point until = first + 1500ms; Clock::now() < until;) {
        sound.startCue(Clock::now());
        std::this_thread::sleep_for(5ms);
    }
    QCOMPARE(fake.accepted(), 1);
    QTRY_COMPARE(SoundWarnings::count(), 1);

    waitUntil(first + 3100ms);
    sound.startCue(Clock::now());
    QTRY_COMPARE_WITH_TIMEOUT(fake.accepted(), 2, 3000);
    std::this_thread::sleep_for(200ms);
    QCOMPARE(SoundWarnings::count(), 1);
}

QTEST_MAIN(PulseCueSoundOfflineTest)
#include "PulseCueSoundOfflineTest.moc"
