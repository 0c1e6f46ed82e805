#include "X11Keymap.h"

#include <cstdlib>
#include <cstring>

#include <xcb/xcb.h>

namespace {

// Event kinds of the XKEYBOARD extension that replace or change the keyboard map.
constexpr std::uint8_t XkbNewKeyboardNotify = 0;
constexpr std::uint8_t XkbMapNotify = 1;

} // namespace

X11Keymap::X11Keymap(xcb_connection_t* connection) : connection_(connection) {}

std::uint32_t X11Keymap::keysym(std::uint8_t keycode)
{
    if (!loaded_)
        load();
    const std::size_t index = std::size_t(keycode - firstKeycode_) * std::size_t(perKeycode_);
    if (keycode < firstKeycode_ || perKeycode_ == 0 || index >= keysyms_.size())
        return 0;
    return keysyms_[index];
}

void X11Keymap::watch(const void* event)
{
    if (!loaded_)
        return;
    const auto* generic = static_cast<const xcb_generic_event_t*>(event);
    const int type = generic->response_type & 0x7f;
    if (type == XCB_MAPPING_NOTIFY)
        loaded_ = false;
    // Qt's connection takes the keyboard's changes as XKB events, which carry their own kind in
    // the second byte.
    else if (type == xkbEvent_ &&
             (generic->pad0 == XkbNewKeyboardNotify || generic->pad0 == XkbMapNotify))
        loaded_ = false;
}

void X11Keymap::load()
{
    loaded_ = true;
    keysyms_.clear();
    perKeycode_ = 0;
    static const char xkb[] = "XKEYBOARD";
    xcb_query_extension_reply_t* extension = xcb_query_extension_reply(
        connection_, xcb_query_extension(connection_, std::strlen(xkb), xkb), nullptr);
    if (extension && extension->present)
        xkbEvent_ = extension->first_event;
    std::free(extension);

    const xcb_setup_t* setup = xcb_get_setup(connection_);
    firstKeycode_ = setup->min_keycode;
    const std::uint8_t count = setup->max_keycode - setup->min_keycode + 1;
    xcb_get_keyboard_mapping_reply_t* mapping = xcb_get_keyboard_mapping_reply(
        connection_, xcb_get_keyboard_mapping(connection_, firstKeycode_, count), nullptr);
    if (!mapping)
        return;
    const xcb_keysym_t* keysyms = xcb_get_keyboard_mapping_keysyms(mapping);
    keysyms_.assign(keysyms, keysyms + xcb_get_keyboard_mapping_keysyms_length(mapping));
    perKeycode_ = mapping->keysyms_per_keycode;
    std::free(mapping);
}
