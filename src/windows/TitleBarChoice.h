#pragma once

struct Desktop;

enum class TitleBarKind
{
    // The main window: minimise and close, no maximise.
    MinimiseAndClose,
    // The about window: its whole caption in a narrow window, no buttons.
    CaptionOnly,
};

// Whether a window draws its own title bar, from what the desktop is.
bool OwnTitleBarNeeded(const Desktop& desktop, TitleBarKind kind);

// The same for the desktop the program runs on.
bool OwnTitleBarNeeded(TitleBarKind kind);
