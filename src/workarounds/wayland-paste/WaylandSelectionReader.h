#pragma once

#include <chrono>
#include <optional>
#include <string>

// Reads the clipboard or the primary selection of the Wayland session as UTF-8 text, through a
// connection of its own and the compositor's data-control protocol, which hands the selection to a
// client that has no keyboard focus; so an owner that answers slowly or never holds up only the
// thread that asks. Reads one text type, the best one offered.
class WaylandSelectionReader
{
public:
    enum class Selection
    {
        Clipboard,
        Primary
    };

    // Which selections the compositor lets a client read this way (sway and other wlroots
    // compositors, KWin; not mutter). Asks the compositor, which answers at once whoever owns
    // the selection.
    struct Support
    {
        bool clipboard = false;
        bool primary = false;
    };
    static Support support();

    WaylandSelectionReader();
    ~WaylandSelectionReader();
    WaylandSelectionReader(const WaylandSelectionReader&) = delete;
    WaylandSelectionReader& operator=(const WaylandSelectionReader&) = delete;

    // Blocks until the text is in, the time is up or cancel() is called; empty when nobody holds
    // the selection or it holds no text.
    std::optional<std::string> read(Selection selection, std::chrono::milliseconds timeout);
    // May be called from any thread; read() returns at once, now or when next called.
    void cancel();

private:
    int wake_ = -1;
};
