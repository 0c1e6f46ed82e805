#include "MainWindow.h"

#include <initializer_list>
#include <map>
#include <string_view>

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>
#include <QPixmap>

#include "AboutWindow.h"
#include "Announcer.h"
#include "AnswerBox.h"
#include "CueSound.h"
#include "DesignedStyle.h"
#include "Drill.h"
#include "DrillTimer.h"
#include "FixedPalette.h"
#include "FlatPictureButton.h"
#include "Pictures.h"
#include "PixelRatioWatcher.h"
#include "TitleBar.h"
#include "TitleBarChoice.h"
#include "WindowFont.h"

Q_LOGGING_CATEGORY(lcWindows, "porumin.windows", QtWarningMsg)

namespace {

const QColor Background(205, 205, 255);
const QColor AnswerBackground(255, 255, 205);
const QColor Navy(0, 0, 128);
const QColor Maroon(128, 0, 0);

constexpr int ButtonTop = 62;
constexpr int ButtonHeight = 36;
constexpr int LegendTop = 50;
constexpr int LegendHeight = 12;

// One row a button, left to right: its column, pictures, caption colour, function key and action.
struct ButtonRow
{
    int left;
    int width;
    const char* picture;
    const char* legend;
    const char* tile;
    QRgb caption;
    // Buttons without a caption are named for screen readers.
    const char* accessibleName;
    int key;
    void (MainWindow::*click)();
};

const ButtonRow Buttons[] = {
    {1, 40, "btn-startstop", "legend-f1", "tile-green", qRgb(0, 0, 255), nullptr, Qt::Key_F1,
     &MainWindow::startOrStop},
    {42, 26, "btn-seconds", "legend-f5", "tile-cyan", qRgb(255, 0, 0), nullptr, Qt::Key_F5,
     &MainWindow::chooseSeconds},
    {69, 26, "btn-questions", "legend-f6", "tile-cyan", qRgb(255, 0, 0), nullptr, Qt::Key_F6,
     &MainWindow::chooseQuestionCount},
    {96, 26, "btn-kind", "legend-f7", "tile-cyan", qRgb(255, 0, 0), nullptr, Qt::Key_F7,
     &MainWindow::chooseKind},
    {123, 26, "btn-cue", "legend-f8", "tile-cyan", qRgb(255, 0, 0), nullptr, Qt::Key_F8,
     &MainWindow::chooseCue},
    {150, 26, "btn-version", "legend-f9", "tile-yellow", qRgb(255, 0, 0), "バージョン", Qt::Key_F9,
     &MainWindow::openAbout},
    {177, 26, "btn-exit", "legend-f10", "tile-yellow", qRgb(255, 0, 0), "終了", Qt::Key_F10,
     &MainWindow::quit},
};

void Paint(QWidget* widget, std::initializer_list<QPalette::ColorRole> roles, const QColor& color)
{
    QPalette pal = widget->palette();
    for (const QPalette::ColorRole role : roles)
        pal.setColor(role, color);
    widget->setPalette(pal);
}

// A label for a picture; MainWindow::loadPictures gives it the picture.
QLabel* Picture(QWidget* parent, const char* name, QRect geometry)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}

} // namespace

