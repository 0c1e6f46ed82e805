#include "DesktopBell.h"

#include <QApplication>
#include <QFile>
#include <QMetaObject>
#include <QStandardPaths>
#include <QString>

#include "SoundFile.h"
#include "SoundLog.h"

std::optional<Pcm16Sound> readDesktopBell()
{
    // Where desktops look for the freedesktop theme's sounds: the user's data folder, then the
    // system's.
    for (const char* name : {"bell.oga", "bell.ogg", "bell.wav"}) {
        const QString path = QStandardPaths::locate(QStandardPaths::GenericDataLocation,
                                                    QStringLiteral("sounds/freedesktop/stereo/") +
                                                        QString::fromLatin1(name));
        if (path.isEmpty())
            continue;
        QFile file(path);
        const char* why = nullptr;
        std::optional<Pcm16Sound> bell;
        if (file.open(QIODevice::ReadOnly))
            bell = decodeSound(file.readAll(), &why);
        else
            why = "cannot open it";
        if (!bell)
            qCDebug(lcSound) << "no bell from" << path << "-" << why;
        return bell;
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
