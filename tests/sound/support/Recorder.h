#pragma once

#include <mutex>
#include <thread>
#include <vector>

#include <QByteArray>
#include <QString>

#include "ChildProcess.h"
#include "TestClock.h"

// parec on the private server's sink monitor, raw into a pipe, so that every block is stamped as
// it arrives. parec keeps its own PulseAudio files in a home folder of its own, away from the one
// the code under test sees.
class Recorder
{
public:
    Recorder(const QString& server, const QString& home) : server_(server), home_(home) {}
    ~Recorder() { stop(); }

    bool start();
    // An idle null sink first delivers its monitor in one large block; from then on, blocks come
    // every few milliseconds. Measurements start once they do.
    bool waitUntilFlowing();
    void stop();

    // Frames received so far.
    qint64 frames() const;
    // What has come so far, from the given frame on; mono, as floats (see mono()).
    std::vector<float> signal(qint64 from = 0) const;

    // When the monitor put a frame out, on the test's clock: frames come at a steady rate and none
    // arrives before it was put out, so the earliest-arriving block bounds the whole timeline. The
    // monitor runs ahead of the sink by what the sink renders in advance, so a sound let in by
    // rewinding the sink may be placed a little before the call that started it.
    Clock::time_point playedAt(qint64 frame) const;
    // When the test process had the frame in hand: an upper bound on when the server put it out.
    Clock::time_point receivedAt(qint64 frame) const;

private:
    struct Arrival
    {
        Clock::time_point at;
        qint64 frames; // received so far
    };

    QString server_;
    QString home_;
    ChildProcess parec_;
    std::thread reader_;
    mutable std::mutex mutex_;
    QByteArray pcm_;
    std::vector<Arrival> arrivals_;
};
