#pragma once

#include <memory>

#include "WorkerThread.h"

struct Pcm16Sound;

// The cue's connection to PulseAudio and its one playback stream, kept open from one cue to the
// next so that each sounds at once.
//
// The server is first reached on prepare() or play(), from a worker thread: both only hand work
// over and return at once, whether the server is quick, slow or absent. A server that is missing
// or goes away is warned about once and asked again no sooner than every few seconds.
class CueStream
{
public:
    explicit CueStream(const Pcm16Sound& sound);
    ~CueStream();

    // Opens the connection and the stream ahead of the first cue.
    void prepare();
    // Starts the sound from the beginning, cutting off one still playing. Before the stream is
    // ready it plays once it is, unless that takes too long to still belong to this cue.
    void play();

private:
    class Private;
    // Shared with the worker thread, which may outlive this object.
    std::shared_ptr<Private> d_;
    WorkerThread worker_;
};
