#pragma once

#include <optional>

struct Pcm16Sound;

// The desktop's bell: the "bell" of the freedesktop sound theme (the fallback theme of every
// desktop), decoded like the cue and played through the cue's own connection; else the X bell.

// Looks the bell up in the XDG data folders and decodes it; nothing when there is none.
std::optional<Pcm16Sound> readDesktopBell();

// The window system's bell, from any thread.
void ringWindowSystemBell();
