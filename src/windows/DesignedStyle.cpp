#include "DesignedStyle.h"

#include <QApplication>
#include <QChildEvent>
#include <QObject>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace {

// Pins the style of every widget that is polished later inside a pinned one; Qt polishes a
// widget before it is first shown and then tells its parent.
class StylePin : public QObject
{
public:
    using QObject::QObject;

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::ChildPolished) {
            if (auto* child = qobject_cast<QWidget*>(static_cast<QChildEvent*>(event)->child());
                child && !child->isWindow())
                pin(*child);
        }
        return QObject::eventFilter(watched, event);
    }

    void pin(QWidget& widget)
    {
        if (widget.style() != &DesignedStyle())
            widget.setStyle(&DesignedStyle());
        widget.removeEventFilter(this);
        widget.installEventFilter(this);
        for (QWidget* child : widget.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (!child->isWindow())
                pin(*child);
    }
};

} // namespace

QStyle& DesignedStyle()
{
    // Built into Qt Widgets, so it is there whichever style plugins are installed; the
    // application deletes it after the last window.
    static QStyle* const style = [] {
        QStyle* made = QStyleFactory::create(QStringLiteral("Windows"));
        made->setParent(qApp);
        return made;
    }();
    return *style;
}

void PinDesignedStyle(QWidget& window)
{
    static StylePin* const pin = new StylePin(qApp);
    pin->pin(window);
}
