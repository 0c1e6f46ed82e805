#pragma once

#include <memory>

#include <QtPlugin>

#include "CueSound.h"

class QByteArray;

// The sound as a Qt plugin of its own (the sound module), so that the sound server's libraries
// are loaded only by a program that plays a cue, not by every start.
class CueSoundModule
{
public:
    virtual ~CueSoundModule() = default;
    // wav: the recorded cue, a RIFF/WAVE file of 16-bit PCM.
    virtual std::unique_ptr<CueSound> createSound(const QByteArray& wav) = 0;
};

#define CueSoundModule_iid "io.github.porumin.Porumin.CueSoundModule/1"
Q_DECLARE_INTERFACE(CueSoundModule, CueSoundModule_iid)
