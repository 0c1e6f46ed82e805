#pragma once

#include <cstdint>
#include <vector>

struct xcb_connection_t;

// The keysym in the first column of each X key code (the key without Shift), read from the X
// server when first asked and again after the keyboard map changes.
class X11Keymap
{
public:
    explicit X11Keymap(xcb_connection_t* connection);

    std::uint32_t keysym(std::uint8_t keycode);
    // Looks at every X event: a change of the keyboard map makes the next lookup read it anew.
    void watch(const void* event);

private:
    void load();

    xcb_connection_t* connection_;
    int xkbEvent_ = -1;
    bool loaded_ = false;
    std::uint8_t firstKeycode_ = 0;
    int perKeycode_ = 0;
    std::vector<std::uint32_t> keysyms_;
};
