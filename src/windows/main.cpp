#include <cstdio>
#include <cstdlib>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>

#include "AnnouncementsAsNotifications.h"
#include "Announcer.h"
#include "AnswerBox.h"
#include "CueSoundLoader.h"
#include "FunctionKeyBypass.h"
#include "HoldBackStartupMessages.h"
#include "IbusRestart.h"
#include "MainWindow.h"
#include "NoRuntimeDirectoryMade.h"
#include "PickRunningInputMethod.h"
#include "Pictures.h"
#include "ProjectInfo.h"
#include "RemapOnOutputRescale.h"
#include "ReshowToActivate.h"

namespace {

[[noreturn]] void NoDisplay()
{
    std::fputs("porumin: cannot open a display; run it on an X11 or Wayland desktop "
               "(DISPLAY or WAYLAND_DISPLAY).\n",
               stderr);
    std::_Exit(1);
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

    // Workarounds of desktop and Qt faults, each in src/workarounds/ with the condition under
    // which it goes; these before the application object.
    HoldBackStartupMessages(NoDisplay);
    MakeNoRuntimeDirectoryAtStart();
    PickRunningInputMethod();

    QApplication app(argc, argv);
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

    // And those around the windows.
    AnswerBox& answer = mainWindow.answerBox();
    new IbusRestart(answer, &AnswerBox::discarding, [&answer] { return answer.composing(); });
    new FunctionKeyBypass(answer, MainWindow::functionKeys(),
                          [&answer] { return answer.composing(); });
    new RemapOnOutputRescale(&app);
    new AnnouncementsAsNotifications(mainWindow, mainWindow.announcer(), &Announcer::announced);
    QObject::connect(&mainWindow, &MainWindow::openingAbout, ReshowToActivate);

    mainWindow.show();
    return app.exec();
}
