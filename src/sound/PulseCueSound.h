#pragma once

#include <memory>

#include "CueSound.h"

class QByteArray;
class CueStream;

// The program's sound: the recorded cue through a PulseAudio stream of its own, and the desktop's
// bell from the sound theme, through the same connection (else the X bell).
//
// The sound server is not contacted before Prepare(), StartWave() or Bell() is first called.
// Everything that may wait happens on worker threads; the calls below only hand work over and
// return at once, whether the server is quick, slow or absent. Nothing is written to disk.
class PulseCueSound : public CueSound
{
public:
    // wav: a RIFF/WAVE file of 16-bit PCM. Anything else leaves the cue silent, with one warning.
    // Reads the bell's sound file.
    explicit PulseCueSound(const QByteArray& wav);
    ~PulseCueSound() override;

    // Opens the connection and the playback stream ahead of the first cue, so that it sounds
    // without the connection's delay. StartWave() does the same on first use; in the program that
    // first use is the preview played when the recorded cue is chosen, so runs start prepared.
    void Prepare();

    void StartWave() override;
    void Bell() override;

private:
    // None when neither the cue nor the bell can be played.
    std::unique_ptr<CueStream> stream_;
    bool hasCue_ = false;
    bool hasBell_ = false;
};
