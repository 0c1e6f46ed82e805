#pragma once

class QStyle;
class QWidget;

// The windows are drawn with one style whatever the desktop sets (Breeze on Plasma, whatever
// qt6ct names, a style a platform theme switches to while the program runs): Qt's Windows style,
// whose captioned frame, sunken single-line box and OK button are the classic controls the
// windows were designed with. Their colours and fonts are fixed apart (FixedPalette, WindowFont).
QStyle& DesignedStyle();

// Gives the window and every widget in it the designed style, and every widget added to it later
// when that is first shown. A widget's own style does not pass to its children, and the
// application's style, which the desktop picks, stays for the windows that are not the
// program's own (the timer's error box).
void PinDesignedStyle(QWidget& window);
