#pragma once

class QFont;

// The window font: the Windows Japanese UI font where installed, else a metric-compatible
// stand-in, at the given pixel size.
QFont WindowFont(int pixelSize, bool bold = false);
