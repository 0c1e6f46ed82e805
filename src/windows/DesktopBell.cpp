#include "DesktopBell.h"

#include <QApplication>
#include <QMetaObject>

#include <canberra.h>

#include "ProjectInfo.h"
#include "SoundLog.h"

namespace {

constexpr const char* kApplicationName = "ポルミン";
constexpr const char* kApplicationId = PORUMIN_APP_ID;

} // namespace

// Used by the worker only.
class DesktopBell::Private
{
public:
    void ring();
    void close();

private:
    ca_context* context_ = nullptr;
};

void DesktopBell::Private::ring()
{
    if (!context_ && ca_context_create(&context_) == CA_SUCCESS)
        ca_context_change_props(context_, CA_PROP_APPLICATION_NAME, kApplicationName,
                                CA_PROP_APPLICATION_ID, kApplicationId,
                                CA_PROP_APPLICATION_ICON_NAME, kApplicationId, nullptr);
    if (context_) {
        // Cached in the server, later bells need a single request.
        const int result =
            ca_context_play(context_, 0, CA_PROP_EVENT_ID, "bell", CA_PROP_EVENT_DESCRIPTION,
                            "Bell", CA_PROP_CANBERRA_CACHE_CONTROL, "permanent", nullptr);
        if (result == CA_SUCCESS)
            return;
        qCDebug(lcSound) << "the desktop's bell failed, ringing the X bell instead:"
                         << ca_strerror(result);
        // A fresh context next time, in case the server comes back.
        close();
    }
    // The X bell belongs to the GUI thread.
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance())) {
        const auto beep = [] { QApplication::beep(); };
        QMetaObject::invokeMethod(app, beep, Qt::QueuedConnection);
    }
}

void DesktopBell::Private::close()
{
    if (context_)
        ca_context_destroy(context_);
    context_ = nullptr;
}

DesktopBell::DesktopBell()
    : d_(std::make_shared<Private>()), worker_([d = d_] { d->ring(); }, [d = d_] { d->close(); })
{}

DesktopBell::~DesktopBell() = default;

void DesktopBell::ring()
{
    worker_.wake();
}
