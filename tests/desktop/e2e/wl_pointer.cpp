// A pointer for a headless Wayland compositor, for the rig: one virtual
// pointer (wlroots' virtual-pointer protocol), alive as long as this
// process, as the rig's keyboard is (wl_keyboard).
//
// Reads commands from standard input, one a line:
//   move X Y W H        to (X, Y) of a layout W x H pixels (the screen)
//   click N DELAY_MS    N clicks of the first button, DELAY_MS apart
// Prints "done" once the compositor has taken the line, "unknown LINE" for
// anything else. The protocol's two interfaces are written out here (they
// are not among the protocols Debian ships as XML); one thread.
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <sstream>
#include <string>

#include "wl_virtual.h"

namespace {

extern const wl_interface pointerInterface;

const wl_interface* createTypes[] = {&wl_seat_interface, &pointerInterface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr, nullptr};

const wl_message managerRequests[] = {{"create_virtual_pointer", "?on", createTypes}, {"destroy", "", noTypes}};
const wl_interface managerInterface = {"zwlr_virtual_pointer_manager_v1", 1, 2, managerRequests, 0, nullptr};

// In the protocol's order: the request numbers below are these places.
const wl_message pointerRequests[] = {
    {"motion", "uff", noTypes},     {"motion_absolute", "uuuuu", noTypes}, {"button", "uuu", noTypes},
    {"axis", "uuf", noTypes},       {"frame", "", noTypes},                {"axis_source", "u", noTypes},
    {"axis_stop", "uu", noTypes},   {"axis_discrete", "uufi", noTypes},    {"destroy", "", noTypes}};
const wl_interface pointerInterface = {"zwlr_virtual_pointer_v1", 1, 9, pointerRequests, 0, nullptr};
constexpr uint32_t kMotionAbsolute = 1, kButton = 2, kFrame = 4;
constexpr uint32_t kLeftButton = 0x110;   // BTN_LEFT

void button(wl_proxy* pointer, bool down) {
    wl_proxy_marshal_flags(pointer, kButton, nullptr, 1, 0, nowMs(), kLeftButton,
                           static_cast<uint32_t>(down ? WL_POINTER_BUTTON_STATE_PRESSED : WL_POINTER_BUTTON_STATE_RELEASED));
    wl_proxy_marshal_flags(pointer, kFrame, nullptr, 1, 0);
}

// 1 when it is done, 0 for a line it does not know, -1 when the display is gone.
int run(wl_display* display, wl_proxy* pointer, const std::string& line) {
    std::istringstream in(line);
    std::string command;
    in >> command;
    if (command == "move") {
        uint32_t x, y, w, h;
        if (!(in >> x >> y >> w >> h) || x >= w || y >= h) return 0;
        wl_proxy_marshal_flags(pointer, kMotionAbsolute, nullptr, 1, 0, nowMs(), x, y, w, h);
        wl_proxy_marshal_flags(pointer, kFrame, nullptr, 1, 0);
    } else if (command == "click") {
        int count, delayMs;
        if (!(in >> count >> delayMs) || count < 1 || delayMs < 0) return 0;
        for (int i = 0; i < count; ++i) {
            if (i > 0) usleep(static_cast<useconds_t>(delayMs) * 1000);
            button(pointer, true);
            button(pointer, false);
            // Each click reaches the compositor when it is made, not all at the end.
            if (wl_display_flush(display) < 0) return -1;
        }
    } else {
        return 0;
    }
    return wl_display_roundtrip(display) >= 0 ? 1 : -1;
}

}  // namespace

int main() {
    VirtualSeat v;
    if (!connectVirtualSeat(v, managerInterface, "wl_pointer")) return 1;
    wl_display* display = v.display;
    auto* pointer = wl_proxy_marshal_flags(v.manager, 0, &pointerInterface, 1, 0, v.seat, nullptr);
    wl_display_roundtrip(display);
    return serveLines([&](const std::string& text) { return run(display, pointer, text); });
}
