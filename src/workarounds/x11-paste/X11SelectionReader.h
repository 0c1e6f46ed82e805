#pragma once

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// Reads the clipboard or the primary selection of the X display as UTF-8 text, through a
// connection of its own, so that an owner that answers slowly or never holds up only the thread
// that asks. Asks for UTF8_STRING, then STRING; large texts come in pieces (INCR).
class X11SelectionReader
{
public:
    enum class Selection
    {
        Clipboard,
        Primary
    };

    X11SelectionReader();
    ~X11SelectionReader();
    X11SelectionReader(const X11SelectionReader&) = delete;
    X11SelectionReader& operator=(const X11SelectionReader&) = delete;

    // Blocks until the text is in, the owner refuses, the time is up or cancel() is called.
    // `time` is the X server time of the user's request (0 for the current time).
    std::optional<std::string> read(Selection selection, std::uint32_t time,
                                    std::chrono::milliseconds timeout);
    // May be called from any thread; read() returns at once, now or when next called.
    void cancel();

private:
    int wake_ = -1;
};
