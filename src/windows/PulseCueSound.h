#pragma once

#include "CueSound.h"

#include <memory>

class QByteArray;

// Plays the recorded cue through PulseAudio and rings the desktop's bell through libcanberra.
//
// Neither library is linked: both are opened on first use, so a program that never sounds a cue
// pays nothing for them at start-up. Everything that may wait (opening the libraries, reaching the
// sound server, decoding the bell) happens on a helper thread; the calls below only hand over work
// and return at once, whether the server is quick, slow or absent.
class PulseCueSound : public CueSound
{
public:
    // wav: a RIFF/WAVE file of 16-bit PCM. Anything else leaves the cue silent, with one warning.
    // Nothing is loaded and the sound server is not contacted until Prepare(), StartWave() or
    // Bell() is first called.
    explicit PulseCueSound(const QByteArray& wav);
    ~PulseCueSound() override;

    // Opens the connection and the playback stream ahead of the first cue, so that it sounds
    // without the connection's delay. StartWave() does the same on first use; in the program that
    // first use is the preview played when the recorded cue is chosen, so runs start prepared.
    void Prepare();

    void StartWave() override;
    void Bell() override;

private:
    class Private;
    // Shared with the helper thread, which may outlive this object when the server stops
    // answering during shutdown.
    std::shared_ptr<Private> d_;
};
