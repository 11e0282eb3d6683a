// What the terminal sends, read as keys or answers: a table of what arrives
// (in one read or split between reads) and what it must do.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "desktop/host.h"
#include "machine/speed.h"
#include "tty/tty.h"

namespace tonscape {
namespace {

struct Case {
    const char* name;
    std::vector<std::string> reads;   // "" stands for the lone escape's time running out
    bool key;
    int32_t speed;                    // the speed after, from 3000
    bool attributes, sixel, kitty, rgb;
    uint64_t reports;
};

void reset() {
    ttyInputReset();
    keyWaiting.store(false);
    machineSpeed.store(kSpeedDefault);
    ttyAnswers.attributes.store(false);
    ttyAnswers.sixel.store(false);
    ttyAnswers.kitty.store(false);
    ttyAnswers.rgb.store(false);
    ttyAnswers.reports.store(0);
}

TEST(TtyInput, KeysAndAnswers) {
    const Case cases[] = {
        {"a letter", {"q"}, true, 3000, false, false, false, false, 0},
        {"Enter", {"\r"}, true, 3000, false, false, false, false, 0},
        {"an arrow", {"\x1b[A"}, true, 3000, false, false, false, false, 0},
        {"F1", {"\x1bOP"}, true, 3000, false, false, false, false, 0},
        {"Alt+x", {"\x1bx"}, true, 3000, false, false, false, false, 0},
        {"Escape, alone", {"\x1b", ""}, true, 3000, false, false, false, false, 0},
        {"Ctrl+F12", {"\x1b[24;5~"}, false, 6000, false, false, false, false, 0},
        {"Ctrl+F11", {"\x1b[23;5~"}, false, 1500, false, false, false, false, 0},
        {"Ctrl+F12 split by a slow link", {"\x1b", "[24;", "5~"}, false, 6000, false, false, false, false, 0},
        {"F12 without Ctrl", {"\x1b[24~"}, true, 3000, false, false, false, false, 0},
        {"DA1 with sixel", {"\x1b[?63;1;2;4;6c"}, false, 3000, true, true, false, false, 0},
        {"DA1 without", {"\x1b[?62;22;42c"}, false, 3000, true, false, false, false, 0},
        {"DA1 in two reads", {"\x1b[?6", "2;4c"}, false, 3000, true, true, false, false, 0},
        {"DA2", {"\x1b[>1;4000;0c"}, false, 3000, false, false, false, false, 0},
        {"kitty's OK", {"\x1b_Gi=31;OK\x1b\\"}, false, 3000, false, false, true, false, 0},
        {"kitty's error", {"\x1b_Gi=31;EINVAL:bad\x1b\\"}, false, 3000, false, false, false, false, 0},
        {"XTGETTCAP RGB", {"\x1bP1+r524742=38\x1b\\"}, false, 3000, false, false, false, true, 0},
        {"XTGETTCAP no RGB", {"\x1bP0+r524742\x1b\\"}, false, 3000, false, false, false, false, 0},
        {"an OSC answer ended by BEL", {"\x1b]11;rgb:0000/0000/0000\x07"}, false, 3000, false, false, false, false, 0},
        {"status reports", {"\x1b[0n\x1b[0n"}, false, 3000, false, false, false, false, 2},
        {"a cursor report", {"\x1b[12;40R"}, false, 3000, false, false, false, false, 0},
        {"all the answers, then a key", {"\x1b_Gi=31;OK\x1b\\\x1bP1+r524742=38\x1b\\\x1b[?62;4c\x1b[0nq"},
         true, 3000, true, true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        for (const std::string& r : c.reads) ttyInput(r.empty() ? nullptr : r.data(), r.size());
        EXPECT_EQ(keyWaiting.load(), c.key);
        EXPECT_EQ(machineSpeed.load(), c.speed);
        EXPECT_EQ(ttyAnswers.attributes.load(), c.attributes);
        EXPECT_EQ(ttyAnswers.sixel.load(), c.sixel);
        EXPECT_EQ(ttyAnswers.kitty.load(), c.kitty);
        EXPECT_EQ(ttyAnswers.rgb.load(), c.rgb);
        EXPECT_EQ(ttyAnswers.reports.load(), c.reports);
    }
}

TEST(TtyInput, AnEscapeWaitsForTheRestOfItsSequence) {
    reset();
    ttyInput("\x1b", 1);
    EXPECT_TRUE(ttyEscapePending());
    EXPECT_FALSE(keyWaiting.load());
    ttyInput("[", 1);
    EXPECT_FALSE(ttyEscapePending());
}

}  // namespace
}  // namespace tonscape
