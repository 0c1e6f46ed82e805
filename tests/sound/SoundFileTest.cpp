// decodeSound against sound files built to order: what it makes of a file it can read, that it
// refuses, with a reason, what it cannot read or PulseAudio could not play, and that no damage to
// a file's header brings it down. No sound server needed.

#include <cstring>

#include <QTest>

#include <pulse/sample.h>

#include "SoundFile.h"
#include "WavFiles.h"

class SoundFileTest : public QObject
{
    Q_OBJECT

private slots:
    void readsWhatPulseAudioPlays_data();
    void readsWhatPulseAudioPlays();
    void refusesWhatItCannotPlay_data();
    void refusesWhatItCannotPlay();
    void survivesDamagedHeaders();
};

namespace {

// Stereo frames of 16-bit samples, each sample distinct.
QByteArray stereoFrames(int frames)
{
    QByteArray pcm;
    for (int i = 0; i < frames * 2; ++i)
        pcm += le16(quint16(1000 + 37 * i));
    return pcm;
}

QByteArray le24(qint32 v)
{
    return le32(quint32(v)).left(3);
}

QByteArray floatLe(float v)
{
    quint32 bits = 0;
    static_assert(sizeof bits == sizeof v);
    std::memcpy(&bits, &v, sizeof v);
    return le32(bits);
}

} // namespace

