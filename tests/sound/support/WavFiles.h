#pragma once

#include <optional>
#include <vector>

#include <QByteArray>
#include <QList>

// The format of the test cue, the private server's sink and the recordings made from it.
constexpr int kRate = 44100;
constexpr int kChannels = 2;

QByteArray le16(quint16 v);
QByteArray le32(quint32 v);

// A RIFF chunk, padded to an even length; declared overrides the size written in its header.
QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared = {});
QByteArray riff(const QList<QByteArray>& chunks);
// A "fmt " chunk's body, and one of WAVE_FORMAT_EXTENSIBLE naming its real format (1 PCM,
// 3 float) in the sub-format GUID.
QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits);
QByteArray extensibleFmtBody(quint16 subFormat, quint16 channels, quint32 rate, quint16 bits);

// The data chunk of a WAV file, read independently of the code under test.
QByteArray samplesOf(const QByteArray& wav);

// The program's own cue when it is there, else a stand-in of the same format (16-bit stereo at
// kRate) whose start is found just as unambiguously.
QByteArray cueWave();

// 16-bit stereo at kRate, left and right averaged, as floats.
std::vector<float> mono(const QByteArray& pcm);
