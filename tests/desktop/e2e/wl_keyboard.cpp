// A keyboard for a headless Wayland compositor, for the rig: one virtual
// keyboard (wlroots' virtual-keyboard protocol) with the default XKB keymap,
// alive as long as this process, so that the seat always has a keyboard with
// a keymap and clients never see one come and go between two keys.
//
// Reads key names from standard input, one a line, as xdotool writes them
// ("q", "space", "shift", "ctrl+F12"): presses the modifiers, then the key,
// and lets them go in reverse order. Prints "done" once the compositor has
// taken the line, "unknown NAME" for a name the keymap lacks.
//
// The protocol's two interfaces are written out here (they are not among
// the protocols Debian ships as XML); one thread.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>
#include <xkbcommon/xkbcommon.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <iostream>
#include <string>
#include <vector>

#include "wl_virtual.h"

namespace {

extern const wl_interface keyboardInterface;

const wl_interface* createTypes[] = {&wl_seat_interface, &keyboardInterface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message managerRequests[] = {{"create_virtual_keyboard", "on", createTypes}};
const wl_interface managerInterface = {"zwp_virtual_keyboard_manager_v1", 1, 1, managerRequests, 0, nullptr};

const wl_message keyboardRequests[] = {
    {"keymap", "uhu", noTypes}, {"key", "uuu", noTypes}, {"modifiers", "uuuu", noTypes}, {"destroy", "", noTypes}};
const wl_interface keyboardInterface = {"zwp_virtual_keyboard_v1", 1, 4, keyboardRequests, 0, nullptr};

struct Keyboard {
    wl_display* display;
    wl_proxy* proxy;
    xkb_keymap* keymap;
    xkb_state* state;
};

// The key code whose first level is the keysym of that name, or 0.
xkb_keycode_t codeOf(xkb_keymap* keymap, std::string name) {
    for (auto [alias, real] : {std::pair{"shift", "Shift_L"}, {"ctrl", "Control_L"}, {"alt", "Alt_L"},
                               {"super", "Super_L"}})
        if (name == alias) name = real;
    xkb_keysym_t wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_NO_FLAGS);
    if (wanted == XKB_KEY_NoSymbol) wanted = xkb_keysym_from_name(name.c_str(), XKB_KEYSYM_CASE_INSENSITIVE);
    if (wanted == XKB_KEY_NoSymbol) return 0;
    for (xkb_keycode_t k = xkb_keymap_min_keycode(keymap); k <= xkb_keymap_max_keycode(keymap); ++k) {
        const xkb_keysym_t* syms = nullptr;
        if (xkb_keymap_key_get_syms_by_level(keymap, k, 0, 0, &syms) > 0 && syms[0] == wanted) return k;
    }
    return 0;
}

void send(Keyboard& kb, xkb_keycode_t code, bool down) {
    xkb_state_update_key(kb.state, code, down ? XKB_KEY_DOWN : XKB_KEY_UP);
    // Evdev codes are XKB's less 8.
    wl_proxy_marshal_flags(kb.proxy, 1, nullptr, 1, 0, nowMs(), code - 8, down ? 1u : 0u);
    wl_proxy_marshal_flags(kb.proxy, 2, nullptr, 1, 0, xkb_state_serialize_mods(kb.state, XKB_STATE_MODS_DEPRESSED),
                           xkb_state_serialize_mods(kb.state, XKB_STATE_MODS_LATCHED),
                           xkb_state_serialize_mods(kb.state, XKB_STATE_MODS_LOCKED),
                           xkb_state_serialize_layout(kb.state, XKB_STATE_LAYOUT_EFFECTIVE));
}

// 1 when it is typed, 0 for a name the keymap lacks, -1 when the display is gone.
int type(Keyboard& kb, const std::string& line) {
    std::vector<xkb_keycode_t> codes;
    for (size_t start = 0; start <= line.size();) {
        size_t end = line.find('+', start);
        if (end == std::string::npos) end = line.size();
        xkb_keycode_t code = codeOf(kb.keymap, line.substr(start, end - start));
        if (!code) return 0;
        codes.push_back(code);
        start = end + 1;
    }
    for (xkb_keycode_t c : codes) send(kb, c, true);
    for (auto c = codes.rbegin(); c != codes.rend(); ++c) send(kb, *c, false);
    return wl_display_roundtrip(kb.display) >= 0 ? 1 : -1;
}

}  // namespace

int main() {
    VirtualSeat v;
    if (!connectVirtualSeat(v, managerInterface, "wl_keyboard")) return 1;
    wl_display* display = v.display;
    auto* proxy = wl_proxy_marshal_flags(v.manager, 0, &keyboardInterface, 1, 0, v.seat, nullptr);

    xkb_context* context = xkb_context_new(XKB_CONTEXT_NO_FLAGS);
    xkb_keymap* keymap = context ? xkb_keymap_new_from_names(context, nullptr, XKB_KEYMAP_COMPILE_NO_FLAGS) : nullptr;
    if (!keymap) {
        std::fprintf(stderr, "wl_keyboard: no XKB keymap\n");
        return 1;
    }
    char* text = xkb_keymap_get_as_string(keymap, XKB_KEYMAP_FORMAT_TEXT_V1);
    size_t size = std::strlen(text) + 1;
    int fd = memfd_create("keymap", MFD_CLOEXEC);
    if (fd < 0 || write(fd, text, size) != static_cast<ssize_t>(size)) {
        std::perror("wl_keyboard: keymap");
        return 1;
    }
    std::free(text);
    wl_proxy_marshal_flags(proxy, 0, nullptr, 1, 0, static_cast<uint32_t>(WL_KEYBOARD_KEYMAP_FORMAT_XKB_V1), fd,
                           static_cast<uint32_t>(size));
    wl_display_roundtrip(display);
    close(fd);

    Keyboard kb{display, proxy, keymap, xkb_state_new(keymap)};
    return serveLines([&](const std::string& text) { return type(kb, text); });
}
