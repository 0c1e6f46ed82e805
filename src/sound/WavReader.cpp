#include "WavReader.h"

#include <algorithm>

#include <QtEndian>

#include <pulse/sample.h>

namespace {

quint16 u16At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 u32At(const QByteArray& bytes, qsizetype at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

} // namespace

// Walks the RIFF chunks rather than trusting the usual 44-byte layout: editors add LIST and other
// chunks, and WAVE_FORMAT_EXTENSIBLE files carry a longer "fmt " chunk.
std::optional<Pcm16Sound> readWav(const QByteArray& file, const char** why)
{
    const qsizetype size = file.size();
    if (size < 12 || !file.startsWith("RIFF") || file.mid(8, 4) != "WAVE") {
        *why = "its sound is not a RIFF/WAVE file";
        return std::nullopt;
    }
    std::optional<Pcm16Sound> sound;
    qsizetype dataAt = -1;
    qsizetype dataSize = 0;
    for (qsizetype at = 12; at + 8 <= size;) {
        const QByteArray id = file.mid(at, 4);
        const qsizetype chunkSize = u32At(file, at + 4);
        const qsizetype body = at + 8;
        if (id == "fmt ") {
            if (chunkSize < 16 || body + chunkSize > size) {
                *why = "its sound has a broken \"fmt \" chunk";
                return std::nullopt;
            }
            quint16 format = u16At(file, body);
            const quint16 channels = u16At(file, body + 2);
            const quint32 rate = u32At(file, body + 4);
            const quint16 blockAlign = u16At(file, body + 12);
            const quint16 bits = u16At(file, body + 14);
            // WAVE_FORMAT_EXTENSIBLE names the real format in its sub-format GUID.
            if (format == 0xFFFE && chunkSize >= 40)
                format = u16At(file, body + 24);
            if (format != 1 || bits != 16) {
                *why = "its sound is not 16-bit PCM";
                return std::nullopt;
            }
            if (channels == 0 || channels > PA_CHANNELS_MAX || rate == 0 || rate > PA_RATE_MAX ||
                blockAlign != channels * 2) {
                *why = "its sound has an unplayable channel count or rate";
                return std::nullopt;
            }
            sound.emplace();
            sound->channels = channels;
            sound->rate = int(rate);
        } else if (id == "data" && dataAt < 0) {
            // A file cut short keeps what it has.
            dataAt = body;
            dataSize = std::min(chunkSize, size - body);
        }
        // Chunks are padded to an even length.
        at = body + chunkSize + (chunkSize & 1);
    }
    if (!sound) {
        *why = "its sound has no \"fmt \" chunk";
        return std::nullopt;
    }
    dataSize -= dataSize % (sound->channels * 2);
    if (dataAt < 0 || dataSize == 0) {
        *why = "its sound has no samples";
        return std::nullopt;
    }
    sound->samples = file.mid(dataAt, dataSize);
    return sound;
}
