#include "SoundFile.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include <QtEndian>

#include <pulse/sample.h>
#include <sndfile.h>

namespace {

constexpr sf_count_t kBlockFrames = 4096;
// What a header's frame count may make room for up front: a minute at 48 kHz.
constexpr sf_count_t kMaxReserved = 60 * 48'000;

// libsndfile reads the file from memory through these.
struct Reading
{
    const QByteArray& file;
    sf_count_t at = 0;
};

sf_count_t lengthOf(void* reading)
{
    return static_cast<Reading*>(reading)->file.size();
}

sf_count_t seekTo(sf_count_t offset, int whence, void* reading)
{
    auto* r = static_cast<Reading*>(reading);
    const sf_count_t from = whence == SEEK_SET   ? 0
                            : whence == SEEK_CUR ? r->at
                                                 : sf_count_t(r->file.size());
    if (from + offset < 0 || from + offset > r->file.size())
        return -1;
    return r->at = from + offset;
}

sf_count_t readInto(void* into, sf_count_t bytes, void* reading)
{
    auto* r = static_cast<Reading*>(reading);
    bytes = std::min<sf_count_t>(bytes, r->file.size() - r->at);
    std::memcpy(into, r->file.constData() + r->at, size_t(bytes));
    r->at += bytes;
    return bytes;
}

sf_count_t writeNothing(const void*, sf_count_t, void*)
{
    return 0;
}

sf_count_t positionOf(void* reading)
{
    return static_cast<Reading*>(reading)->at;
}

} // namespace

std::optional<Pcm16Sound> decodeSound(const QByteArray& file, const char** why)
{
    SF_VIRTUAL_IO io{&lengthOf, &seekTo, &readInto, &writeNothing, &positionOf};
    Reading reading{file};
    SF_INFO info{};
    SNDFILE* sound = sf_open_virtual(&io, SFM_READ, &info, &reading);
    if (!sound) {
        *why = sf_strerror(nullptr);
        return std::nullopt;
    }
    if (info.channels < 1 || info.channels > int(PA_CHANNELS_MAX) || info.samplerate < 1 ||
        quint32(info.samplerate) > PA_RATE_MAX) {
        sf_close(sound);
        *why = "its channel count or rate is more than PulseAudio plays";
        return std::nullopt;
    }
    Pcm16Sound decoded;
    decoded.channels = info.channels;
    decoded.rate = info.samplerate;
    // 16-bit PCM, like the program's cue, is taken as it is. Anything else is read as floats and
    // scaled the way libvorbisfile makes 16-bit samples (libsndfile's own 16-bit reading scales by
    // 32767), so that the bell is the theme's, sample for sample. A block at a time: a header's
    // frame count need not be true.
    const bool pcm16 = (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
    const qsizetype frameBytes = qsizetype(info.channels) * qsizetype(sizeof(qint16));
    decoded.samples.reserve(qsizetype(std::clamp<sf_count_t>(info.frames, 0, kMaxReserved)) *
                            frameBytes);
    std::vector<float> block(pcm16 ? 0 : size_t(kBlockFrames * info.channels));
    for (sf_count_t frames = kBlockFrames; frames == kBlockFrames;) {
        const qsizetype at = decoded.samples.size();
        decoded.samples.resize(at + kBlockFrames * frameBytes);
        char* into = decoded.samples.data() + at;
        if (pcm16) {
            frames = sf_readf_short(sound, reinterpret_cast<short*>(into), kBlockFrames);
            qToLittleEndian<qint16>(into, qsizetype(frames) * info.channels, into);
        } else {
            frames = sf_readf_float(sound, block.data(), kBlockFrames);
            for (size_t i = 0; i < size_t(frames * info.channels); ++i)
                qToLittleEndian(
                    qint16(std::clamp(std::lrint(block[i] * 32768.0f), -32768L, 32767L)),
                    into + i * sizeof(qint16));
        }
        decoded.samples.resize(at + qsizetype(std::max<sf_count_t>(frames, 0)) * frameBytes);
    }
    sf_close(sound);
    if (decoded.samples.isEmpty()) {
        *why = "it holds no samples";
        return std::nullopt;
    }
    return decoded;
}
