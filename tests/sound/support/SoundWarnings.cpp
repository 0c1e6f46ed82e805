#include "SoundWarnings.h"

#include <atomic>

#include <QByteArray>
#include <QtGlobal>

namespace {

std::atomic<int> soundWarnings = 0;
QtMessageHandler previousHandler = nullptr;

void countingHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtWarningMsg && context.category && qstrcmp(context.category, "porumin.sound") == 0)
        ++soundWarnings;
    previousHandler(type, context, message);
}

} // namespace

void SoundWarnings::install()
{
    previousHandler = qInstallMessageHandler(countingHandler);
}

void SoundWarnings::uninstall()
{
    qInstallMessageHandler(previousHandler);
}

int SoundWarnings::count()
{
    return soundWarnings;
}

void SoundWarnings::reset()
{
    soundWarnings = 0;
}
