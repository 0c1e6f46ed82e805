#include "ReshowToActivate.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QWidget>

Q_LOGGING_CATEGORY(lcWaylandActivation, "porumin.workaround.wayland-activation", QtWarningMsg)

void ReshowToActivate(QWidget* window)
{
    if (!window->isVisible() || window->isActiveWindow() ||
        !QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    qCDebug(lcWaylandActivation) << "mapping" << window->objectName() << "anew to activate it";
    window->hide();
}
