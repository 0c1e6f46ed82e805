#include "Recorder.h"

#include <chrono>
#include <optional>

#include <fcntl.h>
#include <unistd.h>

#include "WavFiles.h"

using namespace std::chrono_literals;

namespace {

Clock::duration framesToDuration(qint64 frames)
{
    return std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(double(frames) / kRate));
}

} // namespace

bool Recorder::start()
{
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0)
        return false;
    const bool started = parec_.start(
        {QStringLiteral("parec"), QStringLiteral("--latency-msec=10"), QStringLiteral("-d"),
         QStringLiteral("cue.monitor"), QStringLiteral("--raw"), QStringLiteral("--format=s16le"),
         QStringLiteral("--rate=44100"), QStringLiteral("--channels=2")},
        {QStringLiteral("PULSE_SERVER=") + server_, QStringLiteral("HOME=") + home_,
         QStringLiteral("XDG_CONFIG_HOME"), QStringLiteral("PULSE_COOKIE")},
        ends[1]);
    close(ends[1]);
    if (!started) {
        close(ends[0]);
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

bool Recorder::waitUntilFlowing()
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

void Recorder::stop()
{
    parec_.stop();
    if (reader_.joinable())
        reader_.join();
}

qint64 Recorder::frames() const
{
    std::lock_guard lock(mutex_);
    return pcm_.size() / (kChannels * 2);
}

std::vector<float> Recorder::signal(qint64 from) const
{
    std::lock_guard lock(mutex_);
    return mono(pcm_.mid(from * kChannels * 2));
}

Clock::time_point Recorder::playedAt(qint64 frame) const
{
    std::lock_guard lock(mutex_);
    std::optional<Clock::time_point> start;
    for (const Arrival& a : arrivals_) {
        const Clock::time_point bound = a.at - framesToDuration(a.frames - 1);
        if (!start || bound < *start)
            start = bound;
    }
    return *start + framesToDuration(frame);
}

Clock::time_point Recorder::receivedAt(qint64 frame) const
{
    std::lock_guard lock(mutex_);
    for (const Arrival& a : arrivals_)
        if (a.frames > frame)
            return a.at;
    return Clock::time_point::max();
}
