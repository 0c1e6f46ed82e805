#include <cstdio>
#include <cstdlib>
#include <tuple>
#include <utility>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QList>

#include "AnswerBox.h"
#include "CueSoundLoader.h"
#include "FunctionKeyBypass.h"
#include "IbusRestart.h"
#include "MainWindow.h"
#include "NoRuntimeDirectoryMade.h"
#include "PickRunningInputMethod.h"
#include "Pictures.h"
#include "ProjectInfo.h"
#include "RemapOnOutputRescale.h"

namespace {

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

    PickRunningInputMethod();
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

    // The sound module, with the sound server's libraries, is loaded when a cue is first chosen.
    CueSoundLoader sound(QDir(QCoreApplication::applicationDirPath())
                             .absoluteFilePath(QStringLiteral(PORUMIN_SOUND_MODULE)),
                         [] {
                             QFile wave(QStringLiteral(":/sound/MYSOUND.wav"));
                             wave.open(QIODevice::ReadOnly);
                             return wave.readAll();
                         });

    MainWindow mainWindow(sound);

    // Workarounds of desktop and Qt faults, each in src/workarounds/ with the condition under
    // which it goes.
    AnswerBox& answer = mainWindow.answerBox();
    new IbusRestart(answer, &AnswerBox::discarding, [&answer] { return answer.composing(); });
    new FunctionKeyBypass(answer, MainWindow::functionKeys(),
                          [&answer] { return answer.composing(); });
    new RemapOnOutputRescale(&app);

    mainWindow.show();
    return app.exec();
}
