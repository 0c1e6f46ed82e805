#include "TitleBarChoice.h"

#include "Desktop.h"

bool OwnTitleBarNeeded(const Desktop& desktop, TitleBarKind kind)
{
    switch (desktop.platform) {
    case Platform::Wayland:
        if (desktop.windowManager == WindowManager::Unknown)
            return false;
        // Qt's own title bar would show every button, whatever the window's flags say.
        if (!desktop.drawsTitleBars)
            return true;
        break;
    case Platform::X11:
        break;
    case Platform::Other:
        return false;
    }
    // KWin's title bar keeps minimise and close on every window and elides a caption that a
    // narrow window has no room for: it suits the main window, not the about window.
    return desktop.windowManager == WindowManager::KWin && kind == TitleBarKind::CaptionOnly;
}

bool OwnTitleBarNeeded(TitleBarKind kind)
{
    // Off Wayland only the about window can need one: the window manager is asked when that is
    // made, off the start-up path.
    if (kind == TitleBarKind::MinimiseAndClose && CurrentPlatform() != Platform::Wayland)
        return false;
    return OwnTitleBarNeeded(CurrentDesktop(), kind);
}
