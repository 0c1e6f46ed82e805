#include "TForm2.h"

#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>

#include "Pictures.h"
#include "ProjectInfo.h"

namespace {

QLabel* Text(QWidget* parent, const char* name, const QString& text, QPoint at, int pixelSize,
             const QColor& color = QColor(), bool bold = false)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromUtf8(name));
    label->setFont(WindowFont(pixelSize, bold));
    if (color.isValid()) {
        QPalette pal = label->palette();
        pal.setColor(QPalette::WindowText, color);
        label->setPalette(pal);
    }
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->move(at);
    label->adjustSize();
    return label;
}

// The green tick of an OK button, drawn at the screen's resolution.
QIcon TickIcon(double devicePixelRatio)
{
    QPixmap tick(QSize(18, 18) * devicePixelRatio);
    tick.setDevicePixelRatio(devicePixelRatio);
    tick.fill(Qt::transparent);
    QPainter p(&tick);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(0, 128, 0), 3, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
    p.drawPolyline(QPolygonF({QPointF(3, 9), QPointF(7, 13.5), QPointF(15, 4)}));
    return QIcon(tick);
}

} // namespace

TForm2::TForm2(QWidget* mainWindow, QWidget* parent)
    : QDialog(parent, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("ポルミン - バージョン情報"));
    setFixedSize(221, 107);
    move(210, 65);
    setModal(false);
    setFont(WindowFont(12));
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(192, 192, 192));
    setPalette(pal);
    setAutoFillBackground(true);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setGeometry(3, 3, 36, 36);

    auto* icon = new QLabel(this);
    icon->setObjectName(QStringLiteral("Image1"));
    icon->setPixmap(LoadPicture(QStringLiteral("icon"), devicePixelRatioF()));
    icon->setGeometry(5, 5, 32, 32);

    Text(this, "Label1", QStringLiteral("ポルミン Ver") + QStringLiteral(PORUMIN_VERSION).left(3),
         {52, 3}, 16, QColor(0, 0, 255), true);
    Text(this, "Label2", QStringLiteral("-ブラインドタッチ養成ソフト-"), {68, 20}, 12,
         QColor(0, 128, 0));
    Text(this, "Label3",
         QStringLiteral("(C) ") + QStringLiteral(PORUMIN_YEAR) + QStringLiteral(" ") +
             QString::fromUtf8(PORUMIN_AUTHOR),
         {52, 32}, 12);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(QStringLiteral("Panel1"));
    Panel1->setFrameStyle(QFrame::Panel | QFrame::Raised);
    Panel1->setGeometry(3, 48, 214, 30);
    // Reached with the arrow keys, never with Tab.
    Panel1->setFocusPolicy(Qt::ClickFocus);
    Text(Panel1, "Label4", QStringLiteral(PORUMIN_HOMEPAGE), {5, 1}, 12);
    Text(Panel1, "Label5", QStringLiteral("mailto:") + QStringLiteral(PORUMIN_CONTACT), {35, 14},
         12);

    BitBtn1 = new QPushButton(TickIcon(devicePixelRatioF()), QStringLiteral("&OK"), this);
    BitBtn1->setObjectName(QStringLiteral("BitBtn1"));
    BitBtn1->setIconSize({18, 18});
    BitBtn1->setGeometry(144, 80, 73, 25);
    BitBtn1->setDefault(true);
    BitBtn1->setAutoDefault(true);
    connect(BitBtn1, &QPushButton::clicked, this, &TForm2::BitBtn1Click);
    BitBtn1->installEventFilter(this);
    Panel1->installEventFilter(this);
    BitBtn1->setFocus();
}

void TForm2::BitBtn1Click()
{
    if (mainWindow_) {
        mainWindow_->show();
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
    hide();
}

bool TForm2::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void TForm2::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

bool TForm2::handleKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        // There is no cancel button: Escape does nothing.
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier)
            BitBtn1->click();
        return true;
    case Qt::Key_O:
        if (!(mods & Qt::ControlModifier))
            BitBtn1->click();
        return true;
    case Qt::Key_Space:
        // Presses OK only where OK holds the focus; the button does that itself.
        return Panel1->hasFocus();
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        (Panel1->hasFocus() ? static_cast<QWidget*>(BitBtn1) : Panel1)
            ->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        return false;
    }
}

void TForm2::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    (lastFocus_ ? lastFocus_ : BitBtn1)->setFocus(Qt::ActiveWindowFocusReason);
}

void TForm2::hideEvent(QHideEvent* event)
{
    if (QWidget* focus = focusWidget(); focus == Panel1 || focus == BitBtn1)
        lastFocus_ = focus;
    QDialog::hideEvent(event);
}
