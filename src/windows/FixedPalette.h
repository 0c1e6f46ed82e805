#pragma once

class QColor;
class QPalette;

// The palette of a window that paints its own background: black text, silver buttons, white and
// grey bevels and a navy selection with white text, in every colour group. Without it a dark
// desktop palette would draw its light text, bevels and selections on the window's light
// background.
QPalette FixedPalette(const QColor& background);
