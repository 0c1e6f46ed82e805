#include "NoRuntimeDirectoryMade.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QLatin1String>
#include <QLoggingCategory>
#include <QString>
#include <QtGlobal>

Q_LOGGING_CATEGORY(lcRuntimeDir, "porumin.workaround.runtime-dir", QtWarningMsg)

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
    qCDebug(lcRuntimeDir) << "TMPDIR back to" << qgetenv("TMPDIR");
}

} // namespace

void MakeNoRuntimeDirectoryAtStart()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    tmpdirSet = qEnvironmentVariableIsSet("TMPDIR");
    tmpdir = qgetenv("TMPDIR");
    qCDebug(lcRuntimeDir) << "XDG_RUNTIME_DIR unset: TMPDIR is" << Nowhere << "while Qt starts";
    qputenv("TMPDIR", Nowhere);
    nextHandler = qInstallMessageHandler(DropComplaint);
    qAddPreRoutine(RestoreTemporaryFolder);
}
