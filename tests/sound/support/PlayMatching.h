#pragma once

#include <vector>

#include <QtGlobal>

#include "TestClock.h"

class Recorder;

// Where each play of the cue starts in a recording (counted from where the check began), and how
// long after its call the recording first carried it.
struct Plays
{
    std::vector<qint64> starts;
    std::vector<double> latencies;
};

// Checks, as a Qt Test check, that the recording holds one play of the cue for each call, each
// whole from where the recording first carries it until the next play cuts it off, and silence
// everywhere else. It is compared 10 ms at a time, so that a drop-out, a lost start, a cut tail,
// an extra or a queued play all show; the server mixes a lone stream at the sink's own rate bit
// for bit, so even the faint end of the cue counts. Reports, and hands back, the plays found.
// The recorder may still run; the check covers what it has from frame from on.
void verifyPlays(const char* what, const Recorder& recorder, const std::vector<float>& cue,
                 const std::vector<Clock::time_point>& calls, Plays* plays = nullptr,
                 qint64 from = 0);
