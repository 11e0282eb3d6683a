// The window and its frames, on the main thread. A frame shows the newest
// screen the machine handed over (machine/frame.h: whole figures), through
// its palette, 4:3 with black bars, crisp at any size: nearest neighbour to
// a whole multiple of 320 x 200, then linear to the final size
// (machine/geometry.h, machine/scale.h). Only the part that changed since
// the last frame shown is scaled and sent; when nothing changed, nothing is.
//
// Two ways to a frame:
//   - without a GPU (Xvfb, virtual machines, remote desktops), our own scaler
//     writes the window's pixels directly (SDL's window surface: shared
//     memory with the X server), and a frame costs one pass over the
//     window's pixels, no renderer, no GL context;
//   - with a GPU (a render node is there, or the user named a renderer),
//     SDL's renderer with vsync (on Wayland at our own refresh interval):
//     the 320 x 200 picture as a texture, scaled by the GPU in the same two
//     passes. A GL driver that turns out to draw on the CPU is dropped for
//     the first way.
// In a Wayland session the window is a native one with a GPU, an Xwayland
// one without (displayDrivers).
// The frame's geometry is read from the window's size in pixels at every
// frame, so the first frame after a resize already has the new shape.
#include <SDL.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "desktop/internal.h"
#include "machine/frame.h"
#include "machine/geometry.h"
#include "machine/scale.h"
#include "machine/speed.h"

