#pragma once

#include "CueSound.h"

// Counts the cues instead of sounding them.
class FakeCueSound : public CueSound
{
public:
    int cues = 0;
    int bells = 0;
    void startCue() override { ++cues; }
    void ringBell() override { ++bells; }
};
