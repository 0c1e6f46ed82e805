// The cue as a real PulseAudio server of the test's own plays it: what the server's output carries
// is recorded from the null sink's monitor and compared with the cue, sample by sample.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <thread>
#include <vector>

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include "PlayMatching.h"
#include "PulseCueSound.h"
#include "Recorder.h"
#include "SoundTestEnvironment.h"
#include "SoundWarnings.h"
#include "TestClock.h"
#include "WavFiles.h"

using namespace std::chrono_literals;

class CuePlaybackTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void playsWholeOnce();
    void restartsInsteadOfQueueing();
    void soundsPromptly();
    void comesBackAfterServerRestart();
    void dropsCuesTooLateForTheirItem_data();
    void dropsCuesTooLateForTheirItem();
    void leavesTheHomeFolderAlone_data();
    void leavesTheHomeFolderAlone();

private:
    SoundTestEnvironment environment_;
    QByteArray cue_;
    std::vector<float> cueSignal_;
    // What a server that asks for a cookie knows, and where.
    QByteArray serverCookieBytes_;
    QString serverCookie_;
    // Kept running from one case to the next where a case needs no timings of its own.
    std::optional<Recorder> sharedRecorder_;
};

void CuePlaybackTest::initTestCase()
{
    QVERIFY(environment_.setUp());
    SoundWarnings::install();
    cue_ = cueWave();
    cueSignal_ = mono(samplesOf(cue_));
    QVERIFY(cueSignal_.size() > size_t(kRate));

    serverCookieBytes_.resize(256);
    QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(serverCookieBytes_.data()),
                                          serverCookieBytes_.size() / 4);
    serverCookie_ = environment_.folder("server-cookie");
    QFile file(serverCookie_);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(serverCookieBytes_), serverCookieBytes_.size());
}

void CuePlaybackTest::init()
{

    SoundWarnings::reset();
}

void CuePlaybackTest::cleanupTestCase()
{
    sharedRecorder_.reset();
    SoundWarnings::uninstall();
}

// Two cues, each played once and whole: the program's own file on first use, without prepare()
// and before anything in the process has reached the server, and the same samples in an
// extensible file with an odd chunk before the data, prepared.
void CuePlaybackTest::playsWholeOnce()
{
    QVERIFY(environment_.startServer());
    const QByteArray rewrapped = riff({chunk("fmt ", extensibleFmtBody(1, 2, kRate, 16)),
                                       chunk("LIST", "INFOx"), chunk("data", samplesOf(cue_))});
    PulseCueSound firstUse(cue_);
    PulseCueSound prepared(rewrapped);

    Recorder recorder(environment_.server().address(), environment_.recorderHome());
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());
    std::vector<Clock::time_point> calls;
    calls.push_back(Clock::now());
    firstUse.startCue(Clock::now());
    waitUntil(calls.back() + 500ms);
    prepared.prepare();
    waitUntil(calls.back() + 1500ms);
    calls.push_back(Clock::now());
    prepared.startCue(Clock::now());
    waitUntil(calls.back() + 1500ms);
    recorder.stop();

    verifyPlays("first use, then prepared: cue", recorder, cueSignal_, calls);
    QCOMPARE(SoundWarnings::count(), 0);
}

// Three cues 300 ms apart: each cuts off the one before and the last plays out whole, so the
// server's output lasts 0.6 s plus one cue.
void CuePlaybackTest::restartsInsteadOfQueueing()
{
    QVERIFY(environment_.startServer());
    PulseCueSound sound(cue_);
    sound.prepare();
    Recorder recorder(environment_.server().address(), environment_.recorderHome());
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());

    std::vector<Clock::time_point> calls;
    const Clock::time_point first = Clock::now();
    for (int i = 0; i < 3; ++i) {
        waitUntil(first + i * 300ms);
        calls.push_back(Clock::now());
        sound.startCue(Clock::now());
    }
    waitUntil(first + 2000ms);
    recorder.stop();

    Plays plays;
    verifyPlays("restarted cue", recorder, cueSignal_, calls, &plays);
    if (QTest::currentTestFailed())
        return;
    const std::vector<qint64>& starts = plays.starts;
    for (size_t i = 1; i < 3; ++i) {
        const double apart = double(starts[i] - starts[i - 1]) * 1000 / kRate;
        const double asked = msBetween(calls[i - 1], calls[i]);
        QVERIFY2(
            std::abs(apart - asked) < 10,
            qPrintable(QStringLiteral("%1 ms apart, called %2 ms apart").arg(apart).arg(asked)));
    }
    const double total =
        double(starts.back() + qint64(cueSignal_.size()) - starts.front()) * 1000 / kRate;
    qInfo("sounding for %.0f ms in all: 600 ms, then the whole cue of %.0f ms", total,
          double(cueSignal_.size()) * 1000 / kRate);
}

