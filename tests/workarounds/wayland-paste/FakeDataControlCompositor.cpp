#include "FakeDataControlCompositor.h"

#include <cstdint>

#include <unistd.h>
#include <wayland-server.h>

#include "DataControlProtocol.h"

namespace {

using Held = FakeDataControlCompositor::Held;

void DestroyResource(wl_client*, wl_resource* resource)
{
    wl_resource_destroy(resource);
}

struct OfferRequests
{
    void (*receive)(wl_client*, wl_resource*, const char*, std::int32_t);
    void (*destroy)(wl_client*, wl_resource*);
};
const OfferRequests OfferImplementation = {
    [](wl_client*, wl_resource* offer, const char* type, std::int32_t fd) {
        const auto* held = static_cast<const Held*>(wl_resource_get_user_data(offer));
        held->compositor->receive(*held, type, fd);
    },
    DestroyResource,
};

struct DeviceRequests
{
    void (*setSelection)(wl_client*, wl_resource*, wl_resource*);
    void (*destroy)(wl_client*, wl_resource*);
    void (*setPrimarySelection)(wl_client*, wl_resource*, wl_resource*);
};
const DeviceRequests DeviceImplementation = {
    [](wl_client*, wl_resource*, wl_resource*) {},
    DestroyResource,
    [](wl_client*, wl_resource*, wl_resource*) {},
};

// As a compositor does for a new device: each selection's offer and types, then the selection.
void Offer(wl_client* client, wl_resource* device, const Held* held, std::uint32_t selectionEvent)
{
    wl_resource* offer = nullptr;
    if (held) {
        offer = wl_resource_create(client, &data_control::OfferInterface, 1, 0);
        wl_resource_set_implementation(offer, &OfferImplementation, const_cast<Held*>(held),
                                       nullptr);
        wl_resource_post_event(device, 0, offer);
        for (const std::string& type : held->selection->types)
            wl_resource_post_event(offer, 0, type.c_str());
    }
    wl_resource_post_event(device, selectionEvent, offer);
}

struct ManagerRequests
{
    void (*createDataSource)(wl_client*, wl_resource*, std::uint32_t);
    void (*getDataDevice)(wl_client*, wl_resource*, std::uint32_t, wl_resource*);
    void (*destroy)(wl_client*, wl_resource*);
};
const ManagerRequests ManagerImplementation = {
    [](wl_client*, wl_resource*, std::uint32_t) {},
    [](wl_client* client, wl_resource* manager, std::uint32_t id, wl_resource*) {
        const int version = wl_resource_get_version(manager);
        wl_resource* device =
            wl_resource_create(client, &data_control::DeviceInterface, version, id);
        wl_resource_set_implementation(device, &DeviceImplementation, nullptr, nullptr);
        const auto* held =
            static_cast<const std::vector<Held>*>(wl_resource_get_user_data(manager));
        Offer(client, device, (*held)[0].selection ? &(*held)[0] : nullptr, 1);
        if (version >= int(data_control::PrimarySinceVersion))
            Offer(client, device, (*held)[1].selection ? &(*held)[1] : nullptr, 3);
    },
    DestroyResource,
};

void BindManager(wl_client* client, void* data, std::uint32_t version, std::uint32_t id)
{
    wl_resource* manager =
        wl_resource_create(client, &data_control::ManagerInterface, int(version), id);
    wl_resource_set_implementation(manager, &ManagerImplementation, data, nullptr);
}

// The reader only names the seat; it asks nothing of it.
void BindSeat(wl_client* client, void*, std::uint32_t version, std::uint32_t id)
{
    wl_resource_create(client, &wl_seat_interface, int(version), id);
}

} // namespace

FakeDataControlCompositor::FakeDataControlCompositor(int managerVersion,
                                                     std::optional<Selection> clipboard,
                                                     std::optional<Selection> primary)
    : display_(wl_display_create()), clipboard_(std::move(clipboard)), primary_(std::move(primary))
{
    held_ = {{this, clipboard_ ? &*clipboard_ : nullptr}, {this, primary_ ? &*primary_ : nullptr}};
    if (const char* name = wl_display_add_socket_auto(display_))
        socket_ = name;
    wl_global_create(display_, &wl_seat_interface, 1, nullptr, BindSeat);
    if (managerVersion > 0)
        wl_global_create(display_, &data_control::ManagerInterface, managerVersion, &held_,
                         BindManager);
    thread_ = std::thread([this] { wl_display_run(display_); });
}

FakeDataControlCompositor::~FakeDataControlCompositor()
{
    wl_display_terminate(display_);
    thread_.join();
    wl_display_destroy_clients(display_);
    wl_display_destroy(display_);
    for (int fd : stalledPipes_)
        close(fd);
}

std::vector<std::string> FakeDataControlCompositor::asked() const
{
    std::lock_guard lock(mutex_);
    return asked_;
}

void FakeDataControlCompositor::receive(const Held& held, const char* type, int fd)
{
    std::lock_guard lock(mutex_);
    asked_.emplace_back(type);
    if (held.selection->stalled) {
        stalledPipes_.push_back(fd);
        return;
    }
    const std::string& text = held.selection->text;
    for (std::size_t written = 0; written < text.size();) {
        const ssize_t n = write(fd, text.data() + written, text.size() - written);
        if (n <= 0)
            break;
        written += std::size_t(n);
    }
    close(fd);
}
