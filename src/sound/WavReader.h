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

// Reads a RIFF/WAVE file of 16-bit PCM that PulseAudio can play. Anything else gives nothing, and
// *why says what is wrong with it.
std::optional<Pcm16Sound> readWav(const QByteArray& file, const char** why);
