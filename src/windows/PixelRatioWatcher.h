#pragma once

#include <functional>

class QWidget;

// Calls reload with the window's new device pixel ratio whenever the window comes to draw at a
// ratio other than the one its pictures were last loaded for: moved to a screen of another scale,
// its screen's scale changed, or mapped anew at another scale. Looks only when the window is
// shown, exposed or painted or its screen changes, and calls reload only when the ratio differs.
void FollowDevicePixelRatio(QWidget* window, double loadedFor,
                            std::function<void(double devicePixelRatio)> reload);
