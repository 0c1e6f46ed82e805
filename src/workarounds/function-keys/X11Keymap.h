#pragma once

#include <cstdint>

struct xcb_connection_t;
struct _XCBKeySymbols;

// Works around: nothing of its own; the function-key bypass beside it needs the keysym of an X key
// code before Qt has handled the key, which Qt does not offer.
// Delete when: the function-key bypass goes.
// Proven by: tests/e2e/test_input_method_gone.py
//
// The keysym in the first column of each X key code (the key without Shift), from
// libxcb-keysyms, which Qt's X11 platform plugin loads already. The map is read when first
// asked and again after the keyboard map changes.
class X11Keymap
{
public:
    explicit X11Keymap(xcb_connection_t* connection);
    ~X11Keymap();
    X11Keymap(const X11Keymap&) = delete;
    X11Keymap& operator=(const X11Keymap&) = delete;

    std::uint32_t keysym(std::uint8_t keycode);
    // Looks at every X event: a change of the keyboard map makes the next lookup read it anew.
    void watch(const void* event);

private:
    void forget();

    xcb_connection_t* connection_;
    _XCBKeySymbols* symbols_ = nullptr;
    int xkbEvent_ = -1;
};
