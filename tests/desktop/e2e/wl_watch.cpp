// Watches one pixel of a Wayland compositor's screen, frame by frame, to see
// a window's frames from outside the program: the Wayland twin of
// frame_watch, through wlroots' screencopy protocol (each copy is of the
// next frame the compositor makes, so copies in a row are frames in a row).
//   wl_watch count X Y SECONDS
//       prints "changes N polls P seconds S": how often the pixel changed;
//   wl_watch until X Y RRGGBB TIMEOUT
//       prints "watching", then waits for the pixel to show that colour and
//       prints "seen NS" (CLOCK_MONOTONIC, ns) or "timeout".
// X and Y are screen pixels of the first output. The protocol's interfaces
// are written out here (Debian ships them as no XML); one thread.
#include <sys/mman.h>
#include <unistd.h>
#include <wayland-client.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

namespace {

extern const wl_interface frameInterface;

const wl_interface* captureTypes[] = {&frameInterface, nullptr, &wl_output_interface,
                                      nullptr,         nullptr, nullptr, nullptr};
const wl_interface* copyTypes[] = {&wl_buffer_interface};
const wl_interface* noTypes[] = {nullptr, nullptr, nullptr, nullptr};

const wl_message managerRequests[] = {
    {"capture_output", "nio", captureTypes}, {"capture_output_region", "nioiiii", captureTypes}, {"destroy", "", noTypes}};
const wl_interface managerInterface = {"zwlr_screencopy_manager_v1", 1, 3, managerRequests, 0, nullptr};

const wl_message frameRequests[] = {{"copy", "o", copyTypes}, {"destroy", "", noTypes}};
const wl_message frameEvents[] = {
    {"buffer", "uuuu", noTypes}, {"flags", "u", noTypes}, {"ready", "uuu", noTypes}, {"failed", "", noTypes}};
const wl_interface frameInterface = {"zwlr_screencopy_frame_v1", 1, 2, frameRequests, 4, frameEvents};

long long monotonicNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Watch {
    wl_display* display = nullptr;
    wl_shm* shm = nullptr;
    wl_output* output = nullptr;
    wl_proxy* manager = nullptr;
    // The buffer copies land in, made for the size the first frame asks.
    wl_buffer* buffer = nullptr;
    uint8_t* pixels = nullptr;
    uint32_t format = 0;
    bool done = false, failed = false;
};

void global(void* data, wl_registry* registry, uint32_t name, const char* interface, uint32_t) {
    auto* w = static_cast<Watch*>(data);
    if (std::strcmp(interface, "wl_shm") == 0)
        w->shm = static_cast<wl_shm*>(wl_registry_bind(registry, name, &wl_shm_interface, 1));
    else if (std::strcmp(interface, "wl_output") == 0 && !w->output)
        w->output = static_cast<wl_output*>(wl_registry_bind(registry, name, &wl_output_interface, 1));
    else if (std::strcmp(interface, managerInterface.name) == 0)
        w->manager = static_cast<wl_proxy*>(wl_registry_bind(registry, name, &managerInterface, 1));
}

void globalRemove(void*, wl_registry*, uint32_t) {}
const wl_registry_listener registryListener = {global, globalRemove};

// The frame's events, in the order of frameEvents.
void frameBuffer(void* data, wl_proxy* frame, uint32_t format, uint32_t width, uint32_t height, uint32_t stride) {
    auto* w = static_cast<Watch*>(data);
    if (!w->buffer) {
        size_t size = static_cast<size_t>(stride) * height;
        int fd = memfd_create("copy", MFD_CLOEXEC);
        if (fd < 0 || ftruncate(fd, static_cast<off_t>(size)) != 0) std::exit(1);
        void* map = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
        if (map == MAP_FAILED) std::exit(1);
        wl_shm_pool* pool = wl_shm_create_pool(w->shm, fd, static_cast<int32_t>(size));
        w->buffer = wl_shm_pool_create_buffer(pool, 0, static_cast<int32_t>(width), static_cast<int32_t>(height),
                                              static_cast<int32_t>(stride), format);
        wl_shm_pool_destroy(pool);
        close(fd);
        w->pixels = static_cast<uint8_t*>(map);
        w->format = format;
    }
    wl_proxy_marshal_flags(frame, 0, nullptr, 1, 0, w->buffer);
}
void frameFlags(void*, wl_proxy*, uint32_t) {}
void frameReady(void* data, wl_proxy*, uint32_t, uint32_t, uint32_t) { static_cast<Watch*>(data)->done = true; }
void frameFailed(void* data, wl_proxy*) {
    auto* w = static_cast<Watch*>(data);
    w->done = w->failed = true;
}
struct FrameListener {
    void (*buffer)(void*, wl_proxy*, uint32_t, uint32_t, uint32_t, uint32_t);
    void (*flags)(void*, wl_proxy*, uint32_t);
    void (*ready)(void*, wl_proxy*, uint32_t, uint32_t, uint32_t);
    void (*failed)(void*, wl_proxy*);
};
const FrameListener frameListener = {frameBuffer, frameFlags, frameReady, frameFailed};

// The pixel at (x, y) of the compositor's next frame as 0xRRGGBB, or -1.
long nextPixel(Watch& w, int x, int y) {
    auto* frame = wl_proxy_marshal_flags(w.manager, 1, &frameInterface, 1, 0, nullptr, 0, w.output, x, y, 1, 1);
    wl_proxy_add_listener(frame, reinterpret_cast<void (**)(void)>(const_cast<FrameListener*>(&frameListener)), &w);
    w.done = w.failed = false;
    while (!w.done)
        if (wl_display_dispatch(w.display) < 0) std::exit(1);
    wl_proxy_marshal_flags(frame, 1, nullptr, 1, WL_MARSHAL_FLAG_DESTROY);
    if (w.failed) return -1;
    const uint8_t* p = w.pixels;
    // Little-endian words: XRGB/ARGB are B, G, R in memory; XBGR/ABGR R, G, B.
    bool bgr = w.format == WL_SHM_FORMAT_XBGR8888 || w.format == WL_SHM_FORMAT_ABGR8888;
    long r = bgr ? p[0] : p[2], g = p[1], b = bgr ? p[2] : p[0];
    return (r << 16) | (g << 8) | b;
}

}  // namespace