namespace tonscape {

namespace {

struct Video {
    SDL_Window* window = nullptr;
    int64_t refreshNs = 16'666'667;
    bool stale = true;              // place the picture again, repaint it all
    ShownFrame& shown = *new ShownFrame;   // what the window shows
    // Our own scaler's state (the window surface).
    ScaleMap map;
    PixelSize mapFor;               // the output size `map` was built for
    SDL_Surface* mapOn = nullptr;   // and the surface
    SDL_Surface* staging = nullptr; // for a window surface that is not 32-bit
    // The renderer's state.
    SDL_Renderer* renderer = nullptr;
    bool vsync = false;                // its presenting waits for the display
    SDL_Texture* frame = nullptr;      // 320 x 200 streaming, nearest
    SDL_Texture* prescaled = nullptr;  // whole multiple, linear; may be null
    PixelSize prescaledSize;
    PixelRect picture;
};

Video v;

void readRefreshRate() {
    SDL_DisplayMode mode{};
    int rate = 0;
    if (v.window && SDL_GetWindowDisplayMode(v.window, &mode) == 0) rate = mode.refresh_rate;
    if (rate <= 0 && v.window && SDL_GetCurrentDisplayMode(SDL_GetWindowDisplayIndex(v.window), &mode) == 0)
        rate = mode.refresh_rate;
    if (rate <= 0) rate = 60;
    rate = std::clamp(rate, 30, 240);
    v.refreshNs = 1'000'000'000 / rate;
    frameIntervalNs.store(v.refreshNs, std::memory_order_relaxed);
}

// ------------------------------------------------------------ the surface

void framePalette(const SDL_PixelFormat* format, uint32_t out[256]) {
    uint32_t rgb[256];
    palette32(v.shown.dac, rgb);
    for (int i = 0; i < 256; ++i)
        out[i] = SDL_MapRGB(format, static_cast<Uint8>(rgb[i] >> 16), static_cast<Uint8>(rgb[i] >> 8),
                            static_cast<Uint8>(rgb[i]));
}

bool surfaceFrame(PixelRect changed) {
    SDL_Surface* window = SDL_GetWindowSurface(v.window);
    if (!window || window->w <= 0 || window->h <= 0) return false;
    SDL_Surface* target = window;
    if (window->format->BytesPerPixel != 4) {
        if (!v.staging || v.staging->w != window->w || v.staging->h != window->h) {
            if (v.staging) SDL_FreeSurface(v.staging);
            v.staging = SDL_CreateRGBSurfaceWithFormat(0, window->w, window->h, 32, SDL_PIXELFORMAT_XRGB8888);
            if (!v.staging) return false;
            v.stale = true;
        }
        target = v.staging;
    }
    // A new surface (SDL makes one when the window's size changes) holds
    // nothing of the picture yet.
    bool full = v.stale || v.mapFor.w != target->w || v.mapFor.h != target->h || v.mapOn != window;
    if (full) {
        scaleMapBuild(v.map, pictureRect(target->w, target->h));
        v.mapFor = {target->w, target->h};
        v.mapOn = window;
        SDL_FillRect(target, nullptr, SDL_MapRGB(target->format, 0, 0, 0));
        v.stale = false;
        changed = {0, 0, kScreenW, kScreenH};
    }
    if (changed.w <= 0) return false;
    uint32_t palette[256];
    framePalette(target->format, palette);
    if (SDL_MUSTLOCK(target) && SDL_LockSurface(target) != 0) return false;
    PixelRect wrote = scaleFrameRect(v.map, v.shown.pixels, palette, static_cast<uint32_t*>(target->pixels),
                                     target->pitch / 4, changed);
    if (SDL_MUSTLOCK(target)) SDL_UnlockSurface(target);
    SDL_Rect rect{wrote.x, wrote.y, wrote.w, wrote.h};
    if (target != window) {
        SDL_Rect to = rect;
        SDL_BlitSurface(target, full ? nullptr : &rect, window, full ? nullptr : &to);
    }
    // After the first, only the part of the picture that changed: the bars
    // stay as they are.
    if (full) SDL_UpdateWindowSurface(v.window);
    else if (wrote.w > 0) SDL_UpdateWindowSurfaceRects(v.window, &rect, 1);
    return true;
}

// ----------------------------------------------------------- the renderer

void dropTextures() {
    if (v.prescaled) SDL_DestroyTexture(v.prescaled);
    if (v.frame) SDL_DestroyTexture(v.frame);
    v.prescaled = v.frame = nullptr;
    v.prescaledSize = {};
}

bool rendererGeometry() {
    int outW = 0, outH = 0;
    if (SDL_GetRendererOutputSize(v.renderer, &outW, &outH) != 0) return false;
    v.picture = pictureRect(outW, outH);
    if (!v.frame) {
        v.frame = SDL_CreateTexture(v.renderer, SDL_PIXELFORMAT_ARGB8888, SDL_TEXTUREACCESS_STREAMING,
                                    kScreenW, kScreenH);
        if (!v.frame) return false;
        SDL_SetTextureScaleMode(v.frame, SDL_ScaleModeNearest);
    }
    PixelSize want = prescaleSize(v.picture);
    // An exact multiple needs no second pass.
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
    v.stale = false;
    return true;
}

bool rendererFrame(PixelRect changed) {
    if (v.stale || !v.frame) {
        if (!rendererGeometry()) return false;
        changed = {0, 0, kScreenW, kScreenH};
    }
    if (changed.w <= 0) return false;
    // Only the part that changed goes to the texture.
    SDL_Rect part{changed.x, changed.y, changed.w, changed.h};
    void* pixels = nullptr;
    int pitch = 0;
    if (SDL_LockTexture(v.frame, &part, &pixels, &pitch) != 0) return false;
    uint32_t colour[256];
    palette32(v.shown.dac, colour);
    for (uint32_t& c : colour) c |= 0xFF000000u;
    const uint8_t* src = v.shown.pixels + changed.y * kScreenW + changed.x;
    for (int y = 0; y < changed.h; ++y, src += kScreenW) {
        auto* row = reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(pixels) + y * pitch);
        for (int x = 0; x < changed.w; ++x) row[x] = colour[src[x]];
    }
    SDL_UnlockTexture(v.frame);
    if (v.prescaled) {
        SDL_SetRenderTarget(v.renderer, v.prescaled);
        SDL_RenderCopy(v.renderer, v.frame, nullptr, nullptr);
        SDL_SetRenderTarget(v.renderer, nullptr);
    }
    SDL_Rect dst{v.picture.x, v.picture.y, v.picture.w, v.picture.h};
    SDL_SetRenderDrawColor(v.renderer, 0, 0, 0, 255);
    SDL_RenderClear(v.renderer);
    SDL_RenderCopy(v.renderer, v.prescaled ? v.prescaled : v.frame, nullptr, &dst);
    SDL_RenderPresent(v.renderer);
    return true;
}

// A GPU is worth a renderer: the user named a renderer, or the kernel has a
// render node for this user. Without one, a GL context would only bring a
// CPU rasteriser and its threads.
bool gpuAvailable() {
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return true;
    for (int n = 128; n < 136; ++n) {
        std::string node = "/dev/dri/renderD" + std::to_string(n);
        if (access(node.c_str(), R_OK | W_OK) == 0) return true;
    }
    return false;
}

// A GL renderer whose driver draws on the CPU (Mesa's llvmpipe and kin).
bool rasterisesOnCpu(SDL_Renderer* renderer) {
    if (SDL_GetHint(SDL_HINT_RENDER_DRIVER)) return false;
    SDL_RendererInfo info{};
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (SDL_strcmp(info.name, "software") == 0) return true;
    if (SDL_strncmp(info.name, "opengl", 6) != 0) return false;
    using GetString = const unsigned char* (*)(unsigned int);
    auto getString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = getString ? getString(0x1F01) : nullptr;  // GL_RENDERER
    if (!name) return false;
    std::string driver(reinterpret_cast<const char*>(name));
    for (const char* cpu : {"llvmpipe", "softpipe", "swrast", "Software Rasterizer"})
        if (driver.find(cpu) != std::string::npos) return true;
    return false;
}

// ------------------------------------------------------------ the window

// The video drivers that show something to a person (SDL would otherwise
// fall back to its offscreen driver and draw for nobody), in the order they
// are tried. SDL 2.26 tries X11 before Wayland, so in a Wayland session
// that offers Xwayland it makes an X11 window. With a GPU, a native Wayland
// window is the better one: sharp on HiDPI screens, no X server in between.
// Without one, SDL presents a Wayland window only through GL, which Mesa
// then rasterises on the CPU: on headless sway at the default size, 61 % of
// a core, 36 threads and 110 MiB, against 9 %, 5 and 14 through Xwayland's
// shared memory. So Wayland comes first only with a GPU; SDL_VIDEODRIVER
// overrides the order either way.
std::string displayDrivers() {
    std::string list;
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    bool waylandFirst = wayland && *wayland && gpuAvailable();
    for (int i = 0; i < SDL_GetNumVideoDrivers(); ++i) {
        std::string name = SDL_GetVideoDriver(i);
        if (name == "offscreen" || name == "dummy" || name == "evdev") continue;
        if (waylandFirst && name == "wayland")
            list = name + (list.empty() ? "" : ",") + list;
        else
            list += (list.empty() ? "" : ",") + name;
    }
    return list;
}

// A native Wayland window without a GPU, the user's choice: its GL is Mesa's
// llvmpipe, which starts a rasteriser thread per core. For frames this small
// they cost more than they give: with none (the rasterising done on the
// thread that presents) the same run measured 36 % of a core and 6 threads
// instead of 61 % and 36. The user's own LP_NUM_THREADS wins. Called before
// any GL is loaded, while the machine thread waits for the window to open
// and no other thread reads the environment.
void fewerRasteriserThreads() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || SDL_strcmp(driver, "wayland") != 0 || gpuAvailable()) return;
    setenv("LP_NUM_THREADS", "0", 0);
}