// The cue's onset leaves the server within 40 ms of the call, every time.
void CuePlaybackTest::soundsPromptly()
{
    QVERIFY(environment_.startServer());
    PulseCueSound sound(cue_);
    sound.prepare();
    Recorder recorder(environment_.server().address(), environment_.recorderHome());
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());

    std::vector<Clock::time_point> calls;
    const Clock::time_point first = Clock::now();
    for (int i = 0; i < 5; ++i) {
        // Off the null sink's 10 ms rhythm, so the calls fall at different points of its cycle.
        waitUntil(first + i * 1237ms);
        calls.push_back(Clock::now());
        sound.startCue(Clock::now());
    }
    waitUntil(calls.back() + 1200ms);
    recorder.stop();

    Plays plays;
    verifyPlays("prepared cue", recorder, cueSignal_, calls, &plays);
    if (QTest::currentTestFailed())
        return;
    std::vector<double> latencies = plays.latencies;
    std::sort(latencies.begin(), latencies.end());
    qInfo("recorded after the call: median %.1f ms, worst %.1f ms", latencies[2], latencies[4]);
    QVERIFY2(latencies[4] <= 40, qPrintable(QString::number(latencies[4])));
}

// The server goes away and comes back: the cue is silent meanwhile, then plays again.
void CuePlaybackTest::comesBackAfterServerRestart()
{
    QVERIFY(environment_.startServer());
    PulseCueSound sound(cue_);
    sound.prepare();
    std::this_thread::sleep_for(300ms);
    environment_.server().stop();
    std::this_thread::sleep_for(200ms);

    const Clock::time_point before = Clock::now();
    sound.startCue(Clock::now());
    QVERIFY(msBetween(before, Clock::now()) < kPromptCallMs);
    QTRY_COMPARE(SoundWarnings::count(), 1);

    QVERIFY(environment_.server().start());
    Recorder recorder(environment_.server().address(), environment_.recorderHome());
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());
    // Asked again only once the pause since the failed try is over.
    waitUntil(before + 3100ms);
    const std::vector<Clock::time_point> calls{Clock::now()};
    sound.startCue(Clock::now());
    waitUntil(calls.back() + 1500ms);
    recorder.stop();

    verifyPlays("cue after reconnecting", recorder, cueSignal_, calls);
    QCOMPARE(SoundWarnings::count(), 1);
}

void CuePlaybackTest::dropsCuesTooLateForTheirItem_data()
{
    QTest::addColumn<bool>("prepared");
    QTest::addColumn<int>("ageMs");
    QTest::addColumn<bool>("plays");

    QTest::newRow("first use, asked half a second ago") << false << 500 << true;
    QTest::newRow("first use, asked 1.5 s ago") << false << 1500 << false;
    QTest::newRow("prepared, asked half a second ago") << true << 500 << true;
    QTest::newRow("prepared, asked 1.5 s ago") << true << 1500 << false;
}

