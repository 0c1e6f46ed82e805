#pragma once

#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct wl_display;

// A Wayland server with just a seat and the data-control manager, run on a thread of its own, for
// reading the selection without a real compositor. Each selection is offered to every new device
// with the types given; the owner writes its text for whatever type is asked, or, stalled, never
// writes and never closes the pipe.
class FakeDataControlCompositor
{
public:
    struct Selection
    {
        std::vector<std::string> types;
        std::string text;
        bool stalled = false;
    };

    // managerVersion 0 offers no data-control manager at all.
    FakeDataControlCompositor(int managerVersion, std::optional<Selection> clipboard,
                              std::optional<Selection> primary = std::nullopt);
    ~FakeDataControlCompositor();
    FakeDataControlCompositor(const FakeDataControlCompositor&) = delete;
    FakeDataControlCompositor& operator=(const FakeDataControlCompositor&) = delete;

    // The socket's name in XDG_RUNTIME_DIR, for WAYLAND_DISPLAY.
    const std::string& socket() const { return socket_; }
    // The types owners were asked for, in order.
    std::vector<std::string> asked() const;

    // For the request handlers.
    struct Held
    {
        FakeDataControlCompositor* compositor;
        const Selection* selection;
    };
    void receive(const Held& held, const char* type, int fd);
    const std::optional<Selection>& clipboard() const { return clipboard_; }
    const std::optional<Selection>& primary() const { return primary_; }

private:
    wl_display* display_;
    std::string socket_;
    std::optional<Selection> clipboard_;
    std::optional<Selection> primary_;
    std::vector<Held> held_;
    mutable std::mutex mutex_;
    std::vector<std::string> asked_;
    std::vector<int> stalledPipes_;
    std::thread thread_;
};
