#pragma once

#include <optional>

#include <QByteArray>

// Sound as PulseAudio takes it: 16-bit little-endian samples, the channels interleaved.
struct Pcm16Sound
{
    int channels = 0;
    int rate = 0;
    QByteArray samples;
};

// Decodes a sound file of any kind libsndfile reads (WAV, Ogg Vorbis, FLAC…) into what PulseAudio
// can play. A file it cannot read, or one with no samples or more channels or a higher rate than
// PulseAudio takes, gives nothing, and *why says what is wrong with it.
std::optional<Pcm16Sound> decodeSound(const QByteArray& file, const char** why);
