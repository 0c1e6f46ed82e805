#pragma once

class QFont;

// The window font: the Windows Japanese UI font where installed, else a metric-compatible
// stand-in, at the given pixel size; no property of it comes from the desktop's fonts.
QFont WindowFont(int pixelSize, bool bold = false);
