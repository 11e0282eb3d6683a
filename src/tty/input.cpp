// What the terminal sends: the keys typed on it and the answers to the
// display's questions, on one stream. An answer is always an answer, never a
// key, however late it comes (over a slow link the answer to a question may
// arrive after the display has stopped waiting for it).
//
// The keys are the window's where the terminal sends them as such:
// Ctrl+F12 and Ctrl+F11 change the speed, Ctrl+F5 saves the picture, and
// Ctrl+1 ... Ctrl+4 and Ctrl+0 switch the mode where the terminal tells a
// Ctrl+digit from a digit (xterm's modifyOtherKeys, kitty's and fixterms'
// CSI u); every other key ends the run.
#include <unistd.h>

#include <cctype>
#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/host.h"
#include "machine/speed.h"
#include "tty/tty.h"

namespace tonscape {

TtyAnswers ttyAnswers;
std::atomic<int> ttyWakeWrite{-1};

void ttyWake() {
    int fd = ttyWakeWrite.load();
    char byte = 0;
    if (fd >= 0 && write(fd, &byte, 1) < 0) {
        // A full pipe wakes the display all the same.
    }
}

const char kAskKitty[] = "\x1b_Gi=31,s=1,v=1,a=q,t=d,f=24;AAAA\x1b\\";
const char kAskRgb[] = "\x1bP+q524742\x1b\\";   // "RGB" in hex
const char kAskAttributes[] = "\x1b[c";
const char kAskStatus[] = "\x1b[5n";
const char kAskCursor[] = "\x1b[6n";

namespace {

enum State { kGround, kEscape, kCsi, kSs3, kString, kStringEscape };

// The terminal's thread's alone.
struct Reader {
    State state = kGround;
    char stringKind = 0;    // '_' APC, 'P' DCS, ']' OSC
    std::string body;       // a sequence's parameters, or a string's text
};
Reader reader;

// Long enough for any answer; a longer string is read to its end unkept.
constexpr size_t kLongest = 4096;

void aKey() { keyWaiting.store(true, std::memory_order_relaxed); }

void changeSpeed(bool faster) {
    int32_t speed = machineSpeed.load(std::memory_order_relaxed);
    machineSpeed.store(faster ? speedFaster(speed) : speedSlower(speed), std::memory_order_relaxed);
}

// The numbers of "?62;4;22", the leading mark left out.
bool hasNumber(const std::string& params, int wanted) {
    const char* p = params.c_str();
    while (*p && (*p < '0' || *p > '9')) ++p;
    while (*p) {
        char* end = nullptr;
        long n = std::strtol(p, &end, 10);
        if (n == wanted) return true;
        if (end == p) ++end;
        p = end;
        while (*p == ';') ++p;
    }
    return false;
}

void csi(const std::string& params, char final) {
    bool answer = !params.empty() && (params[0] == '?' || params[0] == '>' || params[0] == '=');
    if (final == 'c') {
        // Device attributes: DA1 answers "?", DA2 ">".
        if (params[0] == '?') {
            ttyAnswers.sixel.store(hasNumber(params, 4));
            ttyAnswers.attributes.store(true);
        }
        return;
    }
    if (final == 'n' && params == "0") {
        ttyAnswers.reports.fetch_add(1);
        ttyWake();
        return;
    }
    if (final == 'R') {
        ttyAnswers.cursorReports.fetch_add(1);
        return;
    }
    // Window reports, mode reports: answers we did not ask for are answers
    // still.
    if (answer || final == 't' || final == 'y') return;
    if (final == '~') {
        if (params == "24;5") return changeSpeed(true);
        if (params == "23;5") return changeSpeed(false);
        if (params == "15;5") {
            ttyAnswers.screenshot.store(true);
            ttyWake();
            return;
        }
    }
    // Ctrl (modifier 5) and a digit: "27;5;<code>~" or "<code>;5u".
    const char* digit = nullptr;
    if (final == '~' && params.size() == 7 && params.compare(0, 5, "27;5;") == 0) digit = params.c_str() + 5;
    if (final == 'u' && params.size() == 4 && params.compare(2, 2, ";5") == 0) digit = params.c_str();
    if (digit && std::isdigit(static_cast<unsigned char>(digit[0])) && std::isdigit(static_cast<unsigned char>(digit[1]))) {
        static const char kModes[] = "0regj";   // '0', '1' ... '4'
        int code = (digit[0] - '0') * 10 + (digit[1] - '0');
        if (code >= '0' && code <= '4') return askForMode(kModes[code - '0']);
    }
    aKey();
}

void string(char kind, const std::string& body) {
    if (kind == '_' && body.rfind("Gi=31", 0) == 0) {
        if (body.find(";OK") != std::string::npos) ttyAnswers.kitty.store(true);
    } else if (kind == 'P' && body.rfind("1+r524742", 0) == 0) {
        ttyAnswers.rgb.store(true);
    }
}

void step(char c) {
    Reader& r = reader;
    switch (r.state) {
    case kGround:
        if (c == '\x1b') r.state = kEscape;
        else aKey();
        return;
    case kEscape:
        r.body.clear();
        if (c == '[') r.state = kCsi;
        else if (c == 'O') r.state = kSs3;
        else if (c == '_' || c == 'P' || c == ']') {
            r.state = kString;
            r.stringKind = c;
        } else {
            // Alt and a key, or Escape twice.
            r.state = c == '\x1b' ? kEscape : kGround;
            aKey();
        }
        return;
    case kCsi:
        if (c >= 0x40 && c <= 0x7e) {
            r.state = kGround;
            csi(r.body.empty() ? std::string(" ") : r.body, c);
        } else if (c >= 0x20 && c < 0x40) {
            if (r.body.size() < kLongest) r.body += c;
        } else {
            r.state = c == '\x1b' ? kEscape : kGround;
            aKey();
        }
        return;
    case kSs3:
        // F1 to F4 and the keypad in application mode.
        r.state = kGround;
        aKey();
        return;
    case kString:
        if (c == '\x1b') r.state = kStringEscape;
        else if (c == '\x07') {
            r.state = kGround;
            string(r.stringKind, r.body);
        } else if (r.body.size() < kLongest) r.body += c;
        return;
    case kStringEscape:
        // ESC \ ends the string; any other escape inside one is its text.
        if (c == '\\') {
            r.state = kGround;
            string(r.stringKind, r.body);
        } else {
            r.state = c == '\x1b' ? kStringEscape : kString;
        }
        return;
    }
}

}  // namespace

void ttyInput(const char* bytes, size_t n) {
    if (!bytes) {
        if (reader.state == kEscape) {
            reader.state = kGround;
            aKey();
        }
        return;
    }
    for (size_t i = 0; i < n; ++i) step(bytes[i]);
}

bool ttyEscapePending() { return reader.state == kEscape; }

void ttyInputReset() { reader = Reader{}; }

}  // namespace tonscape