bool cannotOpen(const std::string& why) {
    sayLine("cannot open a display: " + why + (isatty(STDOUT_FILENO) ? " (to draw in this terminal, give --terminal)" : ""));
    videoClose();
    return false;
}

// A hidden window at the default size, reckoned in real pixels: the window
// learns how many pixels a window unit is before it is sized, and before
// any renderer exists (Wayland ignores a hidden window's new size once it
// has one).
SDL_Window* sizedWindow() {
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0) usable = {};
    SDL_Window* window = SDL_CreateWindow(speedTitle(machineSpeed.load()).c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED,
                                          2 * kAspectW, 2 * kAspectH,
                                          SDL_WINDOW_HIDDEN | SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!window) return nullptr;
    int unitW = 1, unitH = 1, pixW = 1, pixH = 1;
    SDL_GetWindowSize(window, &unitW, &unitH);
    SDL_GetWindowSizeInPixels(window, &pixW, &pixH);
    double scaleX = unitW > 0 && pixW > 0 ? static_cast<double>(pixW) / unitW : 1.0;
    double scaleY = unitH > 0 && pixH > 0 ? static_cast<double>(pixH) / unitH : 1.0;
    PixelSize size = defaultWindowSize(static_cast<int>(usable.w * scaleX), static_cast<int>(usable.h * scaleY));
    SDL_SetWindowSize(window, std::max(1, static_cast<int>(size.w / scaleX + 0.5)),
                      std::max(1, static_cast<int>(size.h / scaleY + 0.5)));
    SDL_SetWindowMinimumSize(window, kScreenW / 4, kScreenH / 4);
    SDL_SetWindowPosition(window, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED);
    return window;
}

