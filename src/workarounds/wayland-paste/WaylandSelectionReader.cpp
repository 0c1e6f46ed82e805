#include "WaylandSelectionReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <list>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>
#include <wayland-client.h>

#include "DataControlProtocol.h"

namespace {

using Clock = std::chrono::steady_clock;

// The text types, best first; the first one offered is the only one asked for.
struct TextType
{
    const char* name;
    bool latin1;
};
constexpr TextType TextTypes[] = {
    {"text/plain;charset=utf-8", false},
    {"UTF8_STRING", false},
    {"text/plain", false},
    {"STRING", true},
};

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

int MillisecondsLeft(Clock::time_point deadline)
{
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return int(std::max<decltype(left)>(left, 0));
}

// Waits for fd to become readable; false when the time is up or `wake` is signalled first.
bool WaitReadable(int fd, int wake, Clock::time_point deadline)
{
    for (;;) {
        const int left = MillisecondsLeft(deadline);
        if (left == 0)
            return false;
        pollfd fds[] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
        if (poll(fds, 2, left) < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        if (fds[1].revents)
            return false;
        if (fds[0].revents)
            return true;
    }
}

// wl_proxy_add_listener for a listener kept for the whole program, as the generated code does it.
template <typename Listener> void Listen(wl_proxy* proxy, const Listener& listener, void* data)
{
    wl_proxy_add_listener(
        proxy, reinterpret_cast<void (**)(void)>(const_cast<Listener*>(&listener)), data);
}

struct Offer
{
    wl_proxy* proxy;
    std::vector<std::string> types;
};

// One connection to the compositor with the seat and the data-control device bound, and the
// offers the device has introduced.
class Connection
{
public:
    Connection(int wake) : wake_(wake), display_(wl_display_connect(nullptr))
    {
        if (!display_)
            return;
        registry_ = wl_display_get_registry(display_);
        wl_registry_add_listener(registry_, &RegistryListener, this);
    }

    ~Connection()
    {
        if (!display_)
            return;
        for (Offer& offer : offers_)
            wl_proxy_marshal_flags(offer.proxy, data_control::OfferDestroy, nullptr,
                                   wl_proxy_get_version(offer.proxy), WL_MARSHAL_FLAG_DESTROY);
        if (device_)
            wl_proxy_marshal_flags(device_, data_control::DeviceDestroy, nullptr,
                                   wl_proxy_get_version(device_), WL_MARSHAL_FLAG_DESTROY);
        if (manager_)
            wl_proxy_marshal_flags(manager_, data_control::ManagerDestroy, nullptr,
                                   wl_proxy_get_version(manager_), WL_MARSHAL_FLAG_DESTROY);
        if (seat_)
            wl_seat_destroy(seat_);
        wl_registry_destroy(registry_);
        wl_display_flush(display_);
        wl_display_disconnect(display_);
    }

    // Binds the globals; false if the compositor did not answer in time.
    bool start(Clock::time_point deadline) { return display_ && roundtrip(deadline); }

    std::uint32_t managerVersion() const { return manager_ && seat_ ? managerVersion_ : 0; }

    // The offers for the current selections, as the compositor reports them to a new device.
    bool takeDevice(Clock::time_point deadline)
    {
        device_ = wl_proxy_marshal_flags(manager_, data_control::ManagerGetDataDevice,
                                         &data_control::DeviceInterface, managerVersion_, 0,
                                         nullptr, seat_);
        Listen(device_, DeviceListener, this);
        return roundtrip(deadline);
    }

    const Offer* offer(WaylandSelectionReader::Selection selection) const
    {
        wl_proxy* wanted =
            selection == WaylandSelectionReader::Selection::Clipboard ? selection_ : primary_;
        for (const Offer& offer : offers_) {
            if (offer.proxy == wanted)
                return &offer;
        }
        return nullptr;
    }

    // Asks the owner to write the type into fd; the request leaves at once.
    bool receive(const Offer& offer, const char* type, int fd)
    {
        wl_proxy_marshal_flags(offer.proxy, data_control::OfferReceive, nullptr,
                               wl_proxy_get_version(offer.proxy), 0, type, fd);
        return wl_display_flush(display_) >= 0;
    }

private:
    bool roundtrip(Clock::time_point deadline)
    {
        bool done = false;
        wl_callback* callback = wl_display_sync(display_);
        wl_callback_add_listener(callback, &SyncListener, &done);
        const bool answered = dispatchUntil(done, deadline);
        wl_callback_destroy(callback);
        return answered;
    }

    bool dispatchUntil(const bool& done, Clock::time_point deadline)
    {
        while (!done) {
            while (wl_display_prepare_read(display_) != 0) {
                if (wl_display_dispatch_pending(display_) < 0)
                    return false;
            }
            if (done) {
                wl_display_cancel_read(display_);
                break;
            }
            wl_display_flush(display_);
            if (!WaitReadable(wl_display_get_fd(display_), wake_, deadline)) {
                wl_display_cancel_read(display_);
                return false;
            }
            if (wl_display_read_events(display_) < 0 || wl_display_dispatch_pending(display_) < 0)
                return false;
        }
        return true;
    }

    static void global(void* data, wl_registry* registry, std::uint32_t name, const char* interface,
                       std::uint32_t version)
    {
        auto* self = static_cast<Connection*>(data);
        if (!self->seat_ && std::strcmp(interface, wl_seat_interface.name) == 0) {
            self->seat_ =
                static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
        } else if (!self->manager_ &&
                   std::strcmp(interface, data_control::ManagerInterface.name) == 0) {
            self->managerVersion_ =
                std::min<std::uint32_t>(version, data_control::ManagerInterface.version);
            self->manager_ = static_cast<wl_proxy*>(wl_registry_bind(
                registry, name, &data_control::ManagerInterface, self->managerVersion_));
        }
    }
    static void globalRemove(void*, wl_registry*, std::uint32_t) {}

    static void synced(void* data, wl_callback*, std::uint32_t)
    {
        *static_cast<bool*>(data) = true;
    }

    static void dataOffer(void* data, wl_proxy*, wl_proxy* offer)
    {
        auto* self = static_cast<Connection*>(data);
        Offer& added = self->offers_.emplace_back(Offer{offer, {}});
        Listen(offer, OfferListener, &added);
    }
    static void selection(void* data, wl_proxy*, wl_proxy* offer)
    {
        static_cast<Connection*>(data)->selection_ = offer;
    }
    static void finished(void*, wl_proxy*) {}
    static void primarySelection(void* data, wl_proxy*, wl_proxy* offer)
    {
        static_cast<Connection*>(data)->primary_ = offer;
    }
    static void offered(void* data, wl_proxy*, const char* type)
    {
        static_cast<Offer*>(data)->types.emplace_back(type);
    }

    static constexpr wl_registry_listener RegistryListener = {global, globalRemove};
    static constexpr wl_callback_listener SyncListener = {synced};
    static constexpr data_control::DeviceListener DeviceListener = {dataOffer, selection, finished,
                                                                    primarySelection};
    static constexpr data_control::OfferListener OfferListener = {offered};

    int wake_;
    wl_display* display_;
    wl_registry* registry_ = nullptr;
    wl_seat* seat_ = nullptr;
    wl_proxy* manager_ = nullptr;
    std::uint32_t managerVersion_ = 0;
    wl_proxy* device_ = nullptr;
    // A list, so that each offer's listener keeps its address.
    std::list<Offer> offers_;
    wl_proxy* selection_ = nullptr;
    wl_proxy* primary_ = nullptr;
};

// Everything the owner writes until it closes its end.
std::optional<std::string> ReadToEnd(int fd, int wake, Clock::time_point deadline)
{
    std::string text;
    char buffer[4096];
    for (;;) {
        if (!WaitReadable(fd, wake, deadline))
            return std::nullopt;
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0)
            return text;
        if (got < 0 && errno != EINTR && errno != EAGAIN)
            return std::nullopt;
        if (got > 0)
            text.append(buffer, std::size_t(got));
    }
}

} // namespace

