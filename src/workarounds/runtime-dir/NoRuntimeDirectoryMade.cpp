#include "NoRuntimeDirectoryMade.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLatin1String>
#include <QString>
#include <QtGlobal>

namespace {

constexpr const char* Nowhere = "/proc";

bool tmpdirSet = false;
QByteArray tmpdir;
QtMessageHandler nextHandler = nullptr;

void DropComplaint(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    // Only said while the temporary folder is Nowhere.
    if (message.contains(QLatin1String(Nowhere) + QLatin1String("/runtime-")))
        return;
    nextHandler(type, context, message);
}

// Qt calls it once the application object has made its platform integration, theme and input
// context, the parts that look for the marker.
void RestoreTemporaryFolder()
{
    tmpdirSet ? qputenv("TMPDIR", tmpdir) : qunsetenv("TMPDIR");
}

} // namespace

void MakeNoRuntimeDirectoryAtStart()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    tmpdirSet = qEnvironmentVariableIsSet("TMPDIR");
    tmpdir = qgetenv("TMPDIR");
    qputenv("TMPDIR", Nowhere);
    nextHandler = qInstallMessageHandler(DropComplaint);
    qAddPreRoutine(RestoreTemporaryFolder);
}
