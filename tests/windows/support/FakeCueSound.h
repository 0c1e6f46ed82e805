#pragma once

#include "CueSound.h"

// Counts the cues instead of sounding them.
class FakeCueSound : public CueSound
{
public:
    int waves = 0;
    int bells = 0;
    void StartWave() override { ++waves; }
    void Bell() override { ++bells; }
};
