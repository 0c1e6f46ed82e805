#include "WavFiles.h"

#include <algorithm>
#include <cmath>

#include <QFile>
#include <QtEndian>

QByteArray le16(quint16 v)
{
    QByteArray b(2, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray le32(quint32 v)
{
    QByteArray b(4, 0);
    qToLittleEndian(v, b.data());
    return b;
}

QByteArray chunk(const char* id, const QByteArray& body, std::optional<quint32> declared)
{
    QByteArray c = QByteArray(id, 4) + le32(declared.value_or(quint32(body.size()))) + body;
    if (body.size() % 2)
        c += '\0';
    return c;
}

QByteArray riff(const QList<QByteArray>& chunks)
{
    QByteArray body = "WAVE";
    for (const QByteArray& c : chunks)
        body += c;
    return "RIFF" + le32(quint32(body.size())) + body;
}

QByteArray fmtBody(quint16 tag, quint16 channels, quint32 rate, quint16 bits)
{
    const quint16 align = quint16(channels * bits / 8);
    return le16(tag) + le16(channels) + le32(rate) + le32(rate * align) + le16(align) + le16(bits);
}

QByteArray extensibleFmtBody(quint16 subFormat, quint16 channels, quint32 rate, quint16 bits)
{
    static const char guidTail[] = "\x00\x00\x00\x00\x10\x00\x80\x00\x00\xAA\x00\x38\x9B\x71";
    return fmtBody(0xFFFE, channels, rate, bits) + le16(22) + le16(bits) + le32(3) +
           le16(subFormat) + QByteArray(guidTail, 14);
}

QByteArray samplesOf(const QByteArray& wav)
{
    for (qsizetype at = 12; at + 8 <= wav.size();) {
        const quint32 size = qFromLittleEndian<quint32>(wav.constData() + at + 4);
        if (wav.mid(at, 4) == "data")
            return wav.mid(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// The stand-in: a pluck, then a few inharmonic decaying partials.
QByteArray cueWave()
{
    QFile file(QStringLiteral(PORUMIN_CUE_WAV));
    if (file.open(QIODevice::ReadOnly))
        return file.readAll();
    constexpr int frames = 45856;
    QByteArray data(frames * kChannels * 2, 0);
    for (int i = 0; i < frames; ++i) {
        const double t = double(i) / kRate;
        double v = 0.45 * std::exp(-t / 0.07) * std::sin(2 * M_PI * 1318.5 * t);
        if (t > 0.13) {
            const double u = t - 0.13;
            v += std::exp(-u / 0.35) * std::sin(2 * M_PI * 659.3 * u) +
                 0.4 * std::exp(-u / 0.2) * std::sin(2 * M_PI * 1781.4 * u) +
                 0.2 * std::exp(-u / 0.1) * std::sin(2 * M_PI * 3560.2 * u);
        }
        const auto s = qint16(std::lround(v * 4000 * std::min(1.0, t / 0.0015)));
        for (int c = 0; c < kChannels; ++c)
            qToLittleEndian(s, data.data() + (i * kChannels + c) * 2);
    }
    return riff({chunk("fmt ", fmtBody(1, kChannels, kRate, 16)), chunk("data", data)});
}

std::vector<float> mono(const QByteArray& pcm)
{
    const qsizetype frames = pcm.size() / (kChannels * 2);
    std::vector<float> out(static_cast<size_t>(frames));
    for (qsizetype i = 0; i < frames; ++i) {
        float sum = 0;
        for (int c = 0; c < kChannels; ++c)
            sum += qFromLittleEndian<qint16>(pcm.constData() + (i * kChannels + c) * 2);
        out[size_t(i)] = sum / kChannels;
    }
    return out;
}
