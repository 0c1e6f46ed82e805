#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

#include <QApplication>
#include <QFile>
#include <QIcon>
#include <QList>

#include "PulseCueSound.h"
#include "Pictures.h"
#include "ProjectInfo.h"
#include "MainWindow.h"

namespace {

// While the application object is made, Qt looks for flatpak's marker in the runtime directory
// (for the platform theme and the ibus input context). With XDG_RUNTIME_DIR unset it creates
// runtime-$USER in the temporary folder to look in. Flatpak always sets the variable, so outside
// it the temporary folder is, meanwhile, one in which nothing can be made: Qt finds no runtime
// directory, which gives the same answer, and nothing is created.
class NoRuntimeDirectoryMade
{
public:
    NoRuntimeDirectoryMade()
        : active_(qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR")),
          tmpdirSet_(qEnvironmentVariableIsSet("TMPDIR")), tmpdir_(qgetenv("TMPDIR"))
    {
        if (active_)
            qputenv("TMPDIR", Nowhere);
    }
    ~NoRuntimeDirectoryMade() { restore(); }

    void restore()
    {
        if (active_)
            tmpdirSet_ ? qputenv("TMPDIR", tmpdir_) : qunsetenv("TMPDIR");
        active_ = false;
    }
    // Qt says it could not make the directory there.
    static bool isComplaint(const QString& message)
    {
        return message.contains(QLatin1String(Nowhere) + QLatin1String("/runtime-"));
    }

private:
    static constexpr const char* Nowhere = "/proc";
    bool active_;
    bool tmpdirSet_;
    QByteArray tmpdir_;
};

QtMessageHandler defaultHandler = nullptr;
// Until the application object stands, Qt's own complaints about the display are held back:
// if it cannot start, the user gets one clear line instead.
bool starting = true;
QList<std::tuple<QtMsgType, QString, QString>> heldBack;

void NoDisplay()
{
    std::fputs("porumin: cannot open a display; run it on an X11 or Wayland desktop "
               "(DISPLAY or WAYLAND_DISPLAY).\n",
               stderr);
    std::_Exit(1);
}

// Qt aborts when no platform plugin can start; a missing display is the user's situation, not a
// crash, so it ends with one line and status 1 instead.
void MessageHandler(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (type == QtFatalMsg && message.contains(QStringLiteral("platform plugin")))
        NoDisplay();
    if (starting && NoRuntimeDirectoryMade::isComplaint(message))
        return;
    if (starting && type != QtFatalMsg) {
        heldBack.append({type, QString::fromUtf8(context.category), message});
        return;
    }
    defaultHandler(type, context, message);
}

bool HasDisplay()
{
    for (const char* variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"}) {
        const char* value = std::getenv(variable);
        if (value && *value)
            return true;
    }
    return false;
}

} // namespace

int main(int argc, char* argv[])
{
    if (!HasDisplay())
        NoDisplay();
    defaultHandler = qInstallMessageHandler(MessageHandler);

    NoRuntimeDirectoryMade noRuntimeDirectory;
    QApplication app(argc, argv);
    noRuntimeDirectory.restore();
    starting = false;
    for (const auto& [type, category, message] : std::exchange(heldBack, {})) {
        const QByteArray name = category.toUtf8();
        defaultHandler(type, QMessageLogContext(nullptr, 0, nullptr, name.constData()), message);
    }
    QApplication::setApplicationName(QStringLiteral("porumin"));
    QApplication::setApplicationVersion(QStringLiteral(PORUMIN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral(PORUMIN_APP_ID));
    QApplication::setWindowIcon(QIcon(LoadPicture(QStringLiteral("icon"), app.devicePixelRatio())));

    QFile wave(QStringLiteral(":/sound/MYSOUND.wav"));
    wave.open(QIODevice::ReadOnly);
    PulseCueSound sound(wave.readAll());

    MainWindow mainWindow(sound);
    mainWindow.show();
    return app.exec();
}
