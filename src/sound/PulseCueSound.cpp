#include "PulseCueSound.h"

#include <QByteArray>

#include "CueStream.h"
#include "DesktopBell.h"
#include "SoundLog.h"
#include "WavReader.h"

Q_LOGGING_CATEGORY(lcSound, "porumin.sound", QtWarningMsg)

PulseCueSound::PulseCueSound(const QByteArray& wav) : bell_(std::make_unique<DesktopBell>())
{
    const char* why = nullptr;
    if (const std::optional<Pcm16Sound> sound = readWav(wav, &why))
        cue_ = std::make_unique<CueStream>(*sound);
    else
        qCWarning(lcSound).noquote() << "the cue stays silent:" << why;
}

PulseCueSound::~PulseCueSound() = default;

void PulseCueSound::Prepare()
{
    if (cue_)
        cue_->prepare();
}

void PulseCueSound::StartWave()
{
    if (cue_)
        cue_->play();
}

void PulseCueSound::Bell()
{
    bell_->ring();
}
