#pragma once

#include <memory>
#include <optional>

#include "WorkerThread.h"

struct Pcm16Sound;

// The sound's one connection to PulseAudio: the cue's playback stream, kept open from one cue to
// the next so that each sounds at once, and the desktop's bell, kept in the server's sample cache
// and played from there.
//
// The server is first reached on prepare() or play(), from a worker thread: both only hand work
// over and return at once, whether the server is quick, slow or absent. A server that is missing
// or goes away is warned about once and asked again no sooner than every few seconds.
class CueStream
{
public:
    // Either may be missing: its calls then do nothing.
    CueStream(std::optional<Pcm16Sound> cue, std::optional<Pcm16Sound> bell);
    ~CueStream();

    // Opens the connection and the stream ahead of the first cue.
    void prepare();
    // Starts the sound from the beginning, cutting off one still playing. Before the stream is
    // ready it plays once it is, unless that takes too long to still belong to this cue.
    void play();
    // Rings the bell, on top of a cue that may be playing. Before the bell is in the server's
    // cache it rings once it is, unless that takes too long.
    void ring();

private:
    class Private;
    // Shared with the worker thread, which may outlive this object.
    std::shared_ptr<Private> d_;
    WorkerThread worker_;
};
