#pragma once

#include <memory>

#include "CueSoundModule.h"
#include "WorkerThread.h"

class QByteArray;

// The program's sound through one PulseAudio connection of its own: the recorded cue on a playback
// stream kept open from one cue to the next, so that each sounds at once, and the desktop's bell,
// kept in the server's sample cache and played from there (without a server or a bell, the X
// bell).
//
// The server is not contacted before prepare(), startCue() or ringBell() is first called, and
// then from a worker thread: the calls only hand work over and return at once, whether the server
// is quick, slow or absent. A server that is missing or goes away is warned about once and asked
// again no sooner than every few seconds. Nothing is written to disk.
class PulseCueSound : public LoadedSound
{
public:
    // wav: the recorded cue, a sound file libsndfile reads. One it cannot read leaves the cue
    // silent, with one warning. Reads the bell's sound file.
    explicit PulseCueSound(const QByteArray& wav);
    ~PulseCueSound() override;

    // Opens the connection and the playback stream ahead of the first cue, so that it sounds
    // without the connection's delay. startCue() does the same on first use; in the program that
    // first use is the preview played when the recorded cue is chosen, so runs start prepared.
    void prepare();

    // A sound that cannot start within a second of being asked for, because the module or the
    // connection was still coming up, is dropped: by then it belongs to no item.
    void startCue(Clock::time_point asked) override;
    void ringBell(Clock::time_point asked) override;

private:
    struct Connection;
    // Shared with the worker thread, which may outlive this object.
    std::shared_ptr<Connection> connection_;
    WorkerThread worker_;
};
