// The display: a window showing the 320 x 200 screen through its palette,
// and the key test.
//
// The program draws unpaced and never presents a frame; the window is
// brought up to date from inside kbhit, which the program calls before every
// figure: once a refresh interval of the display has passed (one clock read
// a call otherwise), the screen's indices are expanded to colour in a
// streaming texture and presented, and the window's events are taken then,
// and only then (pumping X11 costs microseconds). No vsync wait, no thread.
//
// Picture: 4:3 with black bars, crisp at any size: nearest-neighbour to a
// whole multiple of 320 x 200 first, then linear to the final size (see
// i_geometry.h). A double click toggles full screen; mouse clicks are not
// keys.
#include <SDL.h>
#include <langinfo.h>

#include <algorithm>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/i_geometry.h"
#include "platform/i_internal.h"
#include "platform/i_speed.h"
#include "platform/platform.h"

namespace tonscape {

namespace {

struct Video {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Texture* frame = nullptr;      // 320 x 200 streaming, nearest
    SDL_Texture* prescaled = nullptr;  // whole multiple, linear; may be null
    PixelSize prescaledSize;
    PixelRect picture;
    bool geometryStale = true;
    bool ending = false;               // window closed or a key pressed in it
    bool presenting = true;
    int64_t refreshNs = 16'666'667;
    int64_t nextTickNs = 0;
    int64_t nextFrameNs = 0;
    int64_t frameCostNs = 0;           // smoothed cost of one frame
};

// Events and the terminal are looked at this often at the least, however
// far apart slow frames are spaced, so that keys are seen promptly and the
// two clicks of a double click are read within SDL's click interval.
constexpr int64_t kInputIntervalNs = 20'000'000;

Video v;

void dropTextures() {
    if (v.prescaled) SDL_DestroyTexture(v.prescaled);
    if (v.frame) SDL_DestroyTexture(v.frame);
    v.prescaled = v.frame = nullptr;
    v.prescaledSize = {};
    v.geometryStale = true;
}

void closeWindow() {
    dropTextures();
    if (v.renderer) SDL_DestroyRenderer(v.renderer);
    if (v.window) SDL_DestroyWindow(v.window);
    v.renderer = nullptr;
    v.window = nullptr;
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

void readRefreshRate() {
    SDL_DisplayMode mode{};
    int rate = 0;
    if (v.window && SDL_GetWindowDisplayMode(v.window, &mode) == 0) rate = mode.refresh_rate;
    if (rate <= 0 && v.window && SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(v.window), &mode) == 0)
        rate = mode.refresh_rate;
    if (rate <= 0) rate = 60;
    rate = std::clamp(rate, 30, 240);
    v.refreshNs = 1'000'000'000 / rate;
}

// Brings the picture's place and the prescale texture up to the window's
// size in real pixels.
bool updateGeometry() {
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(v.renderer, &outW, &outH) != 0) return false;
    v.picture = pictureRect(outW, outH);
    v.geometryStale = false;
    if (!v.frame) {
        v.frame = SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    kScreenW, kScreenH);
        if (!v.frame) return false;
        SDL_SetTextureScaleMode(v.frame, SDL_ScaleModeNearest);
    }
    PixelSize want = prescaleSize(v.picture);
    // An exact multiple needs no second pass: nearest-neighbour straight to
    // the window.
    if (want.w == v.picture.w && want.h == v.picture.h) want = {};
    if (want.w != v.prescaledSize.w || want.h != v.prescaledSize.h) {
        if (v.prescaled) SDL_DestroyTexture(v.prescaled);
        v.prescaled = nullptr;
        v.prescaledSize = {};
        if (want.w > 0 && SDL_RenderTargetSupported(v.renderer)) {
            v.prescaled = SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_TARGET,
                                            want.w, want.h);
            if (v.prescaled) {
                SDL_SetTextureScaleMode(v.prescaled, SDL_ScaleModeLinear);
                v.prescaledSize = want;
            }
        }
    }
    return true;
}

void expandScreen() {
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(v.frame, nullptr, &pixels, &pitch) != 0) return;
    uint32_t colour[256];
    surfacePalette32(screen, colour);
    for (uint32_t& c : colour) c |= 0xFF000000u;
    const uint8_t* src = screen.pixels.data();
    if (screen.width == kScreenW && screen.height == kScreenH) {
        for (int y = 0; y < kScreenH; ++y) {
            auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
            for (int x = 0; x < kScreenW; ++x) row[x] = colour[src[x]];
            src += kScreenW;
        }
    }
    SDL_UnlockTexture(v.frame);
}

