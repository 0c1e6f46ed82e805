// readWav against WAV files built to order: what it takes from a file it can play, and that it
// refuses, with a reason, what PulseAudio could not play as 16-bit PCM. No sound server needed.

#include <QTest>

#include <pulse/sample.h>

#include "WavFiles.h"
#include "WavReader.h"

class WavReaderTest : public QObject
{
    Q_OBJECT

private slots:
    void readsPcm16_data();
    void readsPcm16();
    void refusesWhatItCannotPlay_data();
    void refusesWhatItCannotPlay();
};

namespace {

// Stereo frames, each sample distinct.
QByteArray stereoFrames(int frames)
{
    QByteArray pcm;
    for (int i = 0; i < frames * 2; ++i)
        pcm += le16(quint16(1000 + 37 * i));
    return pcm;
}

} // namespace

void WavReaderTest::readsPcm16_data()
{
    QTest::addColumn<QByteArray>("wav");
    QTest::addColumn<int>("channels");
    QTest::addColumn<int>("rate");
    QTest::addColumn<QByteArray>("samples");

    const QByteArray pcm = stereoFrames(10);
    const QByteArray fmt = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    const QByteArray data = chunk("data", pcm);
    QTest::newRow("canonical") << riff({fmt, data}) << 2 << 44100 << pcm;
    QTest::newRow("mono at 8 kHz")
        << riff({chunk("fmt ", fmtBody(1, 1, 8000, 16)), data}) << 1 << 8000 << pcm;
    QTest::newRow("extensible, LIST chunk before the data")
        << riff({chunk("fmt ", extensibleFmtBody(1, 2, 48000, 16)), chunk("LIST", "INFOx"), data})
        << 2 << 48000 << pcm;
    // An odd-sized chunk is followed by a pad byte that is not part of the next chunk.
    QTest::newRow("odd chunk before the format")
        << riff({chunk("JUNK", "abc"), fmt, data}) << 2 << 44100 << pcm;
    QTest::newRow("data before the format") << riff({data, fmt}) << 2 << 44100 << pcm;
    // The highest rate the libpulse in use takes (384 kHz in 16, 768 kHz in 17).
    QTest::newRow("PulseAudio's highest rate")
        << riff({chunk("fmt ", fmtBody(1, 2, PA_RATE_MAX, 16)), data}) << 2 << int(PA_RATE_MAX)
        << pcm;
    QTest::newRow("the first of two data chunks")
        << riff({fmt, data, chunk("data", stereoFrames(3))}) << 2 << 44100 << pcm;
    QTest::newRow("data cut short keeps what it has")
        << riff({fmt, chunk("data", pcm, quint32(pcm.size() * 2))}) << 2 << 44100 << pcm;
    QTest::newRow("a frame cut in half is dropped")
        << riff({fmt, chunk("data", pcm + le16(7) + le16(8) + le16(9))}) << 2 << 44100
        << pcm + le16(7) + le16(8);
}

void WavReaderTest::readsPcm16()
{
    QFETCH(QByteArray, wav);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(QByteArray, samples);

    const char* why = nullptr;
    const std::optional<Pcm16Sound> sound = readWav(wav, &why);
    QVERIFY2(sound, why);
    QCOMPARE(sound->channels, channels);
    QCOMPARE(sound->rate, rate);
    QCOMPARE(sound->samples, samples);
}

void WavReaderTest::refusesWhatItCannotPlay_data()
{
    QTest::addColumn<QByteArray>("wav");

    const QByteArray data = chunk("data", stereoFrames(10));
    const QByteArray fmt = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    QTest::newRow("8-bit") << riff({chunk("fmt ", fmtBody(1, 2, 44100, 8)), data});
    QTest::newRow("24-bit") << riff({chunk("fmt ", fmtBody(1, 2, 44100, 24)), data});
    QTest::newRow("float") << riff({chunk("fmt ", fmtBody(3, 2, 44100, 32)), data});
    QTest::newRow("extensible float")
        << riff({chunk("fmt ", extensibleFmtBody(3, 2, 44100, 32)), data});
    QTest::newRow("no channels") << riff({chunk("fmt ", fmtBody(1, 0, 44100, 16)), data});
    QTest::newRow("more channels than PulseAudio mixes")
        << riff({chunk("fmt ", fmtBody(1, 33, 44100, 16)), data});
    QTest::newRow("rate 0") << riff({chunk("fmt ", fmtBody(1, 2, 0, 16)), data});
    QTest::newRow("rate beyond PulseAudio's")
        << riff({chunk("fmt ", fmtBody(1, 2, PA_RATE_MAX + 1, 16)), data});
    QByteArray misaligned = fmtBody(1, 2, 44100, 16);
    misaligned.replace(12, 2, le16(2));
    QTest::newRow("block size not two bytes a channel") << riff({chunk("fmt ", misaligned), data});
    QTest::newRow("short fmt") << riff({chunk("fmt ", fmtBody(1, 2, 44100, 16).left(14)), data});
    QTest::newRow("fmt running past the end")
        << riff({data, chunk("fmt ", fmtBody(1, 2, 44100, 16), 400)});
    QTest::newRow("no fmt") << riff({data});
    QTest::newRow("no data") << riff({fmt});
    QTest::newRow("empty data") << riff({fmt, chunk("data", {})});
    QTest::newRow("less than a frame") << riff({fmt, chunk("data", le16(1))});
    QTest::newRow("RIFF, not WAVE") << QByteArray(riff({fmt, data})).replace(8, 4, "AVI ");
    QTest::newRow("not RIFF") << QByteArray("OggS").append(stereoFrames(10));
    QTest::newRow("a RIFF header alone") << riff({}).left(8);
    QTest::newRow("nothing") << QByteArray();
}

void WavReaderTest::refusesWhatItCannotPlay()
{
    QFETCH(QByteArray, wav);

    const char* why = nullptr;
    const std::optional<Pcm16Sound> sound = readWav(wav, &why);
    QVERIFY(!sound);
    QVERIFY(why && *why);
}

QTEST_APPLESS_MAIN(WavReaderTest)
#include "WavReaderTest.moc"
