#pragma once

#include <QString>

// The name on the window manager's check window (EWMH), read through Qt's own X connection; empty
// off X11 or without a window manager that names itself.
QString AskX11WindowManager();