// A cue that waited too long for its item, as one held back while the module loaded may have, is
// dropped, whether it then waits for the connection too or the stream is ready; one asked for
// less than a second ago plays whole at once.
void CuePlaybackTest::dropsCuesTooLateForTheirItem()
{
    QFETCH(bool, prepared);
    QFETCH(int, ageMs);
    QFETCH(bool, plays);

    QVERIFY(environment_.startServer());
    PulseCueSound sound(cue_);
    if (prepared) {
        sound.prepare();
        std::this_thread::sleep_for(1000ms);
    }
    Recorder recorder(environment_.server().address(), environment_.recorderHome());
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());
    const Clock::time_point call = Clock::now();
    sound.startCue(call - std::chrono::milliseconds(ageMs));
    waitUntil(call + 1500ms);
    recorder.stop();

    verifyPlays(plays ? "cue still due" : "cue too late", recorder, cueSignal_,
                plays ? std::vector<Clock::time_point>{call} : std::vector<Clock::time_point>{});
    QCOMPARE(SoundWarnings::count(), 0);
}

void CuePlaybackTest::leavesTheHomeFolderAlone_data()
{
    QTest::addColumn<bool>("configHome");
    QTest::addColumn<QString>("cookie");

    // A cookie the user has is one the server asks for, over TCP, where the server cannot tell
    // the user by the socket's credentials.
    QTest::newRow("no settings") << false << QString();
    QTest::newRow("XDG_CONFIG_HOME, no settings") << true << QString();
    QTest::newRow("cookie in ~/.config/pulse")
        << false << QStringLiteral("home/.config/pulse/cookie");
    QTest::newRow("cookie in $XDG_CONFIG_HOME/pulse")
        << true << QStringLiteral("config/pulse/cookie");
    QTest::newRow("cookie in ~/.pulse-cookie") << false << QStringLiteral("home/.pulse-cookie");
}

// Playing the cue writes nothing into the home or configuration folder, and a cookie the user has
// still lets the cue through to a server that asks for one.
void CuePlaybackTest::leavesTheHomeFolderAlone()
{
    QFETCH(bool, configHome);
    QFETCH(QString, cookie);

    QVERIFY(environment_.startServer(serverCookie_));

    QTemporaryDir user(environment_.folder("user-XXXXXX"));
    QDir root(user.path());
    QSet<QString> expected{QStringLiteral("home")};
    QVERIFY(root.mkdir(QStringLiteral("home")));
    qputenv("HOME", QFile::encodeName(root.filePath(QStringLiteral("home"))));
    if (configHome) {
        expected << QStringLiteral("config");
        QVERIFY(root.mkdir(QStringLiteral("config")));
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(root.filePath(QStringLiteral("config"))));
    } else {
        qunsetenv("XDG_CONFIG_HOME");
    }
    if (!cookie.isEmpty()) {
        for (QString path = cookie; !path.isEmpty() && path != QStringLiteral(".");
             path = QFileInfo(path).path())
            expected << path;
        QVERIFY(root.mkpath(QFileInfo(cookie).path()));
        QVERIFY(QFile::copy(serverCookie_, root.filePath(cookie)));
        qputenv("PULSE_SERVER", QFile::encodeName(environment_.server().tcpAddress()));
    }

    if (!sharedRecorder_) {
        sharedRecorder_.emplace(environment_.server().address(), environment_.recorderHome());
        QVERIFY(sharedRecorder_->start());
        QVERIFY(sharedRecorder_->waitUntilFlowing());
    }
    // From a little before the call: the frames in hand now were put out up to a block ago, and
    // the last case's cue was over long before.
    const qint64 from = std::max<qint64>(0, sharedRecorder_->frames() - kRate / 10);
    std::vector<Clock::time_point> calls;
    {
        PulseCueSound sound(cue_);
        calls.push_back(Clock::now());
        sound.startCue(Clock::now());
        waitUntil(calls.back() + 1500ms);
    }
    qputenv("HOME", QFile::encodeName(environment_.home()));
    qunsetenv("XDG_CONFIG_HOME");

    verifyPlays("cue", *sharedRecorder_, cueSignal_, calls, nullptr, from);
    QSet<QString> found;
    for (QDirIterator it(root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                         QDirIterator::Subdirectories);
         it.hasNext();)
        found << root.relativeFilePath(it.next());
    QCOMPARE(found, expected);
    if (!cookie.isEmpty()) {
        QFile kept(root.filePath(cookie));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), serverCookieBytes_);
    }
    QCOMPARE(SoundWarnings::count(), 0);
}

QTEST_MAIN(CuePlaybackTest)
#include "CuePlaybackTest.moc"
