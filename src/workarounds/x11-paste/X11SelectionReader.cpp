#include "X11SelectionReader.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <xcb/xcb.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Free
{
    void operator()(void* pointer) const { std::free(pointer); }
};
template <typename T> using Reply = std::unique_ptr<T, Free>;

xcb_atom_t Atom(xcb_connection_t* connection, const char* name)
{
    Reply<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 0, std::strlen(name), name), nullptr));
    return reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
}

std::string Latin1ToUtf8(const std::string& latin1)
{
    std::string utf8;
    for (unsigned char c : latin1) {
        if (c < 0x80) {
            utf8 += char(c);
        } else {
            utf8 += char(0xc0 | (c >> 6));
            utf8 += char(0x80 | (c & 0x3f));
        }
    }
    return utf8;
}

// One connection with a window of its own to receive the text on.
class Requestor
{
public:
    Requestor(int wake) : wake_(wake), connection_(xcb_connect(nullptr, nullptr))
    {
        if (xcb_connection_has_error(connection_))
            return;
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection_)).data;
        window_ = xcb_generate_id(connection_);
        const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, window_, screen->root, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, screen->root_visual, XCB_CW_EVENT_MASK,
                          &events);
        property_ = Atom(connection_, "PORUMIN_SELECTION");
    }
    ~Requestor() { xcb_disconnect(connection_); }

    bool ok() const { return !xcb_connection_has_error(connection_) && property_; }
    xcb_connection_t* connection() const { return connection_; }

    // The owner's text in the target, or empty with `refused` set; nothing if no answer came.
    std::optional<std::string> convert(xcb_atom_t selection, xcb_atom_t target, std::uint32_t time,
                                       Clock::time_point deadline, bool& refused)
    {
        refused = false;
        xcb_convert_selection(connection_, window_, selection, target, property_,
                              time ? time : XCB_CURRENT_TIME);
        xcb_flush(connection_);
        auto notify = wait(deadline, [this](const xcb_generic_event_t* event) {
            return (event->response_type & 0x7f) == XCB_SELECTION_NOTIFY &&
                   reinterpret_cast<const xcb_selection_notify_event_t*>(event)->requestor ==
                       window_;
        });
        if (!notify)
            return std::nullopt;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(notify.get())->property ==
            XCB_ATOM_NONE) {
            refused = true;
            return std::string();
        }
        std::string text;
        xcb_atom_t type = XCB_ATOM_NONE;
        if (!take(text, type))
            return std::nullopt;
        if (type == Atom(connection_, "INCR") && !takeInPieces(text, deadline))
            return std::nullopt;
        return text;
    }

private:
    template <typename Match>
    Reply<xcb_generic_event_t> wait(Clock::time_point deadline, Match match)
    {
        for (;;) {
            while (xcb_generic_event_t* event = xcb_poll_for_event(connection_)) {
                Reply<xcb_generic_event_t> owned(event);
                if (match(event))
                    return owned;
            }
            if (xcb_connection_has_error(connection_))
                return nullptr;
            const auto left =
                std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
            if (left <= 0)
                return nullptr;
            pollfd fds[] = {{xcb_get_file_descriptor(connection_), POLLIN, 0}, {wake_, POLLIN, 0}};
            if (poll(fds, 2, int(left)) < 0 && errno != EINTR)
                return nullptr;
            if (fds[1].revents)
                return nullptr;
        }
    }

    // Reads the property and deletes it, which also asks an INCR owner for the next piece.
    bool take(std::string& text, xcb_atom_t& type)
    {
        Reply<xcb_get_property_reply_t> reply(
            xcb_get_property_reply(connection_,
                                   xcb_get_property(connection_, 1, window_, property_,
                                                    XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                                   nullptr));
        if (!reply)
            return false;
        type = reply->type;
        const auto* data = static_cast<const char*>(xcb_get_property_value(reply.get()));
        text.assign(data, data + xcb_get_property_value_length(reply.get()));
        return true;
    }

    bool takeInPieces(std::string& text, Clock::time_point deadline)
    {
        text.clear();
        for (;;) {
            auto changed = wait(deadline, [this](const xcb_generic_event_t* event) {
                const auto* notify = reinterpret_cast<const xcb_property_notify_event_t*>(event);
                return (event->response_type & 0x7f) == XCB_PROPERTY_NOTIFY &&
                       notify->window == window_ && notify->atom == property_ &&
                       notify->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!changed)
                return false;
            std::string piece;
            xcb_atom_t type = XCB_ATOM_NONE;
            if (!take(piece, type))
                return false;
            if (piece.empty())
                return true;
            text += piece;
        }
    }

    int wake_;
    xcb_connection_t* connection_;
    xcb_window_t window_ = 0;
    xcb_atom_t property_ = XCB_ATOM_NONE;
};

} // namespace

X11SelectionReader::X11SelectionReader() : wake_(eventfd(0, EFD_CLOEXEC)) {}

X11SelectionReader::~X11SelectionReader()
{
    if (wake_ >= 0)
        close(wake_);
}

void X11SelectionReader::cancel()
{
    const std::uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]]
        auto written = write(wake_, &one, sizeof one);
}

std::optional<std::string> X11SelectionReader::read(Selection selection, std::uint32_t time,
                                                    std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    Requestor requestor(wake_);
    if (wake_ < 0 || !requestor.ok())
        return std::nullopt;
    xcb_connection_t* connection = requestor.connection();
    const xcb_atom_t atom = selection == Selection::Clipboard ? Atom(connection, "CLIPBOARD")
                                                              : xcb_atom_t(XCB_ATOM_PRIMARY);
    const xcb_atom_t utf8 = Atom(connection, "UTF8_STRING");
    for (const xcb_atom_t target : {utf8, xcb_atom_t(XCB_ATOM_STRING)}) {
        bool refused = false;
        std::optional<std::string> text = requestor.convert(atom, target, time, deadline, refused);
        if (!text)
            return std::nullopt;
        if (!refused)
            return target == utf8 ? *text : Latin1ToUtf8(*text);
    }
    return std::nullopt;
}
