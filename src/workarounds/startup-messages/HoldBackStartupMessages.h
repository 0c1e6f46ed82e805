#pragma once

// Works around: when no platform plugin can start (DISPLAY names a display that does not answer,
// WAYLAND_DISPLAY a compositor that is gone), Qt prints a complaint for each plugin it tried and
// the list of every plugin it has, then aborts with a core dump; seen in Qt 6.4 and 6.8.
// Delete when: Qt ends a start without a display with one message and a failure status.
// Proven by: tests/workarounds/startup-messages/tst_nodisplay.cpp (no e2e script: it needs no
// display at all)
//
// Until the application object has its platform, Qt's messages are held back; if the platform
// cannot start, cannotStart() is called instead (it says so in one line and ends the program),
// else the held messages are passed on as they came. Call before the application object.
void HoldBackStartupMessages(void (*cannotStart)());
