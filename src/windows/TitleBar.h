#pragma once

#include <QWidget>

class QLabel;

// A title bar the window draws itself, for desktops that draw none or one that does not fit
// the window (OwnTitleBarNeeded): the caption, whole, and only the buttons the window has. A press
// on it moves the window through the compositor or window manager.
class TitleBar : public QWidget
{
    Q_OBJECT

public:
    enum class Buttons
    {
        None,
        MinimiseAndClose
    };

    // Makes the window frameless and puts the bar above its controls, which move down by the
    // bar's height, as does the window's fixed height. Call before the window is first shown.
    static TitleBar* install(QWidget& window, Buttons buttons);

    static constexpr int Height = 18;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    bool event(QEvent* event) override;

private:
    TitleBar(QWidget& window, Buttons buttons);
    void showActivation();

    QLabel* caption_ = nullptr;
};
