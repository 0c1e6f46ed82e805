#include "RemapOnOutputRescale.h"

#include <algorithm>

#include <QApplication>
#include <QList>
#include <QLoggingCategory>
#include <QScreen>
#include <QWidget>
#include <QWindow>

Q_LOGGING_CATEGORY(lcWaylandRescale, "porumin.workaround.wayland-rescale", QtWarningMsg)

RemapOnOutputRescale::RemapOnOutputRescale(QObject* parent) : QObject(parent)
{
    if (QGuiApplication::platformName() != QLatin1String("wayland"))
        return;
    const auto watch = [this](QScreen* screen) {
        connect(screen, &QScreen::geometryChanged, this, &RemapOnOutputRescale::remapStale);
    };
    for (QScreen* screen : QGuiApplication::screens())
        watch(screen);
    connect(qApp, &QGuiApplication::screenAdded, this, watch);
}

void RemapOnOutputRescale::remapStale()
{
    QList<QWidget*> stale;
    for (QWidget* window : QApplication::topLevelWidgets()) {
        if (window->isVisible() && window->windowHandle() &&
            window->windowHandle()->devicePixelRatio() != window->screen()->devicePixelRatio())
            stale.append(window);
    }
    // The compositor focuses what it maps last.
    std::stable_partition(stale.begin(), stale.end(),
                          [](QWidget* window) { return !window->isActiveWindow(); });
    for (QWidget* window : stale) {
        qCDebug(lcWaylandRescale) << "mapping" << window->objectName() << "anew at scale"
                                  << window->screen()->devicePixelRatio();
        window->hide();
        window->windowHandle()->destroy();
        window->show();
    }
}
