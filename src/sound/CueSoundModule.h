#pragma once

#include <chrono>
#include <memory>

#include <QtPlugin>

class QByteArray;

// The sound as the module makes it: the same two sounds as CueSound, each with the moment it was
// asked for, which may lie before the module was loaded. Whether a sound that had to wait still
// belongs to its item is decided here alone (PulseCueSound), for every wait on the way.
class LoadedSound
{
public:
    using Clock = std::chrono::steady_clock;

    virtual ~LoadedSound() = default;
    virtual void startCue(Clock::time_point asked) = 0;
    virtual void ringBell(Clock::time_point asked) = 0;
};

// The sound as a Qt plugin of its own (the sound module), so that the sound server's libraries
// are loaded only by a program that plays a cue, not by every start.
class CueSoundModule
{
public:
    virtual ~CueSoundModule() = default;
    // wav: the recorded cue, a sound file (the program's is a WAV file of 16-bit PCM).
    virtual std::unique_ptr<LoadedSound> createSound(const QByteArray& wav) = 0;
};

#define CueSoundModule_iid "io.github.porumin.Porumin.CueSoundModule/2"
Q_DECLARE_INTERFACE(CueSoundModule, CueSoundModule_iid)
