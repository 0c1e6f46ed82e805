#include "TForm1.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLoggingCategory>
#include <QMessageBox>

#include "AnswerBox.h"
#include "CueSound.h"
#include "Drill.h"
#include "DrillTimer.h"
#include "FlatPictureButton.h"
#include "Pictures.h"
#include "TForm2.h"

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
    void (TForm1::*click)();
};

const ButtonRow Buttons[] = {
    {1, 40, "btn-startstop", "legend-f1", "tile-green", qRgb(0, 0, 255), nullptr,
     &TForm1::SpeedButton1Click},
    {42, 26, "btn-seconds", "legend-f5", "tile-cyan", qRgb(255, 0, 0), nullptr,
     &TForm1::SpeedButton2Click},
    {69, 26, "btn-questions", "legend-f6", "tile-cyan", qRgb(255, 0, 0), nullptr,
     &TForm1::SpeedButton3Click},
    {96, 26, "btn-kind", "legend-f7", "tile-cyan", qRgb(255, 0, 0), nullptr,
     &TForm1::SpeedButton4Click},
    {123, 26, "btn-cue", "legend-f8", "tile-cyan", qRgb(255, 0, 0), nullptr,
     &TForm1::SpeedButton5Click},
    {150, 26, "btn-version", "legend-f9", "tile-yellow", qRgb(255, 0, 0), "バージョン",
     &TForm1::SpeedButton6Click},
    {177, 26, "btn-exit", "legend-f10", "tile-yellow", qRgb(255, 0, 0), "終了",
     &TForm1::SpeedButton7Click},
};

// F1 and F5 … F10 stand in for the seven buttons, in order.
constexpr std::array<int, 7> FunctionKeys = {Qt::Key_F1, Qt::Key_F5, Qt::Key_F6, Qt::Key_F7,
                                             Qt::Key_F8, Qt::Key_F9, Qt::Key_F10};

void Paint(QWidget* widget, QPalette::ColorRole role, const QColor& color)
{
    QPalette pal = widget->palette();
    pal.setColor(role, color);
    widget->setPalette(pal);
}

QLabel* Picture(QWidget* parent, const char* name, const char* picture, QRect geometry)
{
    auto* label = new QLabel(parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setPixmap(LoadPicture(QString::fromUtf8(picture), parent->devicePixelRatioF()));
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setGeometry(geometry);
    return label;
}

} // namespace

TForm1::TForm1(CueSound& sound, DrillTimer* timer, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                          Qt::WindowSystemMenuHint | Qt::WindowMinimizeButtonHint |
                          Qt::WindowCloseButtonHint),
      sound_(sound), Timer1(timer ? timer : new DrillTimer(this))
{
    setObjectName(QStringLiteral("Form1"));
    setWindowTitle(QStringLiteral("ポルミン"));
    setFixedSize(ClientWidth, ClientHeight);
    move(241, 92);
    setFont(WindowFont(12));
    BuildControls();
    FormCreate();
}

TForm1::~TForm1() = default;

void TForm1::BuildControls()
{
    // Created bottom to top: tiles beneath the buttons, the answer box and the score frame
    // above every picture and label.
    Picture(this, "Image15", "board", {8, 2, 29, 20});

    Label2 = new QLabel(this);
    Label2->setObjectName(QStringLiteral("Label2"));
    Label2->setAccessibleDescription(QStringLiteral("問題"));
    Label2->setFont(WindowFont(16, true));
    Paint(Label2, QPalette::WindowText, Navy);
    Label2->setAutoFillBackground(true);
    Label2->move(49, 2);
    Label2->resize(0, 16);

    Picture(this, "Image16", "hand", {7, 25, 30, 20});

    // Each column's legend, tile and button; the columns do not overlap.
    for (std::size_t i = 0; i < std::size(Buttons); ++i) {
        const ButtonRow& row = Buttons[i];
        Picture(this, ("Image" + std::to_string(8 + i)).c_str(), row.legend,
                {row.left, LegendTop, row.width, LegendHeight});
        Picture(this, ("Image" + std::to_string(1 + i)).c_str(), row.tile,
                {row.left, ButtonTop, row.width, ButtonHeight});
        auto* button = new FlatPictureButton(this);
        button->setObjectName(QStringLiteral("SpeedButton%1").arg(i + 1));
        button->setGeometry(row.left, ButtonTop, row.width, ButtonHeight);
        button->setPicture(LoadPicture(QString::fromUtf8(row.picture), devicePixelRatioF()));
        button->setCaptionColor(QColor(row.caption));
        if (row.accessibleName)
            button->setAccessibleName(QString::fromUtf8(row.accessibleName));
        connect(button, &QAbstractButton::clicked, this, row.click);
        SpeedButtons[i] = button;
    }

    Edit1 = new AnswerBox(this);
    Edit1->setObjectName(QStringLiteral("Edit1"));
    Edit1->setAccessibleName(QStringLiteral("入力"));
    Edit1->setGeometry(47, 25, 79, 20);
    Paint(Edit1, QPalette::Base, AnswerBackground);

    GroupBox1 = new QGroupBox(QStringLiteral("得点"), this);
    GroupBox1->setObjectName(QStringLiteral("GroupBox1"));
    GroupBox1->setGeometry(136, 2, 67, 45);
    GroupBox1->setFont(WindowFont(12));
    GroupBox1->setFocusPolicy(Qt::NoFocus);
    Paint(GroupBox1, QPalette::WindowText, Maroon);

    Label4 = new QLabel(GroupBox1);
    Label4->setObjectName(QStringLiteral("Label4"));
    Label4->setAccessibleDescription(QStringLiteral("得点"));
    Label4->setFont(WindowFont(15, true));
    Paint(Label4, QPalette::WindowText, Maroon);
    Label4->setGeometry(8, 24, GroupBox1->width() - 10, 15);

    setFocusProxy(Edit1);
    Edit1->setFocus();
}

