#pragma once

#include <QDialog>

class QFrame;
class QLabel;
class QPushButton;

// The about window: the program's name, version and purpose. It is not modal; OK shows the
// main window again and hides this one.
class AboutWindow : public QDialog
{
    Q_OBJECT

public:
    explicit AboutWindow(QWidget* mainWindow);

    // The icon, the OK button's tick and the window icon, made anew for the given device pixel
    // ratio; the window calls it itself when its ratio changes.
    void reloadPictures(double devicePixelRatio);

public slots:
    void backToMainWindow();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // The window's keys, whichever of OK and the panel holds the focus; true if handled.
    bool handleKey(QKeyEvent* event);

    QWidget* mainWindow_ = nullptr;
    QWidget* lastFocus_ = nullptr;
    QLabel* icon_ = nullptr;
    QFrame* panel_ = nullptr;
    QPushButton* okButton_ = nullptr;
};
