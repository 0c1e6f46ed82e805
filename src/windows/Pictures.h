#pragma once

class QPixmap;
class QString;
class QFont;

// A picture compiled into the program, in its 2× version on screens scaled above 100 %.
QPixmap LoadPicture(const QString& name, double devicePixelRatio);

// The window font: the Windows Japanese UI font where installed, else a metric-compatible
// stand-in, at the given pixel size.
QFont WindowFont(int pixelSize, bool bold = false);
