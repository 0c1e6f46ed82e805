#pragma once

#include <array>
#include <memory>

#include <QList>
#include <QWidget>

#include "DrillHost.h"

class AboutWindow;
class Announcer;
class AnswerBox;
class CueSound;
class DrillTimer;
class FlatPictureButton;
class QGroupBox;
class QLabel;
class QMessageBox;

namespace drill {
class Drill;
}

// The main window: question line, answer box, score frame and the row of seven buttons with
// their function-key legends. It forwards clicks, keys and timer ticks to the drill and shows
// what the drill writes back.
class MainWindow : public QWidget, private drill::DrillHost
{
    Q_OBJECT

public:
    explicit MainWindow(CueSound& sound, DrillTimer* timer = nullptr, QWidget* parent = nullptr);
    ~MainWindow() override;

    // The window the about button and F9 open. Without one set, the about window is made when it is
    // first opened: it is never needed for the first frame, so it stays off the start-up path.
    void setAboutWindow(QWidget* about) { about_ = about; }

    const drill::Drill& drill() const { return *drill_; }
    // The answer box and the announcer, for what start-up installs around them.
    AnswerBox& answerBox() { return *answer_; }
    Announcer& announcer() { return *announcer_; }

    // Every picture of the window and the window icon, made anew for the given device pixel
    // ratio; the window calls it itself when its ratio changes.
    void reloadPictures(double devicePixelRatio);

    // The function keys of the seven buttons (Qt::Key_F1 …), left to right.
    static QList<int> functionKeys();

    static constexpr int ClientWidth = 205;
    static constexpr int ClientHeight = 100;

public slots:
    void startOrStop();
    void chooseSeconds();
    void chooseQuestionCount();
    void chooseKind();
    void chooseCue();
    void openAbout();
    void quit();
    void tick();

signals:
    // Just before the about window is shown, raised and activated, whether or not it is open.
    void openingAbout(QWidget* about);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void startDrill();
    void buildControls();
    void loadPictures(double devicePixelRatio);
    // Function keys act once per press (and again with auto-repeat); key releases do nothing.
    bool functionKey(int key);

    // drill::DrillHost
    void SetQuestionText(const std::string& text) override;
    std::string AnswerText() const override;
    void ClearAnswer() override;
    void FocusAnswer() override;
    void SetScoreText(const std::string& text) override;
    void SetCaption(drill::Button button, const std::string& caption) override;
    void Announce(const std::string& text) override;
    bool SetTimerInterval(int milliseconds) override;
    void StartCue() override;
    void RingBell() override;

    void showTimerError();

    CueSound& sound_;
    DrillTimer* timer_ = nullptr;
    QWidget* about_ = nullptr;
    // The about window made on first open; it has no parent, so the main window deletes it.
    std::unique_ptr<AboutWindow> madeAbout_;
    QMessageBox* timerError_ = nullptr;

    QLabel* board_ = nullptr;
    QLabel* hand_ = nullptr;
    std::array<QLabel*, 7> legends_{};
    std::array<QLabel*, 7> tiles_{};
    QLabel* question_ = nullptr;
    AnswerBox* answer_ = nullptr;
    QGroupBox* scoreFrame_ = nullptr;
    QLabel* score_ = nullptr;
    std::array<FlatPictureButton*, 7> buttons_{};
    Announcer* announcer_ = nullptr;

    std::unique_ptr<drill::Drill> drill_;
};
