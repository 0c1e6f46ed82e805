#pragma once

class QWidget;

// Works around: a Wayland compositor decides alone whether a window that asks to be activated
// gets the keyboard, and sway by default only marks it urgent, so an about window left open
// behind the main window stays behind when F9 asks for it again; but a compositor focuses a window
// it maps anew. Seen with Qt 6.4 under sway 1.7; sway 1.10 has the same default.
// Delete when: the compositors the program supports give the keyboard to a window the user asked
// for with a key (xdg-activation with the key's serial).
// Proven by: tests/e2e/test_wayland.py (F9 brings the open about window from behind)
//
// Connect it to the signal that comes just before a window is shown, raised and activated: on
// Wayland an open window that is not active is hidden first, so that it is mapped anew.
void ReshowToActivate(QWidget* window);
