#pragma once

#include <QString>

struct X11WindowManagerName
{
    // _NET_WM_NAME of the check window.
    QString name;
    // mutter's _MUTTER_VERSION there; empty under any other window manager.
    QString mutterVersion;
};

// What the window manager's check window (EWMH) says, read through Qt's own X connection; empty
// off X11 or without a window manager that names itself.
X11WindowManagerName AskX11WindowManager();
