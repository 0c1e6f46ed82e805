#include "DataControlProtocol.h"

#include <wayland-client.h>

namespace data_control {

namespace {

// One entry per argument of a message: the interface of an object argument, or none.
const wl_interface* NoObjects[] = {nullptr, nullptr};
const wl_interface* NewSource[] = {&SourceInterface};
const wl_interface* NewDeviceForSeat[] = {&DeviceInterface, &wl_seat_interface};
const wl_interface* Source[] = {&SourceInterface};
const wl_interface* NewOffer[] = {&OfferInterface};
const wl_interface* Offer[] = {&OfferInterface};

const wl_message ManagerRequests[] = {
    {"create_data_source", "n", NewSource},
    {"get_data_device", "no", NewDeviceForSeat},
    {"destroy", "", NoObjects},
};

const wl_message DeviceRequests[] = {
    {"set_selection", "?o", Source},
    {"destroy", "", NoObjects},
    {"set_primary_selection", "2?o", Source},
};
const wl_message DeviceEvents[] = {
    {"data_offer", "n", NewOffer},
    {"selection", "?o", Offer},
    {"finished", "", NoObjects},
    {"primary_selection", "2?o", Offer},
};

const wl_message SourceRequests[] = {
    {"offer", "s", NoObjects},
    {"destroy", "", NoObjects},
};
const wl_message SourceEvents[] = {
    {"send", "sh", NoObjects},
    {"cancelled", "", NoObjects},
};

const wl_message OfferRequests[] = {
    {"receive", "sh", NoObjects},
    {"destroy", "", NoObjects},
};
const wl_message OfferEvents[] = {
    {"offer", "s", NoObjects},
};

} // namespace

const wl_interface ManagerInterface = {
    "zwlr_data_control_manager_v1", 2, 3, ManagerRequests, 0, nullptr};
const wl_interface DeviceInterface = {
    "zwlr_data_control_device_v1", 2, 3, DeviceRequests, 4, DeviceEvents};
const wl_interface SourceInterface = {
    "zwlr_data_control_source_v1", 1, 2, SourceRequests, 2, SourceEvents};
const wl_interface OfferInterface = {
    "zwlr_data_control_offer_v1", 1, 2, OfferRequests, 1, OfferEvents};

} // namespace data_control
