#pragma once

class QImage;
class QPixmap;
class QString;

// How a picture marks its transparent parts: by alpha of its own, or (the button pictures) by
// the colour of its bottom-left pixel.
enum class PictureKey
{
    None,
    BottomLeft
};

// A picture compiled into the program, made for a screen of the given device pixel ratio: the
// set drawn for that scale where there is one (100, 125, 150, 175, 200, 250 and 300 %), a set
// enlarged pixel for pixel where the ratio is a whole multiple of one, else the next larger of
// those scaled down smoothly to exactly the screen's pixels. Either way it is drawn one to one:
// every stroke stays, and solid pictures keep sharp edges.
QPixmap LoadPicture(const QString& name, double devicePixelRatio,
                    PictureKey key = PictureKey::None);

// The picture with every pixel of its bottom-left pixel's colour made transparent.
QImage KeyedOut(QImage picture);
