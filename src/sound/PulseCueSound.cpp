#include "PulseCueSound.h"

#include <optional>
#include <utility>

#include <QByteArray>

#include "CueStream.h"
#include "DesktopBell.h"
#include "SoundLog.h"
#include "SoundServer.h"
#include "WavReader.h"

Q_LOGGING_CATEGORY(lcSound, "porumin.sound", QtWarningMsg)

PulseCueSound::PulseCueSound(const QByteArray& wav)
{
    const char* why = nullptr;
    std::optional<Pcm16Sound> cue = readWav(wav, &why);
    if (!cue)
        qCWarning(lcSound).noquote() << "the cue stays silent:" << why;
    std::optional<Pcm16Sound> bell = readDesktopBell();
    hasCue_ = cue.has_value();
    hasBell_ = bell.has_value();
    if (hasCue_ || hasBell_)
        stream_ = std::make_unique<CueStream>(std::move(cue), std::move(bell));
}

PulseCueSound::~PulseCueSound() = default;

void PulseCueSound::Prepare()
{
    if (stream_)
        stream_->prepare();
}

void PulseCueSound::StartWave()
{
    if (hasCue_)
        stream_->play();
}

void PulseCueSound::Bell()
{
    // Without a sound server or a bell sound, the window system still has a bell.
    if (hasBell_ && soundServer())
        stream_->ring();
    else
        ringWindowSystemBell();
}
