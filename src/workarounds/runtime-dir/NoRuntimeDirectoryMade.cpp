#include "NoRuntimeDirectoryMade.h"

#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace {

constexpr const char* Nowhere = "/proc";

} // namespace

NoRuntimeDirectoryMade::NoRuntimeDirectoryMade()
    : active_(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")),
      tmpdirSet_(qEnvironmentVariableIsSet("TMPDIR")), tmpdir_(qgetenv("TMPDIR"))
{
    if (active_)
        qputenv("TMPDIR", Nowhere);
}

NoRuntimeDirectoryMade::~NoRuntimeDirectoryMade()
{
    restore();
}

void NoRuntimeDirectoryMade::restore()
{
    if (active_)
        tmpdirSet_ ? qputenv("TMPDIR", tmpdir_) : qunsetenv("TMPDIR");
    active_ = false;
}

bool NoRuntimeDirectoryMade::isComplaint(const QString& message)
{
    return message.contains(QLatin1String(Nowhere) + QLatin1String("/runtime-"));
}
