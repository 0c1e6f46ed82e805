#include "AboutWindow.h"

#include <QFrame>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QRegularExpression>

#include "DesignedStyle.h"
#include "FixedPalette.h"
#include "Pictures.h"
#include "PixelRatioWatcher.h"
#include "ProjectInfo.h"
#include "TitleBar.h"
#include "TitleBarChoice.h"
#include "WindowFont.h"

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

// A top-level window of its own: no parent and not of the dialog type, since window managers keep
// a dialog above the other windows of its application (Qt's X11 plugin marks even a parentless
// one transient for all of them), and a click on the main window must bring that to the front.
// The title hint alone gives a title bar without buttons.
AboutWindow::AboutWindow(QWidget* mainWindow)
    : QDialog(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint),
      mainWindow_(mainWindow)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("ポルミン - バージョン情報"));
    setFixedSize(221, 107);
    move(210, 65);
    setModal(false);
    setFont(WindowFont(12));
    setPalette(FixedPalette(QColor(192, 192, 192)));
    setAutoFillBackground(true);

    auto* bevel = new QFrame(this);
    bevel->setObjectName(QStringLiteral("Bevel1"));
    bevel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    bevel->setGeometry(3, 3, 36, 36);

    icon_ = new QLabel(this);
    icon_->setObjectName(QStringLiteral("Image1"));
    icon_->setPixmap(LoadPicture(QStringLiteral("icon"), devicePixelRatioF()));
    icon_->setGeometry(5, 5, 32, 32);

    Text(this, "Label1", QStringLiteral("ポルミン Ver") + QStringLiteral(PORUMIN_VERSION).left(3),
         {52, 3}, 16, QColor(0, 0, 255), true);
    Text(this, "Label2", QStringLiteral("-ブラインドタッチ養成ソフト-"), {68, 20}, 12,
         QColor(0, 128, 0));
    Text(this, "Label3",
         QStringLiteral("(C) ") + QStringLiteral(PORUMIN_YEAR) + QStringLiteral(" ") +
             QString::fromUtf8(PORUMIN_AUTHOR),
         {52, 32}, 12);

    panel_ = new QFrame(this);
    panel_->setObjectName(QStringLiteral("Panel1"));
    panel_->setFrameStyle(QFrame::Panel | QFrame::Raised);
    panel_->setGeometry(3, 48, 214, 30);
    // Reached with the arrow keys only (handleKey), never with Tab or a click.
    panel_->setFocusPolicy(Qt::NoFocus);
    // The address without its scheme: with it the line is wider than the panel.
    Text(panel_, "Label4",
         QString::fromUtf8(PORUMIN_HOMEPAGE)
             .remove(QRegularExpression(QStringLiteral("^https?://"))),
         {5, 1}, 12);
    Text(panel_, "Label5", QStringLiteral("mailto:") + QStringLiteral(PORUMIN_CONTACT), {35, 14},
         12);

    okButton_ = new QPushButton(TickIcon(devicePixelRatioF()), QStringLiteral("&OK"), this);
    okButton_->setObjectName(QStringLiteral("BitBtn1"));
    okButton_->setIconSize({18, 18});
    okButton_->setGeometry(144, 80, 73, 25);
    okButton_->setDefault(true);
    okButton_->setAutoDefault(true);
    connect(okButton_, &QPushButton::clicked, this, &AboutWindow::backToMainWindow);
    okButton_->installEventFilter(this);
    panel_->installEventFilter(this);
    okButton_->setFocus();

    FollowDevicePixelRatio(this, devicePixelRatioF(),
                           [this](double changed) { reloadPictures(changed); });
    if (OwnTitleBarNeeded(TitleBarKind::CaptionOnly))
        TitleBar::install(*this, TitleBar::Buttons::None);
    PinDesignedStyle(*this);
}

void AboutWindow::reloadPictures(double devicePixelRatio)
{
    const QPixmap icon = LoadPicture(QStringLiteral("icon"), devicePixelRatio);
    icon_->setPixmap(icon);
    okButton_->setIcon(TickIcon(devicePixelRatio));
    setWindowIcon(QIcon(icon));
}

void AboutWindow::backToMainWindow()
{
    if (mainWindow_) {
        mainWindow_->show();
        mainWindow_->raise();
        mainWindow_->activateWindow();
    }
    hide();
}

bool AboutWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress && handleKey(static_cast<QKeyEvent*>(event)))
        return true;
    return QDialog::eventFilter(watched, event);
}

void AboutWindow::keyPressEvent(QKeyEvent* event)
{
    if (!handleKey(event))
        QDialog::keyPressEvent(event);
}

bool AboutWindow::handleKey(QKeyEvent* event)
{
    const Qt::KeyboardModifiers mods = event->modifiers() & ~Qt::KeypadModifier;
    switch (event->key()) {
    case Qt::Key_Escape:
        // There is no cancel button: Escape does nothing.
        return true;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        if (mods == Qt::NoModifier)
            okButton_->click();
        return true;
    case Qt::Key_O:
        if (!(mods & Qt::ControlModifier))
            okButton_->click();
        return true;
    case Qt::Key_Space:
        // Presses OK only where OK holds the focus; the button does that itself.
        return panel_->hasFocus();
    case Qt::Key_Left:
    case Qt::Key_Right:
    case Qt::Key_Up:
    case Qt::Key_Down:
        (panel_->hasFocus() ? static_cast<QWidget*>(okButton_) : panel_)
            ->setFocus(Qt::OtherFocusReason);
        return true;
    default:
        return false;
    }
}

void AboutWindow::showEvent(QShowEvent* event)
{
    QDialog::showEvent(event);
    (lastFocus_ ? lastFocus_ : okButton_)->setFocus(Qt::ActiveWindowFocusReason);
}

void AboutWindow::hideEvent(QHideEvent* event)
{
    if (QWidget* focus = focusWidget(); focus == panel_ || focus == okButton_)
        lastFocus_ = focus;
    QDialog::hideEvent(event);
}
