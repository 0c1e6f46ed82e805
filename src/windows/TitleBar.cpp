#include "TitleBar.h"

#include <QAbstractButton>
#include <QEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QWindow>

#include "WindowFont.h"

namespace {

// The colours of a classic title bar, fixed like the rest of the window's.
const QColor ActiveLeft(0, 0, 128);
const QColor ActiveRight(16, 132, 208);
const QColor ActiveText(255, 255, 255);
const QColor InactiveLeft(128, 128, 128);
const QColor InactiveRight(192, 192, 192);
const QColor InactiveText(212, 208, 200);
const QColor Face(192, 192, 192);
const QColor Glyph(0, 0, 0);

constexpr int ButtonWidth = 16;
constexpr int ButtonHeight = 14;
constexpr int ButtonTop = 2;
constexpr int Edge = 2;

// A title-bar button: a raised silver face with its glyph, sunken while pressed. It never takes
// the keyboard focus, so the window's keys and focus stay as they are without it.
class TitleButton : public QAbstractButton
{
public:
    enum class Glyph
    {
        Minimise,
        Close
    };

    TitleButton(Glyph glyph, const char* name, const QString& accessibleName, QWidget* parent)
        : QAbstractButton(parent), glyph_(glyph)
    {
        setObjectName(QString::fromUtf8(name));
        setAccessibleName(accessibleName);
        setFocusPolicy(Qt::NoFocus);
        resize(ButtonWidth, ButtonHeight);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect r = rect();
        const bool down = isDown();
        p.fillRect(r, Face);
        p.setPen(down ? QColor(0, 0, 0) : QColor(255, 255, 255));
        p.drawLine(r.topLeft(), r.topRight() - QPoint(1, 0));
        p.drawLine(r.topLeft(), r.bottomLeft() - QPoint(0, 1));
        p.setPen(down ? QColor(255, 255, 255) : QColor(0, 0, 0));
        p.drawLine(r.bottomLeft(), r.bottomRight());
        p.drawLine(r.topRight(), r.bottomRight());
        p.setPen(QColor(128, 128, 128));
        if (!down) {
            p.drawLine(r.bottomLeft() + QPoint(1, -1), r.bottomRight() + QPoint(-1, -1));
            p.drawLine(r.topRight() + QPoint(-1, 1), r.bottomRight() + QPoint(-1, -1));
        }
        const QPoint shift = down ? QPoint(1, 1) : QPoint();
        if (glyph_ == Glyph::Minimise) {
            p.fillRect(QRect(QPoint(4, 9) + shift, QSize(6, 2)), ::Glyph);
        } else {
            p.setRenderHint(QPainter::Antialiasing);
            p.setPen(QPen(::Glyph, 1.6));
            const QPointF at = QPointF(shift) + QPointF(0.5, 0.5);
            p.drawLine(QPointF(4, 3) + at, QPointF(10, 9) + at);
            p.drawLine(QPointF(10, 3) + at, QPointF(4, 9) + at);
        }
    }

private:
    Glyph glyph_;
};

} // namespace

TitleBar* TitleBar::install(QWidget& window, Buttons buttons)
{
    const QList<QWidget*> controls =
        window.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly);
    // Qt takes buttons in the flags to mean a title bar and drops the frameless hint beside them.
    window.setWindowFlags((window.windowFlags() & Qt::WindowType_Mask) | Qt::FramelessWindowHint);
    auto* bar = new TitleBar(window, buttons);
    for (QWidget* control : controls) {
        if (!control->isWindow())
            control->move(control->pos() + QPoint(0, Height));
    }
    window.setFixedSize(window.width(), window.height() + Height);
    return bar;
}

TitleBar::TitleBar(QWidget& window, Buttons buttons) : QWidget(&window)
{
    setObjectName(QStringLiteral("TitleBar"));
    setAccessibleName(QStringLiteral("タイトルバー"));
    setGeometry(0, 0, window.width(), Height);

    // A label, so that screen readers read the caption as shown.
    caption_ = new QLabel(window.windowTitle(), this);
    caption_->setObjectName(QStringLiteral("Caption"));
    caption_->setFont(WindowFont(12, true));
    caption_->setTextInteractionFlags(Qt::NoTextInteraction);
    caption_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);

    int right = width() - Edge;
    if (buttons == Buttons::MinimiseAndClose) {
        auto* close = new TitleButton(TitleButton::Glyph::Close, "CloseButton",
                                      QStringLiteral("閉じる"), this);
        right -= ButtonWidth;
        close->move(right, ButtonTop);
        connect(close, &QAbstractButton::clicked, &window, &QWidget::close);
        auto* minimise = new TitleButton(TitleButton::Glyph::Minimise, "MinimiseButton",
                                         QStringLiteral("最小化"), this);
        right -= Edge + ButtonWidth;
        minimise->move(right, ButtonTop);
        connect(minimise, &QAbstractButton::clicked, &window, &QWidget::showMinimized);
    }
    caption_->setGeometry(4, 0, right - 4 - Edge, Height);
    showActivation();
}

void TitleBar::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    const bool active = window()->isActiveWindow();
    QLinearGradient gradient(0, 0, width(), 0);
    gradient.setColorAt(0, active ? ActiveLeft : InactiveLeft);
    gradient.setColorAt(1, active ? ActiveRight : InactiveRight);
    p.fillRect(rect(), gradient);
}

void TitleBar::mousePressEvent(QMouseEvent* event)
{
    // The compositor or window manager moves the window while the button is held.
    if (event->button() == Qt::LeftButton && window()->windowHandle())
        window()->windowHandle()->startSystemMove();
}

bool TitleBar::event(QEvent* event)
{
    // Children hear of their window's activation through these, not ActivationChange.
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::WindowDeactivate)
        showActivation();
    return QWidget::event(event);
}

void TitleBar::showActivation()
{
    QPalette pal = caption_->palette();
    pal.setColor(QPalette::WindowText, window()->isActiveWindow() ? ActiveText : InactiveText);
    caption_->setPalette(pal);
    update();
}