int main(int argc, char** argv) {
    bool count = argc == 5 && std::strcmp(argv[1], "count") == 0;
    bool until = argc == 6 && std::strcmp(argv[1], "until") == 0;
    if (!count && !until) {
        std::fprintf(stderr, "usage: wl_watch count X Y SECONDS | until X Y RRGGBB TIMEOUT\n");
        return 2;
    }
    Watch w;
    w.display = wl_display_connect(nullptr);
    if (!w.display) {
        std::fprintf(stderr, "wl_watch: no Wayland display\n");
        return 1;
    }
    wl_registry_add_listener(wl_display_get_registry(w.display), &registryListener, &w);
    wl_display_roundtrip(w.display);
    if (!w.shm || !w.output || !w.manager) {
        std::fprintf(stderr, "wl_watch: the compositor offers no %s\n", w.manager ? "output" : managerInterface.name);
        return 1;
    }
    int x = std::atoi(argv[2]), y = std::atoi(argv[3]);
    long long begin = monotonicNs();
    if (count) {
        long long end = begin + static_cast<long long>(std::atof(argv[4]) * 1e9);
        long last = nextPixel(w, x, y), changes = 0, polls = 0;
        while (monotonicNs() < end) {
            long p = nextPixel(w, x, y);
            ++polls;
            if (p != last) ++changes;
            last = p;
        }
        std::printf("changes %ld polls %ld seconds %.3f\n", changes, polls, (monotonicNs() - begin) / 1e9);
        wl_display_disconnect(w.display);
        return 0;
    }
    long colour = std::strtol(argv[4], nullptr, 16);
    long long end = begin + static_cast<long long>(std::atof(argv[5]) * 1e9);
    std::printf("watching\n");
    std::fflush(stdout);
    while (monotonicNs() < end) {
        if (nextPixel(w, x, y) == colour) {
            std::printf("seen %lld\n", monotonicNs());
            wl_display_disconnect(w.display);
            return 0;
        }
    }
    std::printf("timeout\n");
    wl_display_disconnect(w.display);
    return 1;
}