void toggleFullScreen() {
    bool full = (SDL_GetWindowFlags(v.window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(v.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    v.geometryStale = true;
}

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

// Ctrl+F12 doubles the machine's speed and Ctrl+F11 halves it, and the
// title follows; they are not keys for the program. True for those two.
bool speedKey(const SDL_Keysym& key) {
    if (!(key.mod & KMOD_CTRL) || (key.sym != SDLK_F12 && key.sym != SDLK_F11)) return false;
    int32_t speed = machineSpeed.load(std::memory_order_relaxed);
    speed = key.sym == SDLK_F12 ? speedFaster(speed) : speedSlower(speed);
    machineSpeed.store(speed, std::memory_order_relaxed);
    SDL_SetWindowTitle(v.window, speedTitle(speed).c_str());
    return true;
}

void handle(const SDL_Event& e) {
    switch (e.type) {
    case SDL_QUIT:
        v.ending = true;
        break;
    case SDL_KEYDOWN:
        // Any key but a lone modifier, as a PC's keyboard buffer saw it: a
        // modifier alone (say, Alt of Alt+Tab) puts nothing there. The key
        // is remembered as waiting; nothing takes it away.
        if (!isModifier(e.key.keysym.sym) && !speedKey(e.key.keysym)) v.ending = true;
        break;
    case SDL_MOUSEBUTTONDOWN:
        if (e.button.button == SDL_BUTTON_LEFT && e.button.clicks == 2) toggleFullScreen();
        break;
    case SDL_WINDOWEVENT:
        switch (e.window.event) {
        case SDL_WINDOWEVENT_CLOSE: v.ending = true; break;
        case SDL_WINDOWEVENT_SIZE_CHANGED: v.geometryStale = true; break;
        case SDL_WINDOWEVENT_DISPLAY_CHANGED: readRefreshRate(); break;
        default: break;
        }
        break;
    case SDL_AUDIODEVICEREMOVED:
        if (e.adevice.iscapture && e.adevice.which == audioDeviceId()) audioDeviceRemoved();
        break;
    case SDL_RENDER_TARGETS_RESET:
        v.geometryStale = true;
        break;
    case SDL_RENDER_DEVICE_RESET:
        dropTextures();
        break;
    default:
        break;
    }
}

void pumpEvents() {
    SDL_PumpEvents();
    SDL_Event events[32];
    int n;
    while ((n = SDL_PeepEvents(events, 32, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT)) > 0)
        for (int i = 0; i < n; ++i) handle(events[i]);
}

// Everything kbhit does once a refresh interval: a frame, the events, the
// terminal. Between slow frames, only the events and the terminal.
void tick(int64_t t) {
    if (v.window) {
        if (t >= v.nextFrameNs) {
            if (v.presenting) presentNow();
            pumpEvents();
            // Presentation takes at most about 5 % of the drawing thread's
            // time even where a frame is slow (a software renderer on a
            // large window): frames are spaced at least twenty times their
            // cost apart. The estimate rises at once with a slow frame and
            // decays slowly.
            int64_t cost = nowNs() - t;
            v.frameCostNs = std::max(cost, (v.frameCostNs * 7 + cost) / 8);
            v.nextFrameNs = t + std::max(v.refreshNs, 20 * v.frameCostNs);
        } else {
            pumpEvents();
        }
    }
    if (terminalKeyWaiting()) v.ending = true;
    int64_t next = t + kInputIntervalNs;
    if (v.window) next = std::min(next, v.nextFrameNs);
    v.nextTickNs = next;
}

// The video drivers that show something to a person: SDL would otherwise
// fall back to its offscreen driver and draw for nobody.
std::string displayDrivers() {
    std::string list;
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

// An OpenGL renderer whose driver draws on the CPU (Mesa's llvmpipe and
// kin: virtual machines, remote and virtual X servers) costs the drawing
// loop more than SDL's own software renderer, its worker threads taking
// cores from the painters. Unless the user chose a renderer, such a
// renderer is swapped for the software one.
bool rasterisesOnCpu(SDL_Renderer* renderer) {
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (SDL_strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    if (!getString) return false;
    const unsigned char* name = getString(0x1F01);  // GL_RENDERER
    if (!name) return false;
    std::string driver(reinterpret_cast<const char*>(name));
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (driver.find(cpu) != std::string::npos) return true;
    return false;
}

int16_t cannotOpen(const std::string& why) {
    std::fprintf(stderr, "Tonscape: cannot open a display: %s\n", why.c_str());
    std::fflush(stderr);
    closeWindow();
    return 0;
}

// SDL gives X11 the window's title (UTF-8, an em dash in it) only when the
// character type is a UTF-8 one: the user's, else C.UTF-8. Call it before
// other threads start.
void utf8CharacterType() {
    std::setlocale(LC_CTYPE, "");
    if (SDL_strcasecmp(nl_langinfo(CODESET), "UTF-8") != 0) std::setlocale(LC_CTYPE, "C.UTF-8");
}

int16_t openWindow() {
    utf8CharacterType();
    quietLibraries();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, displayDrivers().c_str());
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
    int failed;
    {
        StderrMuted mute;
        failed = SDL_InitSubSystem(SDL_INIT_VIDEO);
    }
    if (failed) {
        auto env = [](const char* name) {
            const char* value = std::getenv(name);
            return std::string(value ? value : "");
        };
        std::string display = env("DISPLAY"), wayland = env("WAYLAND_DISPLAY");
        if (display.empty() && wayland.empty())
            return cannotOpen("no X11 or Wayland session (DISPLAY and WAYLAND_DISPLAY are not set)");
        return cannotOpen(std::string(SDL_GetError()) + " (DISPLAY=" + display + ", WAYLAND_DISPLAY=" + wayland + ")");
    }
    SDL_EventState(SDL_MOUSEMOTION, SDL_IGNORE);
    SDL_EventState(SDL_TEXTINPUT, SDL_IGNORE);
    SDL_EventState(SDL_TEXTEDITING, SDL_IGNORE);
    SDL_EventState(SDL_KEYUP, SDL_IGNORE);

    // The default size is reckoned in real pixels: open hidden, learn how
    // many pixels a window unit is, then size, centre and show.
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {};
    {
        StderrMuted mute;
        v.window = SDL_CreateWindow(speedTitle(machineSpeed.load()).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                    2 * kAspectW, 2 * kAspectH,
                                    SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
        if (v.window) v.renderer = SDL_CreateRenderer(v.window, -1, 0);
        if (v.renderer && rasterisesOnCpu(v.renderer)) {
            SDL_DestroyRenderer(v.renderer);
            v.renderer = nullptr;
        }
        if (!v.renderer && v.window) v.renderer = SDL_CreateRenderer(v.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!v.window || !v.renderer) return cannotOpen(SDL_GetError());

    int unitW = 1, unitH = 1, pixW = 1, pixH = 1;
    SDL_GetWindowSize(v.window, &unitW, &unitH);
    SDL_GetRendererOutputSize(v.renderer, &pixW, &pixH);
    double scaleX = unitW > 0 && pixW > 0 ? static_cast<double>(pixW) / unitW : 1.0;
    double scaleY = unitH > 0 && pixH > 0 ? static_cast<double>(pixH) / unitH : 1.0;
    PixelSize size = defaultWindowSize(static_cast<int>(usable.w * scaleX), static_cast<int>(usable.h * scaleY));
    int w = std::max(1, static_cast<int>(size.w / scaleX + 0.5));
    int h = std::max(1, static_cast<int>(size.h / scaleY + 0.5));
    SDL_SetWindowSize(v.window, w, h);
    SDL_SetWindowMinimumSize(v.window, kScreenW / 4, kScreenH / 4);
    SDL_SetWindowPosition(v.window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    SDL_ShowWindow(v.window);
    SDL_StopTextInput();
    readRefreshRate();

    v.ending = false;
    v.geometryStale = true;
    v.nextTickNs = 0;
    v.nextFrameNs = 0;
    v.frameCostNs = 0;
    return 1;
}

}  // namespace

bool presentNow() {
    if (!v.renderer) return false;
    if (SDL_GetWindowFlags(v.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return true;
    if ((v.geometryStale || !v.frame) && !updateGeometry()) return false;
    expandScreen();
    SDL_Rect dst{v.picture.x, v.picture.y, v.picture.w, v.picture.h};
    if (v.prescaled) {
        SDL_SetRenderTarget(v.renderer, v.prescaled);
        SDL_RenderCopy(v.renderer, v.frame, nullptr, nullptr);
        SDL_SetRenderTarget(v.renderer, nullptr);
    }
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    SDL_RenderClear(v.renderer);
    SDL_RenderCopy(v.renderer, v.prescaled ? v.prescaled : v.frame, nullptr, &dst);
    SDL_RenderPresent(v.renderer);
    return true;
}

void setPresentation(bool on) { v.presenting = on; }

int16_t _setvideomode(int16_t mode) {
    if (mode == kModeMcga256) {
        surfaceCreate(screen, kScreenW, kScreenH);
        surfaceReset(screen);
        if (v.window) return 1;
        if (!openWindow()) return 0;
        terminalBegin();
        return 1;
    }
    if (mode == kModeDefault) {
        closeWindow();
        audioClose();
        terminalEnd();
        v.ending = false;
        SDL_Quit();
        return 1;
    }
    return 0;
}

int kbhit() {
    if (endRequested || v.ending) return 1;
    int64_t t = nowNs();
    if (t >= v.nextTickNs) tick(t);
    return (endRequested || v.ending) ? 1 : 0;
}

}  // namespace tonscape
