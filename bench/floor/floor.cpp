// The floor: the least a Qt 6 Widgets program with the same window needs. A fixed 205×100 window
// with one QLabel, one QLineEdit (focused), a QGroupBox frame holding a second label, seven flat
// tool buttons with the same captions, and a one-second precise QTimer whose tick does nothing —
// no pictures, no sound, no fonts of its own, no about window. Its start-up, memory and idle cost
// are what Qt itself costs for such a window; the benchmark divides the program's figures by these.
//
//   floor                the window as above
//   floor --window-fonts the same window in the program's fonts: the families, pixel sizes and
//                        weights its main window asks for, through the program's own WindowFont,
//                        so that any window in those fonts pays what the font set-up costs
//   floor --tick-label   the timer's tick also writes a new text into the label, the way the
//                        program shows an item: the reference for the item timing figures

#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QWidget>

#include "WindowFont.h"

int main(int argc, char* argv[])
{
    QApplication app(argc, argv);
    const bool tickLabel = app.arguments().contains(QStringLiteral("--tick-label"));
    const bool windowFonts = app.arguments().contains(QStringLiteral("--window-fonts"));

    QWidget window;
    window.setWindowTitle(QStringLiteral("floor"));
    window.setFixedSize(205, 100);
    window.move(241, 92);
    if (windowFonts)
        window.setFont(WindowFont(12));

    auto* question = new QLabel(QStringLiteral("(3秒前)"), &window);
    question->setGeometry(49, 2, 80, 16);
    if (windowFonts)
        question->setFont(WindowFont(16, true));

    auto* answer = new QLineEdit(&window);
    answer->setGeometry(47, 25, 79, 20);

    auto* score = new QGroupBox(QStringLiteral("得点"), &window);
    score->setGeometry(136, 2, 67, 45);
    auto* points = new QLabel(score);
    points->setGeometry(8, 24, 57, 15);
    if (windowFonts) {
        score->setFont(WindowFont(12));
        points->setFont(WindowFont(15, true));
    }

    const struct
    {
        int left;
        int width;
        const char* caption;
    } buttons[] = {{1, 40, "スタート"}, {42, 26, "2秒"}, {69, 26, "10問"}, {96, 26, "英"},
                   {123, 26, "OFF"},    {150, 26, ""},   {177, 26, ""}};
    for (const auto& b : buttons) {
        auto* button = new QToolButton(&window);
        button->setAutoRaise(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setText(QString::fromUtf8(b.caption));
        button->setGeometry(b.left, 62, b.width, 36);
    }

    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        if (tickLabel)
            question->setText(QString::number(ticks));
    });
    timer.start(1000);

    answer->setFocus();
    window.show();
    return app.exec();
}