// SDL 2.26 paces a Wayland window itself when asked for vsync: before each
// frame it waits for the compositor's word that the previous one was shown,
// so every frame goes out just after a composition and waits a whole
// refresh for the next (measured: 16 ms more from sound to picture at 60 Hz,
// on the window surface and the renderer alike). A compositor never tears:
// frames go as soon as they are made, at the refresh interval kept here.
// The user's own SDL_RENDER_VSYNC wins.
void presentWithoutWaiting() {
    const char* driver = SDL_GetCurrentVideoDriver();
    if (driver && SDL_strcmp(driver, "wayland") == 0) SDL_SetHint(SDL_HINT_RENDER_VSYNC, "0");
}

}  // namespace

bool videoOpen() {
    quietLibraries();
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    SDL_SetHint(SDL_HINT_VIDEODRIVER, displayDrivers().c_str());
    SDL_SetHint(SDL_HINT_RENDER_VSYNC, "1");
    audioHints();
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
    // X11's own shared-memory framebuffer beats a texture on a CPU renderer.
    if (const char* driver = SDL_GetCurrentVideoDriver(); driver && SDL_strcmp(driver, "x11") == 0)
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
    fewerRasteriserThreads();
    presentWithoutWaiting();

    {
        StderrMuted mute;
        v.window = sizedWindow();
        if (v.window && gpuAvailable()) {
            v.renderer = SDL_CreateRenderer(v.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
            if (v.renderer && rasterisesOnCpu(v.renderer)) {
                // The window has had a GL context: start again with a fresh
                // one for the window surface.
                SDL_DestroyRenderer(v.renderer);
                v.renderer = nullptr;
                SDL_DestroyWindow(v.window);
                v.window = sizedWindow();
            }
        }
    }
    if (!v.window) return cannotOpen(SDL_GetError());
    SDL_RendererInfo info{};
    v.vsync = v.renderer && SDL_GetRendererInfo(v.renderer, &info) == 0 && (info.flags & SDL_RENDERER_PRESENTVSYNC);
    SDL_ShowWindow(v.window);
    readRefreshRate();
    v.stale = true;
    v.mapFor = {};
    v.mapOn = nullptr;
    return true;
}

void videoClose() {
    dropTextures();
    if (v.staging) SDL_FreeSurface(v.staging);
    if (v.renderer) SDL_DestroyRenderer(v.renderer);
    if (v.window) SDL_DestroyWindow(v.window);
    v.staging = nullptr;
    v.renderer = nullptr;
    v.window = nullptr;
    // Make the window's end visible at once, before the banner.
    if (SDL_WasInit(SDL_INIT_VIDEO)) SDL_PumpEvents();
}

Shown videoFrame() {
    if (!v.window) return Shown::kNothing;
    if (SDL_GetWindowFlags(v.window) & (SDL_WINDOW_HIDDEN | SDL_WINDOW_MINIMIZED)) return Shown::kNothing;
    PixelRect changed{};
    if (const Frame* next = frameTake(machineFrames)) changed = frameUpdate(v.shown, *next);
    if (!v.shown.any) return Shown::kNothing;   // the machine has handed nothing over yet
    if (!v.renderer) return surfaceFrame(changed) ? Shown::kShown : Shown::kNothing;
    if (!rendererFrame(changed)) return Shown::kNothing;
    return v.vsync ? Shown::kAtBlank : Shown::kShown;
}

std::atomic<int64_t> frameIntervalNs{16'666'667};
int64_t videoFrameIntervalNs() { return v.refreshNs; }
void videoGeometryChanged() { v.stale = true; }
void videoDisplayChanged() { readRefreshRate(); }

void videoShowSpeed() {
    if (v.window) SDL_SetWindowTitle(v.window, speedTitle(machineSpeed.load()).c_str());
}

void videoToggleFullScreen() {
    if (!v.window) return;
    bool full = (SDL_GetWindowFlags(v.window) & SDL_WINDOW_FULLSCREEN) != 0;
    SDL_SetWindowFullscreen(v.window, full ? 0 : SDL_WINDOW_FULLSCREEN_DESKTOP);
    v.stale = true;
}

}  // namespace tonscape
