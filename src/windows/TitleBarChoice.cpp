#include "TitleBarChoice.h"

#include "Desktop.h"

namespace {

// mutter 48 on X11 draws a minimise button on a window whose hints allow none (and which it never
// acts on) and elides the about window's caption beside it; 43 follows the hints. The versions
// between are taken to be 48's, and so is a mutter that gives no version.
constexpr int FirstMutterWithMinimise = 44;

} // namespace

bool OwnTitleBarNeeded(const Desktop& desktop, TitleBarKind kind)
{
    // Whether the window manager's title bar keeps buttons the window has none of.
    bool unfitting = false;
    switch (desktop.platform) {
    case Platform::Wayland:
        if (desktop.windowManager == WindowManager::Unknown)
            return false;
        // Qt's own title bar would show every button, whatever the window's flags say.
        if (!desktop.drawsTitleBars)
            return true;
        // KWin's title bar keeps minimise and close on every window and elides a caption that a
        // narrow window has no room for.
        unfitting = desktop.windowManager == WindowManager::KWin;
        break;
    case Platform::X11:
        unfitting = desktop.windowManager == WindowManager::KWin ||
                    (desktop.windowManager == WindowManager::Mutter &&
                     (desktop.mutterMajorVersion == 0 ||
                      desktop.mutterMajorVersion >= FirstMutterWithMinimise));
        break;
    case Platform::Other:
        return false;
    }
    // Such a bar suits the main window, which has minimise and close, not the about window.
    return unfitting && kind == TitleBarKind::CaptionOnly;
}

bool OwnTitleBarNeeded(TitleBarKind kind)
{
    // Off Wayland only the about window can need one: the window manager is asked when that is
    // made, off the start-up path.
    if (kind == TitleBarKind::MinimiseAndClose && CurrentPlatform() != Platform::Wayland)
        return false;
    return OwnTitleBarNeeded(CurrentDesktop(), kind);
}
