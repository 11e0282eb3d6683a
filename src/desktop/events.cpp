// Events and keys, on the main thread (which made the window, as SDL
// wants): what the window's events mean to the machine.
//
// Ctrl+F12 doubles the machine's speed and Ctrl+F11 halves it, as DOS
// emulators do; the title follows. Alt+Enter toggles full screen, as they
// do too. Ctrl+1 ... Ctrl+4 start the program afresh in another mode and
// Ctrl+0 with the fill toggled (machine.cpp); Ctrl+F5 saves the picture.
// None of them is a key for the program.
//
// Any other key pressed in the window, but a lone modifier (a PC's keyboard buffer
// got nothing from Shift or Alt alone, say the Alt of Alt+Tab), and the
// window's close button leave a key waiting (keyWaiting, read by kbhit on
// the machine thread). Nothing takes it away: the key is the machine's
// until the display is given back. A double click toggles full screen;
// clicks are never keys.
#include <SDL.h>

#include <cstdlib>

#include "desktop/internal.h"
#include "machine/speed.h"

namespace tonscape {

namespace {

bool isModifier(SDL_Keycode key) {
    switch (key) {
    case SDLK_LSHIFT: case SDLK_RSHIFT: case SDLK_LCTRL: case SDLK_RCTRL:
    case SDLK_LALT: case SDLK_RALT: case SDLK_LGUI: case SDLK_RGUI:
    case SDLK_MODE: case SDLK_CAPSLOCK: case SDLK_NUMLOCKCLEAR: case SDLK_SCROLLLOCK:
        return true;
    default:
        return false;
    }
}

// A double click is two presses of the left button within the system's
// double-click interval and a few pixels of each other. A burst of quick
// clicks is one gesture: it toggles at most once, however long it goes on,
// so that it cannot leave the window in a state the user did not ask for.
// Once it has toggled, the window moves and grows under a pointer that
// stays put, so its presses are no longer compared by place, only by time.
struct Clicks {
    bool any = false;         // a press has been seen
    uint32_t lastMs = 0;
    int lastX = 0, lastY = 0;
    bool toggled = false;     // the current burst has toggled already
};
Clicks clicks;
uint32_t doubleClickMs = 500;
int doubleClickRadius = 32;

void leftPress(const SDL_MouseButtonEvent& b) {
    bool close = clicks.any && b.timestamp - clicks.lastMs <= doubleClickMs &&
                 (clicks.toggled || (std::abs(b.x - clicks.lastX) <= doubleClickRadius &&
                                     std::abs(b.y - clicks.lastY) <= doubleClickRadius));
    if (!close) {
        clicks.toggled = false;   // a new gesture begins
    } else if (!clicks.toggled) {
        videoToggleFullScreen();
        clicks.toggled = true;
    }
    clicks.any = true;
    clicks.lastMs = b.timestamp;
    clicks.lastX = b.x;
    clicks.lastY = b.y;
}

// True for the two speed keys, after acting on them.
bool speedKey(const SDL_Keysym& key) {
    if (!(key.mod & KMOD_CTRL) || (key.sym != SDLK_F12 && key.sym != SDLK_F11)) return false;
    int32_t speed = machineSpeed.load(std::memory_order_relaxed);
    speed = key.sym == SDLK_F12 ? speedFaster(speed) : speedSlower(speed);
    machineSpeed.store(speed, std::memory_order_relaxed);
    videoShowSpeed();
    return true;
}

// The window's own keys (besides the speed's): true after acting on one.
bool windowKey(const SDL_Keysym& key) {
    const bool ctrl = key.mod & KMOD_CTRL, alt = key.mod & KMOD_ALT, shift = key.mod & KMOD_SHIFT;
    if (alt && !ctrl && (key.sym == SDLK_RETURN || key.sym == SDLK_KP_ENTER)) {
        videoToggleFullScreen();
        return true;
    }
    if (!ctrl || alt) return false;
    switch (key.sym) {
    case SDLK_1: askForMode('r'); return true;
    case SDLK_2: askForMode('e'); return true;
    case SDLK_3: askForMode('g'); return true;
    case SDLK_4: askForMode('j'); return true;
    case SDLK_0: askForMode('0'); return true;
    case SDLK_F5:
        if (shift)
            recordToggle();
        else
            videoScreenshot();
        return true;
    default: return false;
    }
}

int hintValue(const char* name, int fallback) {
    const char* hint = SDL_GetHint(name);
    int value = hint ? std::atoi(hint) : 0;
    return value > 0 ? value : fallback;
}

}  // namespace

void eventsBegin() {
    SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
    SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
    SDL_EventState(SDL_KEYUP, SDL_IGNORE);
    SDL_StopTextInput();
    doubleClickMs = static_cast<uint32_t>(hintValue(SDL_HINT_MOUSE_DOUBLE_CLICK_TIME, 500));
    doubleClickRadius = hintValue(SDL_HINT_MOUSE_DOUBLE_CLICK_RADIUS, 32);
    clicks = {};
}

void eventsHandle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        askForMode(0);
        keyWaiting.store(true, std::memory_order_relaxed);
        break;
    case SDL_KEYDOWN:
        // A held Alt+Enter or Ctrl+2 acts once; a held key that ends the
        // run has done so at its first press.
        if (e.key.repeat && (e.key.keysym.mod & (KMOD_CTRL | KMOD_ALT)) && e.key.keysym.sym != SDLK_F11 &&
            e.key.keysym.sym != SDLK_F12)
            break;
        if (!isModifier(e.key.keysym.sym) && !speedKey(e.key.keysym) && !windowKey(e.key.keysym)) {
            askForMode(0);   // a key ends the run, whatever mode was asked for
            keyWaiting.store(true, std::memory_order_relaxed);
        }
        break;
    case SDL_MOUSEMOTION:
        videoPointerMoved(e.motion.x, e.motion.y);
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && e.button.which != SDL_TOUCH_MOUSEID) leftPress(e.button);
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE:
            askForMode(0);
            keyWaiting.store(true, std::memory_order_relaxed);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
        case SDL_WINDOWEVENT_EXPOSED: videoGeometryChanged(); break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: videoDisplayChanged(); break;
        case SDL_WINDOWEVENT_MOVED: videoPointerAnchor(); break;
        default: break;
        }
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (e.adevice.iscapture) audioDeviceRemoved(e.adevice.which);
        break;
    case SDL_RENDER_TARGETS_RESET:
    case SDL_RENDER_DEVICE_RESET:
        videoGeometryChanged();
        break;
    default:
        break;
    }
}

}  // namespace tonscape
