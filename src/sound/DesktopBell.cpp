#include "DesktopBell.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QStandardPaths>
#include <QString>
#include <QtEndian>

#include <sndfile.h>

#include "SoundLog.h"
#include "WavReader.h"

namespace {

std::optional<Pcm16Sound> decode(const QString& path)
{
    SF_INFO info{};
    SNDFILE* file = sf_open(QFile::encodeName(path).constData(), SFM_READ, &info);
    if (!file) {
        qCDebug(lcSound) << "cannot read" << path << sf_strerror(nullptr);
        return std::nullopt;
    }
    // As floats, scaled the way libvorbisfile makes 16-bit samples (libsndfile's own 16-bit
    // reading scales by 32767), so the bell is the theme's, sample for sample.
    std::vector<float> decoded(size_t(info.frames * info.channels));
    const sf_count_t frames = sf_readf_float(file, decoded.data(), info.frames);
    sf_close(file);
    Pcm16Sound sound;
    sound.channels = info.channels;
    sound.rate = info.samplerate;
    sound.samples.resize(qsizetype(frames * info.channels) * qsizetype(sizeof(qint16)));
    auto* samples = reinterpret_cast<qint16*>(sound.samples.data());
    for (qsizetype i = 0; i < qsizetype(frames * info.channels); ++i)
        samples[i] = qToLittleEndian(qint16(
            std::clamp(std::lrint(decoded[size_t(i)] * 32768.0f), long(-32768), long(32767))));
    if (sound.samples.isEmpty() || sound.channels < 1 || sound.rate < 1)
        return std::nullopt;
    return sound;
}

} // namespace

std::optional<Pcm16Sound> readDesktopBell()
{
    // Where desktops look for the freedesktop theme's sounds: the user's data folder, then the
    // system's.
    for (const char* name : {"bell.oga", "bell.ogg", "bell.wav"}) {
        const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                    QStringLiteral("sounds/freedesktop/stereo/") +
                                                        QString::fromLatin1(name));
        if (!path.isEmpty())
            return decode(path);
    }
    qCDebug(lcSound) << "no bell in the freedesktop sound theme";
    return std::nullopt;
}

void ringWindowSystemBell()
{
    // The X bell belongs to the GUI thread.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const auto beep = [] { QApplication::beep(); };
        QMetaObject::invokeMethod(app, beep, Qt::QueuedConnection);
    }
}
