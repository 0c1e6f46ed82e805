// PulseCueSound against a real PulseAudio server of its own: what the server's output carries is
// recorded from the null sink's monitor and compared with the cue, sample by sample.
//
// The e2e functions start a private server (a null sink "cue" as the default sink, an anonymous
// socket in a temporary folder) and end it, by its pid, when done. The others need no server.

#include "PulseCueSound.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QtEndian>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <dlfcn.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

constexpr int kRate = 44100;
constexpr int kChannels = 2;

double msBetween(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::milli>(to - from).count();
}

// --- Building and reading WAV files --------------------------------------------------------

QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = {})
{
    QByteArray c = QByteArray(id, 4) + le32(declared.value_or(quint32(body.size()))) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

QByteArray riff(const QList<QByteArray>& chunks)
{
    QByteArray body = "WAVE";
    for (const QByteArray& c : chunks)
        body += c;
    return "RIFF" + le32(quint32(body.size())) + body;
}

QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    const quint16 align = quint16(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

// WAVE_FORMAT_EXTENSIBLE, naming its real format (1 PCM, 3 float) in the sub-format GUID.
QByteArray extensibleFmtBody(quint16 subFormat, quint16 channels, quint32 rate, quint16 bits)
{
    static const char guidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    return fmtBody(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(3) +
           le16(subFormat) + QByteArray(guidTail, 14);
}

// The data chunk of a WAV file, read independently of the code under test.
QByteArray samplesOf(const QByteArray& wav)
{
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (wav.mid(at, 4) == "data")
            return wav.mid(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// The program's own cue when it is there, else a stand-in of the same format: a pluck, then a
// few inharmonic decaying partials, distinct enough that its start is found unambiguously.
QByteArray cueWave()
{
    QFile file(QStringLiteral(PORUMIN_CUE_WAV));
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    constexpr int frames = 45856;
    QByteArray data(frames * kChannels * 2, 0);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0.45 * std::exp(-t / 0.07) * std::sin(2 * M_PI * 1318.5 * t);
        if (t > 0.13) {
            const double u = t - 0.13;
            v += std::exp(-u / 0.35) * std::sin(2 * M_PI * 659.3 * u) +
                 0.4 * std::exp(-u / 0.2) * std::sin(2 * M_PI * 1781.4 * u) +
                 0.2 * std::exp(-u / 0.1) * std::sin(2 * M_PI * 3560.2 * u);
        }
        const auto s = qint16(std::lround(v * 4000 * std::min(1.0, t / 0.0015)));
        for (int c = 0; c < kChannels; ++c)
            qToLittleEndian(s, data.data() + (i * kChannels + c) * 2);
    }
    return riff({chunk("fmt ", fmtBody(1, kChannels, kRate, 16)), chunk("data", data)});
}

// Left and right averaged, as floats.
std::vector<float> mono(const QByteArray& pcm)
{
    const qsizetype frames = pcm.size() / (kChannels * 2);
    std::vector<float> out(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < kChannels; ++c)
            sum += qFromLittleEndian<qint16>(pcm.constData() + (i * kChannels + c) * 2);
        out[size_t(i)] = sum / kChannels;
    }
    return out;
}

// --- Warnings from the sound code ----------------------------------------------------------

std::atomic<int> soundWarnings = 0;
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && context.category && qstrcmp(context.category, "porumin.sound") == 0)
        ++soundWarnings;
    previousHandler(type, context, message);
}

// --- Sound servers -------------------------------------------------------------------------

bool socketAnswers(const QString& path)
{
    const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
    const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
}

// A private PulseAudio: one null sink, "cue", which is the default sink.
class PrivateServer
{
public:
    explicit PrivateServer(const QString& folder) : folder_(folder) {}
    ~PrivateServer() { stop(); }

    QString address() const { return QStringLiteral("unix:") + socket(); }
    QString socket() const { return folder_ + QStringLiteral("/native"); }

    bool start()
    {
        process_.setProgram(QStringLiteral("pulseaudio"));
        process_.setArguments({
            QStringLiteral("--daemonize=no"),
            QStringLiteral("-n"),
            QStringLiteral("--exit-idle-time=-1"),
            QStringLiteral("--use-pid-file=no"),
            QStringLiteral("--system=false"),
            QStringLiteral("-L"),
            QStringLiteral("module-native-protocol-unix auth-anonymous=1 socket=") + socket(),
            QStringLiteral("-L"),
            QStringLiteral("module-null-sink sink_name=cue rate=44100 channels=2 format=s16le"),
            QStringLiteral("-L"),
            QStringLiteral("module-always-sink"),
        });
        // Should the test die before ending it, the server goes too.
        process_.setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
        process_.setStandardOutputFile(folder_ + QStringLiteral("/pulseaudio.log"),
                                       QIODevice::Append);
        process_.setStandardErrorFile(folder_ + QStringLiteral("/pulseaudio.log"),
                                      QIODevice::Append);
        process_.start();
        if (!process_.waitForStarted(5000))
            return false;
        for (const Clock::time_point until = Clock::now() + 10s; Clock::now() < until;) {
            if (socketAnswers(socket()))
                return true;
            if (process_.state() != QProcess::Running)
                return false;
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    void stop()
    {
        if (process_.state() == QProcess::NotRunning)
            return;
        process_.terminate();
        if (!process_.waitForFinished(5000)) {
            process_.kill();
            process_.waitForFinished(5000);
        }
    }

private:
    QString folder_;
    QProcess process_;
};

// Listens where a server would, and either hangs up at once or never answers.
class FakeServer
{
public:
    enum Mode
    {
        HangsUp,
        NeverAnswers
    };

    FakeServer(const QString& path, Mode mode) : path_(path), mode_(mode)
    {
        listener_ = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        qstrncpy(address.sun_path, QFile::encodeName(path).constData(), sizeof address.sun_path);
        unlink(address.sun_path);
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address);
        listen(listener_, 8);
        thread_ = std::thread([this] {
            for (;;) {
                const int fd = accept(listener_, nullptr, nullptr);
                if (fd < 0)
                    return;
                ++accepted_;
                if (mode_ == HangsUp)
                    close(fd);
                else
                    held_.push_back(fd);
            }
        });
    }

    ~FakeServer()
    {
        shutdown(listener_, SHUT_RDWR);
        thread_.join();
        close(listener_);
        for (int fd : held_)
            close(fd);
        unlink(QFile::encodeName(path_).constData());
    }

    QString address() const { return QStringLiteral("unix:") + path_; }
    int accepted() const { return accepted_; }

private:
    QString path_;
    Mode mode_;
    int listener_ = -1;
    std::atomic<int> accepted_ = 0;
    std::vector<int> held_;
    std::thread thread_;
};

// --- Recording what the server plays -------------------------------------------------------

// parec on the sink's monitor, raw into a pipe, so that every block is stamped as it arrives.
class Recorder
{
public:
    struct Arrival
    {
        Clock::time_point at;
        qint64 frames; // received so far
    };

    ~Recorder() { stop(); }

    bool start()
    {
        int ends[2];
        if (pipe2(ends, O_CLOEXEC) != 0)
            return false;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, ends[1], STDOUT_FILENO);
        const char* argv[] = {"parec", "--latency-msec=10", "-d",           "cue.monitor",
                              "--raw", "--format=s16le",    "--rate=44100", "--channels=2",
                              nullptr};
        const int spawned =
            posix_spawnp(&pid_, "parec", &actions, nullptr, const_cast<char**>(argv), environ);
        posix_spawn_file_actions_destroy(&actions);
        close(ends[1]);
        if (spawned != 0) {
            close(ends[0]);
            pid_ = -1;
            return false;
        }
        reader_ = std::thread([this, fd = ends[0]] {
            char block[65536];
            for (;;) {
                const ssize_t got = read(fd, block, sizeof block);
                if (got <= 0)
                    break;
                const Clock::time_point now = Clock::now();
                std::lock_guard lock(mutex_);
                pcm_.append(block, got);
                arrivals_.push_back({now, pcm_.size() / (kChannels * 2)});
            }
            close(fd);
        });
        return true;
    }

    // An idle null sink first delivers its monitor in one large block; from then on, blocks come
    // every few milliseconds. Measurements start once they do.
    bool waitUntilFlowing()
    {
        for (const Clock::time_point until = Clock::now() + 8s; Clock::now() < until;) {
            {
                std::lock_guard lock(mutex_);
                if (!arrivals_.empty() && Clock::now() - arrivals_.front().at > 300ms)
                    return true;
            }
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }

    void stop()
    {
        if (pid_ <= 0)
            return;
        kill(pid_, SIGTERM);
        waitpid(pid_, nullptr, 0);
        pid_ = -1;
        reader_.join();
    }

    std::vector<float> signal() const { return mono(pcm_); }

    // When the monitor put a frame out, on the test's clock: frames come at a steady rate and none
    // arrives before it was put out, so the earliest-arriving block bounds the whole timeline. The
    // monitor runs ahead of the sink by what the sink renders in advance, so a sound let in by
    // rewinding the sink may be placed a little before the call that started it.
    Clock::time_point playedAt(qint64 frame) const
    {
        std::optional<Clock::time_point> start;
        for (const Arrival& a : arrivals_) {
            const Clock::time_point bound = a.at - framesToDuration(a.frames - 1);
            if (!start || bound < *start)
                start = bound;
        }
        return *start + framesToDuration(frame);
    }

    // When the test process had the frame in hand: an upper bound on when the server put it out.
    Clock::time_point receivedAt(qint64 frame) const
    {
        for (const Arrival& a : arrivals_)
            if (a.frames > frame)
                return a.at;
        return Clock::time_point::max();
    }

private:
    static Clock::duration framesToDuration(qint64 frames)
    {
        return std::chrono::duration_cast<Clock::duration>(
            std::chrono::duration<double>(double(frames) / kRate));
    }

    pid_t pid_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    QByteArray pcm_;
    std::vector<Arrival> arrivals_;
};

// --- Comparing the recording with the cue --------------------------------------------------

// Where the cue starts in the recording: each place that matches the cue's first 46 ms closely
// (normalised cross-correlation). A ringing tone matches itself nearly as well one period later,
// so matches less than 100 ms after the previous one belong to the same onset, the best standing
// for all.
std::vector<qint64> onsets(const std::vector<float>& recorded, const std::vector<float>& cue)
{
    constexpr size_t kTemplate = 2048;
    constexpr qint64 kApart = kRate / 10;
    double templateEnergy = 0;
    for (size_t k = 0; k < kTemplate; ++k)
        templateEnergy += double(cue[k]) * cue[k];
    std::vector<qint64> found;
    qint64 bestAt = -1;
    double bestScore = 0;
    qint64 lastMatch = -1;
    double windowEnergy = 0;
    for (size_t k = 0; k < kTemplate && k < recorded.size(); ++k)
        windowEnergy += double(recorded[k]) * recorded[k];
    for (size_t p = 0; p + kTemplate <= recorded.size(); ++p) {
        if (p > 0)
            windowEnergy += double(recorded[p + kTemplate - 1]) * recorded[p + kTemplate - 1] -
                            double(recorded[p - 1]) * recorded[p - 1];
        if (windowEnergy < templateEnergy * 0.01)
            continue;
        float dot = 0;
        for (size_t k = 0; k < kTemplate; ++k)
            dot += recorded[p + k] * cue[k];
        const double score = dot / std::sqrt(windowEnergy * templateEnergy);
        if (score < 0.97)
            continue;
        if (lastMatch >= 0 && qint64(p) - lastMatch > kApart) {
            found.push_back(bestAt);
            bestScore = 0;
        }
        if (score > bestScore) {
            bestAt = qint64(p);
            bestScore = score;
        }
        lastMatch = qint64(p);
    }
    if (lastMatch >= 0)
        found.push_back(bestAt);
    return found;
}

// A sink that is rewound to let a new sound in at once has already handed what it rendered ahead
// (silence, or the sound being cut off) to its monitor, which cannot take it back: the monitor
// misses the first few milliseconds of every sound that starts while the sink runs, paplay's
// included, though the device plays them. There the recording may hold silence or what went
// before; no more than this is forgiven.
constexpr qint64 kMonitorMiss = kRate / 100;
// The sink's rewinds come in whole blocks, so a sound cut off may stop a few frames before the
// one that cuts it off begins.
constexpr qint64 kCutSlack = 64;

// The exact onset near a rough one: where the cue's frames from 25 ms on, past anything the monitor
// may have missed, line up with the recording best.
qint64 exactOnset(const std::vector<float>& recorded, const std::vector<float>& cue, qint64 rough)
{
    constexpr qint64 kFrom = kRate / 40;
    constexpr qint64 kSpan = 256;
    qint64 best = rough;
    double bestError = INFINITY;
    for (qint64 o = std::max<qint64>(0, rough - kRate / 20); o <= rough + kRate / 20; ++o) {
        if (o + kFrom + kSpan > qint64(recorded.size()))
            break;
        double error = 0;
        for (qint64 i = kFrom; i < kFrom + kSpan && error < bestError; ++i)
            error += std::abs(recorded[size_t(o + i)] - cue[size_t(i)]);
        if (error < bestError) {
            best = o;
            bestError = error;
        }
    }
    return best;
}

// Where, after its onset, the recording starts to carry the cue: the first of 32 frames in a row
// that match it.
std::optional<qint64> firstRecordedFrame(const std::vector<float>& recorded,
                                         const std::vector<float>& cue, qint64 onset)
{
    for (qint64 k = 0; k <= kMonitorMiss; ++k) {
        bool matches = onset + k + 32 <= qint64(recorded.size());
        for (qint64 i = 0; matches && i < 32; ++i)
            matches = std::abs(recorded[size_t(onset + k + i)] - cue[size_t(k + i)]) <= 2;
        if (matches)
            return k;
    }
    return std::nullopt;
}

// Checks that the recording holds one play of the cue for each call, each whole from where the
// recording first carries it until the next play cuts it off, and silence everywhere else. It is
// compared 10 ms at a time, so that a drop-out, a lost start, a cut tail, an extra or a queued play
// all show; the server mixes a lone stream at the sink's own rate bit for bit, so even the faint
// end of the cue counts. Reports, and hands back, where each play starts and how long after its
// call the recording first carried it.
struct Plays
{
    std::vector<qint64> starts;
    std::vector<double> latencies;
};

void verifyPlays(const char* what, const Recorder& recorder, const std::vector<float>& cue,
                 const std::vector<Clock::time_point>& calls, Plays* plays = nullptr)
{
    const std::vector<float> recorded = recorder.signal();
    std::vector<qint64> starts = onsets(recorded, cue);
    QCOMPARE(starts.size(), calls.size());
    for (qint64& start : starts)
        start = exactOnset(recorded, cue, start);
    if (plays)
        plays->starts = starts;
    std::vector<qint64> from; // where each play takes over, on the recording
    for (size_t i = 0; i < starts.size(); ++i) {
        const std::optional<qint64> missed = firstRecordedFrame(recorded, cue, starts[i]);
        QVERIFY2(missed, qPrintable(QStringLiteral("%1 %2 has lost its start")
                                        .arg(QString::fromUtf8(what))
                                        .arg(i + 1)));
        from.push_back(starts[i] + *missed);
        const double heard = msBetween(calls[i], recorder.receivedAt(from.back()));
        qInfo(
            "%s %zu: recorded %.1f ms after the call, first %.1f ms missed by the monitor; placed "
            "%+.1f ms from the call on the monitor's clock",
            what, i + 1, heard, double(*missed) * 1000 / kRate,
            msBetween(calls[i], recorder.playedAt(starts[i])));
        if (plays)
            plays->latencies.push_back(heard);
    }

    constexpr qint64 kWindow = kRate / 100;
    int badWindows = 0;
    QString firstBad;
    for (qint64 w = 0; w + kWindow <= qint64(recorded.size()); w += kWindow) {
        double error = 0;
        double reference = 0;
        for (qint64 t = w; t < w + kWindow; ++t) {
            const auto play = [&](size_t i) {
                return t - starts[i] < qint64(cue.size()) ? cue[size_t(t - starts[i])] : 0.0f;
            };
            float expected = 0;
            for (size_t i = starts.size(); i-- > 0;) {
                if (starts[i] - kCutSlack > t)
                    continue;
                if (t >= from[i]) {
                    expected = play(i);
                } else {
                    // Where the monitor missed the start: what went before it, or silence.
                    const float before = i > 0 ? play(i - 1) : 0.0f;
                    expected =
                        std::abs(recorded[size_t(t)] - before) < std::abs(recorded[size_t(t)])
                            ? before
                            : 0.0f;
                }
                break;
            }
            error += std::pow(recorded[size_t(t)] - expected, 2);
            reference += double(expected) * expected;
        }
        const double errorRms = std::sqrt(error / kWindow);
        const double referenceRms = std::sqrt(reference / kWindow);
        if (errorRms > 0.05 * referenceRms + 3 && badWindows++ == 0)
            firstBad = QStringLiteral("%1: at %2 ms, off by %3 RMS where %4 was expected")
                           .arg(QString::fromUtf8(what))
                           .arg(double(w) * 1000 / kRate, 0, 'f', 0)
                           .arg(errorRms, 0, 'f', 0)
                           .arg(referenceRms, 0, 'f', 0);
    }
    QVERIFY2(badWindows == 0, qPrintable(firstBad));
}

bool loaded(const char* library)
{
    void* handle = dlopen(library, RTLD_NOW | RTLD_NOLOAD);
    if (handle)
        dlclose(handle);
    return handle != nullptr;
}

void waitUntil(Clock::time_point when)
{
    std::this_thread::sleep_until(when);
}

} // namespace

class PulseCueSoundTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();

    void loadsNothingUntilUsed();
    void acceptsOnlyPcm16_data();
    void acceptsOnlyPcm16();
    void staysQuietWithoutServer();
    void retriesRarelyAndWarnsOnce();

    void playsWholeOnce();
    void restartsInsteadOfQueueing();
    void soundsPromptly();
    void comesBackAfterServerRestart();
    void ringsTheDesktopBell();

private:
    bool startServer();
    QString folder(const char* name) const { return home_.filePath(QString::fromUtf8(name)); }

    QTemporaryDir home_;
    std::optional<PrivateServer> server_;
    QByteArray cue_;
    std::vector<float> cueSignal_;
};

