#include "X11Keymap.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>

namespace {

// Event kinds of the XKEYBOARD extension that replace or change the keyboard map.
constexpr std::uint8_t XkbNewKeyboardNotify = 0;
constexpr std::uint8_t XkbMapNotify = 1;

} // namespace

X11Keymap::X11Keymap(xcb_connection_t* connection) : connection_(connection) {}

X11Keymap::~X11Keymap()
{
    forget();
}

std::uint32_t X11Keymap::keysym(std::uint8_t keycode)
{
    if (!symbols_) {
        symbols_ = xcb_key_symbols_alloc(connection_);
        if (xkbEvent_ < 0) {
            static const char xkb[] = "XKEYBOARD";
            xcb_query_extension_reply_t* extension = xcb_query_extension_reply(
                connection_, xcb_query_extension(connection_, std::strlen(xkb), xkb), nullptr);
            if (extension && extension->present)
                xkbEvent_ = extension->first_event;
            std::free(extension);
        }
    }
    return symbols_ ? xcb_key_symbols_get_keysym(symbols_, keycode, 0) : 0;
}

void X11Keymap::watch(const void* event)
{
    if (!symbols_)
        return;
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    const int type = generic->response_type & 0x7f;
    // Qt's connection takes the keyboard's changes as XKB events, which carry their own kind in
    // the second byte, rather than as the core MappingNotify.
    if (type == XCB_MAPPING_NOTIFY ||
        (type == xkbEvent_ &&
         (generic->pad0 == XkbNewKeyboardNotify || generic->pad0 == XkbMapNotify)))
        forget();
}

void X11Keymap::forget()
{
    if (symbols_)
        xcb_key_symbols_free(symbols_);
    symbols_ = nullptr;
}