WaylandSelectionReader::Support WaylandSelectionReader::support()
{
    Connection connection(-1);
    if (!connection.start(Clock::now() + std::chrono::seconds(1)))
        return {};
    const std::uint32_t version = connection.managerVersion();
    return {version > 0, version >= data_control::PrimarySinceVersion};
}

WaylandSelectionReader::WaylandSelectionReader() : wake_(eventfd(0, EFD_CLOEXEC)) {}

WaylandSelectionReader::~WaylandSelectionReader()
{
    if (wake_ >= 0)
        close(wake_);
}

void WaylandSelectionReader::cancel()
{
    const std::uint64_t one = 1;
    if (wake_ >= 0) [[maybe_unused]]
        auto written = write(wake_, &one, sizeof one);
}

std::optional<std::string> WaylandSelectionReader::read(Selection selection,
                                                        std::chrono::milliseconds timeout)
{
    const Clock::time_point deadline = Clock::now() + timeout;
    if (wake_ < 0)
        return std::nullopt;
    Connection connection(wake_);
    if (!connection.start(deadline) || connection.managerVersion() == 0)
        return std::nullopt;
    if (selection == Selection::Primary &&
        connection.managerVersion() < data_control::PrimarySinceVersion)
        return std::nullopt;
    if (!connection.takeDevice(deadline))
        return std::nullopt;
    const Offer* offer = connection.offer(selection);
    if (!offer)
        return std::string();
    const auto offered = [offer](const TextType& type) {
        return std::find(offer->types.begin(), offer->types.end(), type.name) != offer->types.end();
    };
    const TextType* type = std::find_if(std::begin(TextTypes), std::end(TextTypes), offered);
    if (type == std::end(TextTypes))
        return std::string();
    int pipe[2];
    if (pipe2(pipe, O_CLOEXEC) < 0)
        return std::nullopt;
    const bool asked = connection.receive(*offer, type->name, pipe[1]);
    // The compositor holds its own copy of the write end now; the text ends when the owner
    // closes it.
    close(pipe[1]);
    std::optional<std::string> text = asked ? ReadToEnd(pipe[0], wake_, deadline) : std::nullopt;
    close(pipe[0]);
    if (text && type->latin1)
        text = Latin1ToUtf8(*text);
    return text;
}