MainWindow::MainWindow(CueSound& sound, DrillTimer* timer, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      sound_(sound), timer_(timer ? timer : new DrillTimer(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ポルミン"));
    setFixedSize(ClientWidth, ClientHeight);
    move(241, 92);
    setFont(WindowFont(12));
    buildControls();
    startDrill();
    if (OwnTitleBarNeeded(TitleBarKind::MinimiseAndClose))
        TitleBar::install(*this, TitleBar::Buttons::MinimiseAndClose);
    PinDesignedStyle(*this);
}

MainWindow::~MainWindow() = default;

void MainWindow::buildControls()
{
    // Created bottom to top: tiles beneath the buttons, the answer box and the score frame
    // above every picture and label.
    board_ = Picture(this, "Image15", {8, 2, 29, 20});

    question_ = new QLabel(this);
    question_->setObjectName(QStringLiteral("Label2"));
    question_->setAccessibleDescription(QStringLiteral("問題"));
    question_->setFont(WindowFont(16, true));
    Paint(question_, {QPalette::WindowText}, Navy);
    question_->setAutoFillBackground(true);
    question_->move(49, 2);
    question_->resize(0, 16);

    hand_ = Picture(this, "Image16", {7, 25, 30, 20});

    // Each column's legend, tile and button; the columns do not overlap.
    for (std::size_t i = 0; i < std::size(Buttons); ++i) {
        const ButtonRow& row = Buttons[i];
        legends_[i] = Picture(this, ("Image" + std::to_string(8 + i)).c_str(),
                              {row.left, LegendTop, row.width, LegendHeight});
        tiles_[i] = Picture(this, ("Image" + std::to_string(1 + i)).c_str(),
                            {row.left, ButtonTop, row.width, ButtonHeight});
        auto* button = new FlatPictureButton(this);
        button->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        button->setGeometry(row.left, ButtonTop, row.width, ButtonHeight);
        button->setCaptionColor(QColor(row.caption));
        if (row.accessibleName)
            button->setAccessibleName(QString::fromUtf8(row.accessibleName));
        connect(button, &QAbstractButton::clicked, this, row.click);
        buttons_[i] = button;
    }

    answer_ = new AnswerBox(this);
    answer_->setObjectName(QStringLiteral("Edit1"));
    answer_->setAccessibleName(QStringLiteral("入力"));
    answer_->setGeometry(47, 25, 79, 20);
    // Its text, caret and selection come from the window's fixed palette.
    Paint(answer_, {QPalette::Base}, AnswerBackground);

    scoreFrame_ = new QGroupBox(QStringLiteral("得点"), this);
    scoreFrame_->setObjectName(QStringLiteral("GroupBox1"));
    scoreFrame_->setGeometry(136, 2, 67, 45);
    scoreFrame_->setFont(WindowFont(12));
    scoreFrame_->setFocusPolicy(Qt::NoFocus);
    // The Windows style draws a frame's title in the text colour, Fusion in the window-text one.
    Paint(scoreFrame_, {QPalette::WindowText, QPalette::Text}, Maroon);

    score_ = new QLabel(scoreFrame_);
    score_->setObjectName(QStringLiteral("Label4"));
    score_->setAccessibleDescription(QStringLiteral("得点"));
    score_->setFont(WindowFont(15, true));
    Paint(score_, {QPalette::WindowText}, Maroon);
    score_->setGeometry(8, 24, scoreFrame_->width() - 10, 15);

    // After every control, so that their places in the accessible tree stay as they were.
    announcer_ = new Announcer(*this);

    setFocusProxy(answer_);
    answer_->setFocus();

    // Drawn for the screen the window opens on; the window icon comes from the application
    // until the ratio changes.
    const double ratio = devicePixelRatioF();
    loadPictures(ratio);
    FollowDevicePixelRatio(this, ratio, [this](double changed) { reloadPictures(changed); });
}

void MainWindow::loadPictures(double devicePixelRatio)
{
    const auto load = [devicePixelRatio](const char* name, PictureKey key = PictureKey::None) {
        return LoadPicture(QString::fromUtf8(name), devicePixelRatio, key);
    };
    board_->setPixmap(load("board"));
    hand_->setPixmap(load("hand"));
    // Seven tiles in three colours: each colour is read once and shared.
    std::map<std::string_view, QPixmap> tiles;
    for (std::size_t i = 0; i < std::size(Buttons); ++i) {
        legends_[i]->setPixmap(load(Buttons[i].legend));
        const auto [tile, unread] = tiles.try_emplace(Buttons[i].tile);
        if (unread)
            tile->second = load(Buttons[i].tile);
        tiles_[i]->setPixmap(tile->second);
        buttons_[i]->setPicture(load(Buttons[i].picture, PictureKey::BottomLeft));
    }
}

void MainWindow::reloadPictures(double devicePixelRatio)
{
    qCDebug(lcWindows) << "pictures of" << objectName() << "for ratio" << devicePixelRatio;
    loadPictures(devicePixelRatio);
    setWindowIcon(QIcon(LoadPicture(QStringLiteral("icon"), devicePixelRatio)));
}

void MainWindow::startDrill()
{
    connect(timer_, &DrillTimer::tick, this, &MainWindow::tick);
    if (!timer_->setInterval(drill::IdleIntervalMs))
        showTimerError();
    drill_ = std::make_unique<drill::Drill>(static_cast<drill::DrillHost&>(*this));
    setPalette(FixedPalette(Background));
    setAutoFillBackground(true);
    drill_->ShowSettings();
}

void MainWindow::startOrStop()
{
    drill_->StartOrStop();
}

void MainWindow::chooseSeconds()
{
    drill_->SelectSeconds();
}

void MainWindow::chooseQuestionCount()
{
    drill_->SelectQuestionCount();
}

void MainWindow::chooseKind()
{
    drill_->SelectKind();
}

void MainWindow::chooseCue()
{
    drill_->SelectCue();
}

void MainWindow::openAbout()
{
    if (!about_) {
        madeAbout_ = std::make_unique<AboutWindow>(this);
        about_ = madeAbout_.get();
    }
    // A window manager may have minimised it: bring it back as it was.
    about_->setWindowState(about_->windowState() & ~Qt::WindowMinimized);
    emit openingAbout(about_);
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void MainWindow::quit()
{
    QCoreApplication::quit();
}

void MainWindow::tick()
{
    drill_->Tick();
}

QList<int> MainWindow::functionKeys()
{
    QList<int> keys;
    for (const ButtonRow& row : Buttons)
        keys.append(row.key);
    return keys;
}

bool MainWindow::functionKey(int key)
{
    for (const ButtonRow& row : Buttons) {
        if (row.key == key) {
            (this->*row.click)();
            return true;
        }
    }
    return false;
}

void MainWindow::keyPressEvent(QKeyEvent* event)
{
    // Reached both from the answer box, which passes function keys on, and from the window.
    if (!functionKey(event->key()))
        QWidget::keyPressEvent(event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program even while the about window is open.
    event->accept();
    QCoreApplication::quit();
}

void MainWindow::SetQuestionText(const std::string& text)
{
    question_->setText(QString::fromStdString(text));
    question_->adjustSize();
}

std::string MainWindow::AnswerText() const
{
    return answer_->text().toStdString();
}

void MainWindow::ClearAnswer()
{
    answer_->discard();
}

void MainWindow::FocusAnswer()
{
    // In an inactive window this only makes the box the window's focus child; the active
    // window keeps the keyboard.
    if (focusWidget() != answer_)
        answer_->setFocus(Qt::OtherFocusReason);
}

void MainWindow::SetScoreText(const std::string& text)
{
    score_->setText(QString::fromStdString(text));
}

void MainWindow::SetCaption(drill::Button button, const std::string& caption)
{
    buttons_[static_cast<std::size_t>(button)]->setText(QString::fromStdString(caption));
}

void MainWindow::Announce(const std::string& text)
{
    announcer_->announce(QString::fromStdString(text));
}

bool MainWindow::SetTimerInterval(int milliseconds)
{
    if (timer_->setInterval(milliseconds))
        return true;
    showTimerError();
    return false;
}

void MainWindow::StartCue()
{
    sound_.startCue();
}

void MainWindow::RingBell()
{
    sound_.ringBell();
}

void MainWindow::showTimerError()
{
    qCWarning(lcWindows) << "the window system refused the timer";
    if (!timerError_) {
        timerError_ =
            new QMessageBox(QMessageBox::Critical, QStringLiteral("ポルミン"),
                            QStringLiteral("タイマーを取得できません."), QMessageBox::Ok, this);
        timerError_->setObjectName(QStringLiteral("TimerError"));
    }
    timerError_->show();
}
