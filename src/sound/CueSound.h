#pragma once

// The program's sound output: the recorded cue and the desktop's bell. Both return at once and
// never report failure; with no sound server the program simply stays silent.
class CueSound
{
public:
    virtual ~CueSound() = default;
    // Starts the recorded cue from the beginning, cutting off one still playing.
    virtual void startCue() = 0;
    // Rings the desktop's bell, on top of a cue that may be playing.
    virtual void ringBell() = 0;
};