void TForm1::FormCreate()
{
    connect(Timer1, &DrillTimer::tick, this, &TForm1::Timer1Timer);
    if (!Timer1->setInterval(drill::IdleIntervalMs))
        ShowTimerError();
    drill_ = std::make_unique<drill::Drill>(static_cast<drill::DrillHost&>(*this));
    Paint(this, QPalette::Window, Background);
    setAutoFillBackground(true);
    drill_->ShowSettings();
}

void TForm1::SpeedButton1Click()
{
    drill_->StartOrStop();
}

void TForm1::SpeedButton2Click()
{
    drill_->SelectSeconds();
}

void TForm1::SpeedButton3Click()
{
    drill_->SelectQuestionCount();
}

void TForm1::SpeedButton4Click()
{
    drill_->SelectKind();
}

void TForm1::SpeedButton5Click()
{
    drill_->SelectCue();
}

void TForm1::SpeedButton6Click()
{
    if (!about_)
        about_ = new TForm2(this, this);
    about_->show();
    about_->raise();
    about_->activateWindow();
}

void TForm1::SpeedButton7Click()
{
    QCoreApplication::quit();
}

void TForm1::Timer1Timer()
{
    drill_->Tick();
}

bool TForm1::FormKeyDown(int key)
{
    for (std::size_t i = 0; i < FunctionKeys.size(); ++i) {
        if (FunctionKeys[i] == key) {
            (this->*Buttons[i].click)();
            return true;
        }
    }
    return false;
}

void TForm1::keyPressEvent(QKeyEvent* event)
{
    // Reached both from the answer box, which passes function keys on, and from the window.
    if (!FormKeyDown(event->key()))
        QWidget::keyPressEvent(event);
}

void TForm1::closeEvent(QCloseEvent* event)
{
    // Closing the main window ends the program even while the about window is open.
    event->accept();
    QCoreApplication::quit();
}

void TForm1::SetQuestionText(const std::string& text)
{
    Label2->setText(QString::fromStdString(text));
    Label2->adjustSize();
}

std::string TForm1::AnswerText() const
{
    return Edit1->text().toStdString();
}

void TForm1::ClearAnswer()
{
    Edit1->discard();
}

void TForm1::FocusAnswer()
{
    // In an inactive window this only makes the box the window's focus child; the active
    // window keeps the keyboard.
    if (focusWidget() != Edit1)
        Edit1->setFocus(Qt::OtherFocusReason);
}

void TForm1::SetScoreText(const std::string& text)
{
    Label4->setText(QString::fromStdString(text));
}

void TForm1::SetCaption(drill::Button button, const std::string& caption)
{
    SpeedButtons[static_cast<std::size_t>(button)]->setText(QString::fromStdString(caption));
}

bool TForm1::SetTimerInterval(int milliseconds)
{
    if (Timer1->setInterval(milliseconds))
        return true;
    ShowTimerError();
    return false;
}

void TForm1::StartWave()
{
    sound_.StartWave();
}

void TForm1::SoundBeep()
{
    sound_.Bell();
}

void TForm1::ShowTimerError()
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
