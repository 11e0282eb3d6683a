// The screenshot (Ctrl+F5): the picture on screen as two PNG files, the
// 320 x 200 picture itself and the picture at 1280 x 960 as the window
// scales it, named by the date and time, in the user's pictures folder.
// The main thread copies what the window shows and goes on; the rest
// (scaling, encoding, writing) is done on a thread of its own, so a
// screenshot never costs a frame. A file appears whole or not at all: it
// is written under a temporary name beside it and linked into place, and
// never replaces another.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "desktop/internal.h"
#include "machine/frame.h"
#include "machine/scale.h"
#include "machine/surface.h"
#include "media/picture_file.h"

namespace tonscape {

namespace {

constexpr int kScaledW = 1280, kScaledH = 960;
constexpr char kScaledSuffix[] = "-1280x960.png";

bool isFolder(const std::string& path) {
    struct stat st{};
    return !path.empty() && stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// user-dirs.dirs's value for XDG_<WHICH>_DIR: "$HOME/Pictures" or an
// absolute path, in double quotes.
std::string configuredFolder(const std::string& key) {
    const char* home = std::getenv("HOME");
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file = config && *config ? std::string(config) : home ? std::string(home) + "/.config" : "";
    if (file.empty()) return "";
    std::ifstream in(file + "/user-dirs.dirs");
    std::string line;
    while (std::getline(in, line)) {
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string value = line.substr(key.size() + 1);
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = (home ? home : "") + value.substr(5);
        return value;
    }
    return "";
}

// Writes `bytes` as `path`, or nothing: false with errno set.
bool writeWhole(const std::string& path, const std::vector<uint8_t>& bytes) {
    const size_t slash = path.rfind('/');
    std::string temporary = path.substr(0, slash + 1) + "." + path.substr(slash + 1) + ".XXXXXX";
    int fd = mkstemp(temporary.data());
    if (fd < 0) return false;
    mode_t mask = umask(0);
    umask(mask);
    fchmod(fd, 0666 & ~mask);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<size_t>(n);
    }
    bool ok = done == bytes.size() && fsync(fd) == 0;
    int err = errno;
    ok = close(fd) == 0 && ok;
    // link, not rename: an earlier file of the same name is never replaced.
    if (ok && link(temporary.c_str(), path.c_str()) != 0) {
        ok = false;
        err = errno;
    }
    unlink(temporary.c_str());
    errno = err;
    return ok;
}

struct Shot {
    uint8_t pixels[kScreenW * kScreenH];
    uint8_t dac[256][3];
};

std::mutex saving;   // one screenshot written at a time: their names differ

void save(std::unique_ptr<Shot> shot) {
    std::lock_guard<std::mutex> hold(saving);
    uint32_t rgb[256];
    palette32(shot->dac, rgb);
    std::vector<uint32_t> small(kScreenW * kScreenH), large(kScaledW * kScaledH);
    for (int i = 0; i < kScreenW * kScreenH; ++i) small[i] = rgb[shot->pixels[i]];
    ScaleMap map;
    scaleMapBuild(map, pictureRect(kScaledW, kScaledH));
    scaleFrame(map, shot->pixels, rgb, large.data(), kScaledW);
    std::vector<uint8_t> smallPng, largePng;
    std::string error;
    if (!pngEncode(small.data(), kScreenW, kScreenH, kScreenW, smallPng, error) ||
        !pngEncode(large.data(), kScaledW, kScaledH, kScaledW, largePng, error)) {
        sayLine("cannot save the picture: " + error);
        return;
    }
    const std::string folder = userFolder("PICTURES");
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::strftime(stamp, sizeof stamp, "tonscape-%Y-%m-%d-%H-%M-%S", &local);
    // Another picture in the same second gets -2, -3 ...
    for (int n = 1; n < 100; ++n) {
        char name[96];
        if (n > 1) std::snprintf(name, sizeof name, "%s-%d", stamp, n);
        else std::snprintf(name, sizeof name, "%s", stamp);
        const std::string base = folder + "/" + name;
        const std::string first = base + ".png", second = base + kScaledSuffix;
        if (access(first.c_str(), F_OK) == 0 || access(second.c_str(), F_OK) == 0) continue;
        if (!writeWhole(first, smallPng)) {
            if (errno == EEXIST) continue;
            sayLine("cannot save the picture in " + folder + ": " + std::strerror(errno));
            return;
        }
        if (!writeWhole(second, largePng)) {
            int err = errno;
            unlink(first.c_str());
            if (err == EEXIST) continue;
            sayLine("cannot save the picture in " + folder + ": " + std::strerror(err));
            return;
        }
        sayLine("saved the picture as " + first + " and, at " + std::to_string(kScaledW) + " x " +
                std::to_string(kScaledH) + ", " + second.substr(second.rfind('/') + 1));
        return;
    }
    sayLine("cannot save the picture in " + folder + ": too many pictures in the same second");
}

}  // namespace

std::string userFolder(const char* which) {
    const std::string key = std::string("XDG_") + which + "_DIR";
    const char* set = std::getenv(key.c_str());
    std::string folder = set && *set ? std::string(set) : configuredFolder(key);
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return isFolder(folder) ? folder : ".";
}

void screenshotSave(const ShownFrame& shown) {
    if (!shown.any) return;
    auto shot = std::make_unique<Shot>();
    std::memcpy(shot->pixels, shown.pixels, sizeof shot->pixels);
    std::memcpy(shot->dac, shown.dac, sizeof shot->dac);
    try {
        std::thread(save, std::move(shot)).detach();
    } catch (const std::system_error& e) {
        sayLine(std::string("cannot save the picture (cannot start its thread: ") + e.what() + ")");
    }
}

}  // namespace tonscape
