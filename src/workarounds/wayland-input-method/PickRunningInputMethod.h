#pragma once

#include <functional>

#include <QByteArray>
#include <QStringList>

class QProcessEnvironment;
class QVersionNumber;

// Works around: with QT_IM_MODULE unset, Qt's Wayland plugin reaches the input method only
// through the compositor's text-input protocol, and Qt 6.4 knows text-input v1 and v2 but not v3,
// the only one mutter (GNOME) offers; so under GNOME on Wayland no kana can be typed at all.
// Seen in Qt 6.4 under gnome-shell 43; Qt 6.8 speaks text-input v3 and needs nothing.
// Delete when: the oldest Qt the program supports speaks text-input v3.
// Proven by: tests/e2e/test_gnome.py (kana without QT_IM_MODULE)
//
// Before the application object is made: when the user set no input method module, the program
// runs on Wayland and the compositor offers no text-input protocol this Qt speaks, the input
// method running on the session bus (ibus, else fcitx5) is chosen through QT_IM_MODULE.

// What start-up asks the desktop, only when the environment leaves the question open.
struct InputMethodProbes
{
    // The names of the compositor's Wayland globals.
    std::function<QStringList()> compositorGlobals;
    // Whether a name has an owner on the session bus.
    std::function<bool(const char* name)> onSessionBus;
};

// The module QT_IM_MODULE should name, or empty to leave Qt's own choice.
QByteArray ChooseInputMethod(const QProcessEnvironment& environment,
                             const QVersionNumber& qtVersion, const InputMethodProbes& probes);

// Sets QT_IM_MODULE as ChooseInputMethod says, asking the real desktop and the Qt in use.
void PickRunningInputMethod();
