#include "WaylandRegistry.h"

#include <cstdint>
#include <cstdlib>

#include <wayland-client.h>

QStringList ListWaylandGlobals()
{
    // A socket handed over by the compositor can be taken only once, and it is Qt's.
    if (std::getenv("WAYLAND_SOCKET"))
        return {};
    wl_display* display = wl_display_connect(nullptr);
    if (!display)
        return {};
    QStringList names;
    static const wl_registry_listener listener = {
        [](void* data, wl_registry*, uint32_t, const char* interface, uint32_t) {
            static_cast<QStringList*>(data)->append(QString::fromUtf8(interface));
        },
        [](void*, wl_registry*, uint32_t) {},
    };
    wl_registry* registry = wl_display_get_registry(display);
    wl_registry_add_listener(registry, &listener, &names);
    wl_display_roundtrip(display);
    wl_registry_destroy(registry);
    wl_display_disconnect(display);
    return names;
}