void SoundFileTest::readsWhatPulseAudioPlays_data()
{
    QTest::addColumn<QByteArray>("file");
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
    // The highest rate the libpulse in use takes (384 kHz in 16, 768 kHz in 17).
    QTest::newRow("PulseAudio's highest rate")
        << riff({chunk("fmt ", fmtBody(1, 2, PA_RATE_MAX, 16)), data}) << 2 << int(PA_RATE_MAX)
        << pcm;
    QTest::newRow("data cut short keeps what it has")
        << riff({fmt, chunk("data", pcm, quint32(pcm.size() * 2))}) << 2 << 44100 << pcm;
    QTest::newRow("data claiming 4 GiB keeps what it has")
        << riff({fmt, chunk("data", pcm, 0xFFFF'FFF0)}) << 2 << 44100 << pcm;
    QTest::newRow("a frame cut in half is dropped")
        << riff({fmt, chunk("data", pcm + le16(7) + le16(8) + le16(9))}) << 2 << 44100
        << pcm + le16(7) + le16(8);

    // Other sample formats come out as 16-bit samples of the same level.
    QTest::newRow("8-bit, made 16-bit")
        << riff({chunk("fmt ", fmtBody(1, 1, 22050, 8)),
                 chunk("data", QByteArray("\x00\x40\x80\xc0\xff", 5))})
        << 1 << 22050 << le16(0x8000) + le16(0xC000) + le16(0) + le16(0x4000) + le16(0x7F00);
    QTest::newRow("24-bit, made 16-bit")
        << riff({chunk("fmt ", fmtBody(1, 1, 44100, 24)),
                 chunk("data", le24(0x123400) + le24(-0x123400) + le24(0x7FFFFF))})
        << 1 << 44100 << le16(0x1234) + le16(quint16(-0x1234)) + le16(0x7FFF);
    QTest::newRow("float, made 16-bit and clipped")
        << riff({chunk("fmt ", fmtBody(3, 1, 44100, 32)),
                 chunk("data", floatLe(0.5f) + floatLe(-1.0f) + floatLe(1.0f) + floatLe(3.0f))})
        << 1 << 44100 << le16(0x4000) + le16(0x8000) + le16(0x7FFF) + le16(0x7FFF);
}

void SoundFileTest::readsWhatPulseAudioPlays()
{
    QFETCH(QByteArray, file);
    QFETCH(int, channels);
    QFETCH(int, rate);
    QFETCH(QByteArray, samples);

    const char* why = nullptr;
    const std::optional<Pcm16Sound> sound = decodeSound(file, &why);
    QVERIFY2(sound, why);
    QCOMPARE(sound->channels, channels);
    QCOMPARE(sound->rate, rate);
    QCOMPARE(sound->samples, samples);
}

void SoundFileTest::refusesWhatItCannotPlay_data()
{
    QTest::addColumn<QByteArray>("file");

    const QByteArray data = chunk("data", stereoFrames(10));
    const QByteArray fmt = chunk("fmt ", fmtBody(1, 2, 44100, 16));
    QTest::newRow("no channels") << riff({chunk("fmt ", fmtBody(1, 0, 44100, 16)), data});
    QTest::newRow("more channels than PulseAudio mixes")
        << riff({chunk("fmt ", fmtBody(1, 33, 44100, 16)), chunk("data", QByteArray(660, '\1'))});
    QTest::newRow("rate 0") << riff({chunk("fmt ", fmtBody(1, 2, 0, 16)), data});
    QTest::newRow("rate beyond PulseAudio's")
        << riff({chunk("fmt ", fmtBody(1, 2, PA_RATE_MAX + 1, 16)), data});
    QTest::newRow("short fmt") << riff({chunk("fmt ", fmtBody(1, 2, 44100, 16).left(14)), data});
    QTest::newRow("fmt running past the end")
        << riff({data, chunk("fmt ", fmtBody(1, 2, 44100, 16), 400)});
    QTest::newRow("no fmt") << riff({data});
    QTest::newRow("no data") << riff({fmt});
    QTest::newRow("empty data") << riff({fmt, chunk("data", {})});
    QTest::newRow("less than a frame") << riff({fmt, chunk("data", le16(1))});
    QTest::newRow("RIFF, not WAVE") << QByteArray(riff({fmt, data})).replace(8, 4, "AVI ");
    QTest::newRow("Ogg page header, no stream") << QByteArray("OggS").append(stereoFrames(10));
    QTest::newRow("text") << QByteArray("not a sound at all, only a few words of text");
    QTest::newRow("nothing") << QByteArray();
    // Every cut of the file that ends before its first sample.
    const QByteArray whole = riff({fmt, data});
    for (int size = 1; size < whole.indexOf("data") + 8; ++size)
        QTest::addRow("cut to %d bytes", size) << whole.left(size);
}

void SoundFileTest::refusesWhatItCannotPlay()
{
    QFETCH(QByteArray, file);

    const char* why = nullptr;
    const std::optional<Pcm16Sound> sound = decodeSound(file, &why);
    QVERIFY(!sound);
    QVERIFY(why && *why);
}

// Each byte of the header set to 0, 0x80 and 0xFF in turn: whatever comes out is refused with a
// reason or is a sound PulseAudio plays. Under the sanitizers this also proves that nothing is
// read or written out of bounds.
void SoundFileTest::survivesDamagedHeaders()
{
    const QByteArray whole =
        riff({chunk("LIST", "INFOx"), chunk("fmt ", extensibleFmtBody(1, 2, 44100, 16)),
              chunk("data", stereoFrames(64))});
    const qsizetype header = whole.indexOf("data") + 8;
    int refused = 0;
    for (qsizetype at = 0; at < header; ++at)
        for (const char value : {'\x00', '\x80', '\xff'}) {
            QByteArray damaged = whole;
            damaged[at] = value;
            const char* why = nullptr;
            const std::optional<Pcm16Sound> sound = decodeSound(damaged, &why);
            if (!sound) {
                QVERIFY2(why && *why, qPrintable(QStringLiteral("byte %1").arg(at)));
                ++refused;
                continue;
            }
            const QString where = QStringLiteral("byte %1 set to %2").arg(at).arg(int(value));
            QVERIFY2(sound->channels >= 1 && sound->channels <= int(PA_CHANNELS_MAX),
                     qPrintable(where));
            QVERIFY2(sound->rate >= 1 && quint32(sound->rate) <= PA_RATE_MAX, qPrintable(where));
            QVERIFY2(!sound->samples.isEmpty() &&
                         sound->samples.size() % (sound->channels * 2) == 0,
                     qPrintable(where));
        }
    qInfo("%d of %lld damaged headers refused", refused, qlonglong(header * 3));
    QVERIFY(refused > 0);
}

QTEST_APPLESS_MAIN(SoundFileTest)
#include "SoundFileTest.moc"
