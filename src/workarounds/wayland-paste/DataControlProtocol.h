#pragma once

#include <cstdint>

struct wl_interface;
struct wl_proxy;

// The client side of the wlr-data-control-unstable-v1 protocol (version 2), which lets a client
// read the selection without keyboard focus: what wayland-scanner would make of the protocol's
// XML, written out for the few requests and events that reading needs.
//
// A manager (a global) gives out one device per seat; the device introduces an offer for each new
// selection (data_offer, then the offer's text types, then selection or primary_selection), and
// the offer's receive request asks its owner to write one type into a file descriptor.
namespace data_control {

extern const wl_interface ManagerInterface;
extern const wl_interface DeviceInterface;
extern const wl_interface SourceInterface;
extern const wl_interface OfferInterface;

// Request opcodes.
inline constexpr std::uint32_t ManagerGetDataDevice = 1;
inline constexpr std::uint32_t ManagerDestroy = 2;
inline constexpr std::uint32_t DeviceDestroy = 1;
inline constexpr std::uint32_t OfferReceive = 0;
inline constexpr std::uint32_t OfferDestroy = 1;

// The version from which the device reports the primary selection.
inline constexpr std::uint32_t PrimarySinceVersion = 2;

struct DeviceListener
{
    void (*dataOffer)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*selection)(void* data, wl_proxy* device, wl_proxy* offer);
    void (*finished)(void* data, wl_proxy* device);
    void (*primarySelection)(void* data, wl_proxy* device, wl_proxy* offer);
};

struct OfferListener
{
    void (*offer)(void* data, wl_proxy* offer, const char* mimeType);
};

} // namespace data_control
