#include "PlayMatching.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QString>
#include <QTest>

#include "Recorder.h"
#include "WavFiles.h"

namespace {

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

} // namespace

void verifyPlays(const char* what, const Recorder& recorder, const std::vector<float>& cue,
                 const std::vector<Clock::time_point>& calls, Plays* plays, qint64 from)
{
    const std::vector<float> recorded = recorder.signal(from);
    std::vector<qint64> starts = onsets(recorded, cue);
    QCOMPARE(starts.size(), calls.size());
    for (qint64& start : starts)
        start = exactOnset(recorded, cue, start);
    if (plays)
        plays->starts = starts;
    std::vector<qint64> takesOver; // where each play takes over, on the recording
    for (size_t i = 0; i < starts.size(); ++i) {
        const std::optional<qint64> missed = firstRecordedFrame(recorded, cue, starts[i]);
        QVERIFY2(missed, qPrintable(QStringLiteral("%1 %2 has lost its start")
                                        .arg(QString::fromUtf8(what))
                                        .arg(i + 1)));
        takesOver.push_back(starts[i] + *missed);
        const double heard = msBetween(calls[i], recorder.receivedAt(from + takesOver.back()));
        qInfo(
            "%s %zu: recorded %.1f ms after the call, first %.1f ms missed by the monitor; placed "
            "%+.1f ms from the call on the monitor's clock",
            what, i + 1, heard, double(*missed) * 1000 / kRate,
            msBetween(calls[i], recorder.playedAt(from + starts[i])));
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
                if (t >= takesOver[i]) {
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
