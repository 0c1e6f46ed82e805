#include "MemoryCookie.h"

#include <cerrno>

#include <QByteArray>
#include <QFileInfo>
#include <QString>

#include <pulse/context.h>
#include <sys/mman.h>
#include <unistd.h>

#include "SoundLog.h"

namespace {

// Where libpulse looks for the cookie when the environment names none.
bool userHasCookie()
{
    const QString home = qEnvironmentVariable("HOME");
    // libpulse would look in the home folder of the user's passwd entry; leave that to it.
    if (home.isEmpty())
        return true;
    QString configHome = qEnvironmentVariable("XDG_CONFIG_HOME");
    if (configHome.isEmpty())
        configHome = home + QStringLiteral("/.config");
    return QFileInfo::exists(configHome + QStringLiteral("/pulse/cookie")) ||
           QFileInfo::exists(home + QStringLiteral("/.pulse-cookie"));
}

} // namespace

MemoryCookie::~MemoryCookie()
{
    if (fd_ >= 0)
        close(fd_);
}

void MemoryCookie::offerTo(pa_context* context)
{
    if (userHasCookie())
        return;
    if (fd_ < 0)
        fd_ = memfd_create("pulse-cookie", MFD_CLOEXEC);
    if (fd_ < 0) {
        qCDebug(lcSound) << "no cookie in memory:" << qt_error_string(errno);
        return;
    }
    // Empty at first: libpulse writes a cookie of the length it wants into it.
    const QByteArray path = "/proc/self/fd/" + QByteArray::number(fd_);
    pa_context_load_cookie_from_file(context, path.constData());
}