void PulseCueSoundTest::initTestCase()
{
    QVERIFY(home_.isValid());
    // Nothing of the real session's sound setup may leak in: its own home and runtime folders,
    // and no display whose root window could name another server.
    for (const char* name : {"home", "runtime", "pulse"})
        QVERIFY(QDir().mkdir(folder(name), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    qputenv("HOME", QFile::encodeName(folder("home")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(folder("runtime")));
    qputenv("PULSE_RUNTIME_PATH", QFile::encodeName(folder("pulse")));
    qunsetenv("DISPLAY");
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("PULSE_SERVER");
    previousHandler = qInstallMessageHandler(countingHandler);

    cue_ = cueWave();
    cueSignal_ = mono(samplesOf(cue_));
    QVERIFY(cueSignal_.size() > size_t(kRate));
}

void PulseCueSoundTest::init()
{
    soundWarnings = 0;
}

void PulseCueSoundTest::cleanupTestCase()
{
    server_.reset();
    qInstallMessageHandler(previousHandler);
}

bool PulseCueSoundTest::startServer()
{
    if (!server_) {
        server_.emplace(home_.path());
        if (!server_->start())
            return false;
    }
    qputenv("PULSE_SERVER", QFile::encodeName(server_->address()));
    return true;
}

// The program starts without the sound libraries: each is loaded when first needed. Runs first, in
// a process that has not loaded them yet.
void PulseCueSoundTest::loadsNothingUntilUsed()
{
    QVERIFY(!loaded("libpulse.so.0"));
    QVERIFY(!loaded("libcanberra.so.0"));
    qputenv("PULSE_SERVER",
            "unix:" + QFile::encodeName(folder("absent") + QStringLiteral("/native")));
    PulseCueSound sound(cue_);
    std::this_thread::sleep_for(100ms);
    QVERIFY(!loaded("libpulse.so.0"));
    sound.Prepare();
    QTRY_VERIFY(loaded("libpulse.so.0"));
    QVERIFY(!loaded("libcanberra.so.0"));
    sound.Bell();
    QTRY_VERIFY(loaded("libcanberra.so.0"));
}

void PulseCueSoundTest::acceptsOnlyPcm16_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::addColumn<bool>("playable");

    const QByteArray pcm = samplesOf(cue_).left(4 * 4410);
    const QByteArray fmt = chunk("fmt ", fmtBody(1, 2, kRate, 16));
    const QByteArray data = chunk("data", pcm);
    QTest::newRow("canonical") << riff({fmt, data}) << true;
    QTest::newRow("extensible, odd chunk before the data")
        << riff({chunk("fmt ", extensibleFmtBody(1, 2, kRate, 16)), chunk("LIST", "INFOx"), data})
        << true;
    QTest::newRow("mono") << riff({chunk("fmt ", fmtBody(1, 1, kRate, 16)), data}) << true;
    QTest::newRow("data cut short")
        << riff({fmt, chunk("data", pcm, quint32(pcm.size() * 2))}) << true;
    QTest::newRow("8-bit") << riff({chunk("fmt ", fmtBody(1, 2, kRate, 8)), data}) << false;
    QTest::newRow("float") << riff({chunk("fmt ", fmtBody(3, 2, kRate, 32)), data}) << false;
    QTest::newRow("extensible float")
        << riff({chunk("fmt ", extensibleFmtBody(3, 2, kRate, 32)), data}) << false;
    QTest::newRow("short fmt") << riff({chunk("fmt ", fmtBody(1, 2, kRate, 16).left(14)), data})
                               << false;
    QTest::newRow("no fmt") << riff({data}) << false;
    QTest::newRow("no data") << riff({fmt}) << false;
    QTest::newRow("empty data") << riff({fmt, chunk("data", {})}) << false;
    QTest::newRow("not RIFF") << QByteArray("OggS").append(pcm) << false;
    QTest::newRow("nothing") << QByteArray() << false;
}

// A sound it cannot play is refused at once with one warning, and never reaches the server; one it
// can play is not even looked at by the server until asked for.
void PulseCueSoundTest::acceptsOnlyPcm16()
{
    QFETCH(QByteArray, wav);
    QFETCH(bool, playable);
    FakeServer fake(folder("fake"), FakeServer::HangsUp);
    qputenv("PULSE_SERVER", QFile::encodeName(fake.address()));

    PulseCueSound sound(wav);
    QCOMPARE(soundWarnings.load(), playable ? 0 : 1);
    std::this_thread::sleep_for(100ms);
    QCOMPARE(fake.accepted(), 0);
    sound.StartWave();
    if (playable)
        QTRY_COMPARE_WITH_TIMEOUT(fake.accepted(), 1, 3000);
    else
        std::this_thread::sleep_for(300ms);
    QCOMPARE(fake.accepted(), playable ? 1 : 0);
}

// No server, or one that never answers: every call returns at once, and shutdown waits at most
// half a second, for a helper thread stuck on the silent server.
void PulseCueSoundTest::staysQuietWithoutServer()
{
    std::optional<FakeServer> hung;
    for (const bool answering : {false, true}) {
        if (answering) {
            hung.emplace(folder("hung"), FakeServer::NeverAnswers);
            qputenv("PULSE_SERVER", QFile::encodeName(hung->address()));
        } else {
            qputenv("PULSE_SERVER",
                    "unix:" + QFile::encodeName(folder("absent") + QStringLiteral("/native")));
        }
        auto sound = std::make_optional<PulseCueSound>(cue_);
        double slowest = 0;
        for (int i = 0; i < 60; ++i) {
            const Clock::time_point before = Clock::now();
            switch (i % 4) {
            case 0:
                sound->Prepare();
                break;
            case 3:
                sound->Bell();
                break;
            default:
                sound->StartWave();
            }
            slowest = std::max(slowest, msBetween(before, Clock::now()));
            std::this_thread::sleep_for(10ms);
        }
        const Clock::time_point before = Clock::now();
        sound.reset();
        const double shutdown = msBetween(before, Clock::now());
        qInfo("%s: slowest call %.3f ms, shutdown %.1f ms",
              answering ? "server never answers" : "no server", slowest, shutdown);
        QVERIFY2(slowest < 5, qPrintable(QString::number(slowest)));
        QVERIFY2(shutdown < 1000, qPrintable(QString::number(shutdown)));
        // Once for the missing server; a server that has not answered yet has not failed.
        QCOMPARE(soundWarnings.load(), 1);
    }
    QVERIFY(hung->accepted() >= 1);
    // The helper thread left waiting on the hung server finishes once the server goes, before the
    // next test counts warnings.
    hung.reset();
    std::this_thread::sleep_for(300ms);
}

// A server that turns the connection away is asked again only after a pause, and the outage is
// reported once.
void PulseCueSoundTest::retriesRarelyAndWarnsOnce()
{
    FakeServer fake(folder("refusing"), FakeServer::HangsUp);
    qputenv("PULSE_SERVER", QFile::encodeName(fake.address()));
    PulseCueSound sound(cue_);
    const Clock::time_point first = Clock::now();
    for (Clock::time_point until = first + 1500ms; Clock::now() < until;) {
        sound.StartWave();
        std::this_thread::sleep_for(5ms);
    }
    QCOMPARE(fake.accepted(), 1);
    QTRY_COMPARE(soundWarnings.load(), 1);

    waitUntil(first + 3100ms);
    sound.StartWave();
    QTRY_COMPARE_WITH_TIMEOUT(fake.accepted(), 2, 3000);
    std::this_thread::sleep_for(200ms);
    QCOMPARE(soundWarnings.load(), 1);
}

// Two cues, each played once and whole: the program's own file on first use, without Prepare()
// and before anything in the process has loaded libpulse, and the same samples in an extensible
// file with an odd chunk before the data, prepared.
void PulseCueSoundTest::playsWholeOnce()
{
    QVERIFY(startServer());
    const QByteArray rewrapped = riff({chunk("fmt ", extensibleFmtBody(1, 2, kRate, 16)),
                                       chunk("LIST", "INFOx"), chunk("data", samplesOf(cue_))});
    PulseCueSound firstUse(cue_);
    PulseCueSound prepared(rewrapped);

    Recorder recorder;
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());
    std::vector<Clock::time_point> calls;
    calls.push_back(Clock::now());
    firstUse.StartWave();
    waitUntil(calls.back() + 500ms);
    prepared.Prepare();
    waitUntil(calls.back() + 1500ms);
    calls.push_back(Clock::now());
    prepared.StartWave();
    waitUntil(calls.back() + 1500ms);
    recorder.stop();

    verifyPlays("first use, then prepared: cue", recorder, cueSignal_, calls);
    QCOMPARE(soundWarnings.load(), 0);
}

// Three cues 300 ms apart: each cuts off the one before and the last plays out whole, so the
// server's output lasts 0.6 s plus one cue.
void PulseCueSoundTest::restartsInsteadOfQueueing()
{
    QVERIFY(startServer());
    PulseCueSound sound(cue_);
    sound.Prepare();
    Recorder recorder;
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());

    std::vector<Clock::time_point> calls;
    const Clock::time_point first = Clock::now();
    for (int i = 0; i < 3; ++i) {
        waitUntil(first + i * 300ms);
        calls.push_back(Clock::now());
        sound.StartWave();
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
void PulseCueSoundTest::soundsPromptly()
{
    QVERIFY(startServer());
    PulseCueSound sound(cue_);
    sound.Prepare();
    Recorder recorder;
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());

    std::vector<Clock::time_point> calls;
    const Clock::time_point first = Clock::now();
    for (int i = 0; i < 5; ++i) {
        // Off the null sink's 10 ms rhythm, so the calls fall at different points of its cycle.
        waitUntil(first + i * 1237ms);
        calls.push_back(Clock::now());
        sound.StartWave();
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
void PulseCueSoundTest::comesBackAfterServerRestart()
{
    QVERIFY(startServer());
    PulseCueSound sound(cue_);
    sound.Prepare();
    std::this_thread::sleep_for(300ms);
    server_->stop();
    std::this_thread::sleep_for(200ms);

    const Clock::time_point before = Clock::now();
    sound.StartWave();
    QVERIFY(msBetween(before, Clock::now()) < 5);
    QTRY_COMPARE(soundWarnings.load(), 1);

    QVERIFY(server_->start());
    Recorder recorder;
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());
    // Asked again only once the pause since the failed try is over.
    waitUntil(before + 3100ms);
    const std::vector<Clock::time_point> calls{Clock::now()};
    sound.StartWave();
    waitUntil(calls.back() + 1500ms);
    recorder.stop();

    verifyPlays("cue after reconnecting", recorder, cueSignal_, calls);
    QCOMPARE(soundWarnings.load(), 1);
}

// The freedesktop theme's bell reaches the default sink: about 0.14 s of sound.
void PulseCueSoundTest::ringsTheDesktopBell()
{
    QVERIFY(startServer());
    PulseCueSound sound(cue_);
    Recorder recorder;
    QVERIFY(recorder.start());
    QVERIFY(recorder.waitUntilFlowing());
    const Clock::time_point before = Clock::now();
    sound.Bell();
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
    QVERIFY2(first >= 0, "no bell in the server's output");
    const double length = double(last - first) * 1000 / kRate;
    qInfo("bell: call %.3f ms, sounding %.0f ms, onset %.0f ms after the call", call, length,
          msBetween(before, recorder.playedAt(first)));
    QVERIFY(call < 5);
    QVERIFY2(length > 60 && length < 250, qPrintable(QString::number(length)));
}

QTEST_MAIN(PulseCueSoundTest)
#include "PulseCueSoundTest.moc"
