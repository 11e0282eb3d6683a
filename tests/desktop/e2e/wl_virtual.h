// What the rig's virtual devices for a Wayland compositor share (wl_keyboard,
// wl_pointer): the connection, the seat and the protocol's manager bound
// from the registry, and the clock their events carry.
#pragma once
#include <wayland-client.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>

struct VirtualSeat {
    const wl_interface* managerInterface = nullptr;
    wl_display* display = nullptr;
    wl_seat* seat = nullptr;
    wl_proxy* manager = nullptr;
};

inline void virtualGlobal(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* v = static_cast<VirtualSeat*>(data);
    if (std::strcmp(interface, "wl_seat") == 0 && !v->seat)
        v->seat = static_cast<wl_seat*>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    if (std::strcmp(interface, v->managerInterface->name) == 0 && !v->manager)
        v->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, v->managerInterface, 1));
}

inline void virtualGlobalRemove(void*, wl_registry*, uint32_t) {}

// Connects and binds the seat and the manager; says why not (as `tool`)
// and returns false when it cannot.
inline bool connectVirtualSeat(VirtualSeat& v, const wl_interface& manager, const char* tool) {
    static const wl_registry_listener listener = {virtualGlobal, virtualGlobalRemove};
    v.managerInterface = &manager;
    v.display = wl_display_connect(nullptr);
    if (!v.display) {
        std::fprintf(stderr, "%s: no Wayland display\n", tool);
        return false;
    }
    wl_registry* registry = wl_display_get_registry(v.display);
    wl_registry_add_listener(registry, &listener, &v);
    wl_display_roundtrip(v.display);
    if (!v.seat || !v.manager) {
        std::fprintf(stderr, "%s: the compositor offers no %s\n", tool, v.seat ? manager.name : "seat");
        return false;
    }
    return true;
}

inline uint32_t nowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint32_t>(t.tv_sec * 1000 + t.tv_nsec / 1000000);
}

// Says "ready", then does each line of standard input with `line` (1 done,
// 0 unknown, -1 the display gone) and says "done" or "unknown LINE"; the
// process's status.
template <typename Do>
int serveLines(Do line) {
    std::cout << "ready" << std::endl;
    for (std::string text; std::getline(std::cin, text);) {
        if (text.empty()) continue;
        int done = line(text);
        if (done < 0) return 1;
        std::cout << (done ? "done" : "unknown " + text) << std::endl;
    }
    return 0;
}
