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

// One row of the table: the bytes as they arrive, then the state expected once the last piece has
// been taken. Rows are filled by position, so the order of the fields matters. A row that stops
// after reports expects no mode, no fill toggle and no screenshot.
struct Case {
    const char* name;
    std::vector<std::string> reads;   // "" stands for the lone escape's time running out
    // True where the input must end the program's run; a terminal's answer or a speed key must
    // leave it false.
    bool key;
    int32_t speed;                    // the speed after, from 3000
    bool attributes, sixel, kitty, rgb;
    // A count, not a flag: two status reports in one read must give 2.
    uint64_t reports;
    char mode = 0;      // the mode asked for, or 0
    bool fill = false;  // the fill toggled
    bool shot = false;  // a screenshot asked for
};

// The parser's state and the results are globals shared by the tests, so each case starts here;
// otherwise half a sequence or a set flag would carry over into the next one.
void reset() {
    ttyInputReset();
    keyWaiting.store(false);
    // The rows' speeds rest on this default being 3000: Ctrl+F12 doubles it to 6000 and Ctrl+F11
    // halves it to 1500.
    machineSpeed.store(kSpeedDefault);
    ttyAnswers.attributes.store(false);
    ttyAnswers.sixel.store(false);
    ttyAnswers.kitty.store(false);
    ttyAnswers.rgb.store(false);
    ttyAnswers.reports.store(0);
    ttyAnswers.screenshot.store(false);
    askForMode(0);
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
        {"Ctrl+F5", {"\x1b[15;5~"}, false, 3000, false, false, false, false, 0, 0, false, true},
        {"F5 without Ctrl", {"\x1b[15~"}, true, 3000, false, false, false, false, 0},
        {"Shift+F5", {"\x1b[15;2~"}, true, 3000, false, false, false, false, 0},
        // The mode keys end the program's run too (keyWaiting), to start it
        // afresh in the mode asked for.
        {"Ctrl+1, modifyOtherKeys", {"\x1b[27;5;49~"}, true, 3000, false, false, false, false, 0, 'r'},
        {"Ctrl+2, modifyOtherKeys", {"\x1b[27;5;50~"}, true, 3000, false, false, false, false, 0, 'e'},
        {"Ctrl+3, CSI u", {"\x1b[51;5u"}, true, 3000, false, false, false, false, 0, 'g'},
        {"Ctrl+4, CSI u", {"\x1b[52;5u"}, true, 3000, false, false, false, false, 0, 'j'},
        {"Ctrl+0, CSI u", {"\x1b[48;5u"}, true, 3000, false, false, false, false, 0, 0, true},
        {"Ctrl+0, modifyOtherKeys", {"\x1b[27;5;48~"}, true, 3000, false, false, false, false, 0, 0, true},
        {"Ctrl+2 split by a slow link", {"\x1b[5", "0;5", "u"}, true, 3000, false, false, false, false, 0, 'e'},
        {"Ctrl+5 is no mode key", {"\x1b[53;5u"}, true, 3000, false, false, false, false, 0},
        {"Ctrl+Shift+1", {"\x1b[27;6;49~"}, true, 3000, false, false, false, false, 0},
        {"a plain 1 as CSI u", {"\x1b[49u"}, true, 3000, false, false, false, false, 0},
        {"Ctrl+a as CSI u", {"\x1b[97;5u"}, true, 3000, false, false, false, false, 0},
        {"all the answers, then a key", {"\x1b_Gi=31;OK\x1b\\\x1bP1+r524742=38\x1b\\\x1b[?62;4c\x1b[0nq"},
         true, 3000, true, true, true, true, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        reset();
        // Each piece is a separate call, so a sequence split between reads passes only if the
        // parser keeps its place from call to call. An empty piece becomes a null pointer with
        // length 0, which is how the escape's timeout is told.
        for (const std::string& r : c.reads) ttyInput(r.empty() ? nullptr : r.data(), r.size());
        EXPECT_EQ(keyWaiting.load(), c.key);
        EXPECT_EQ(machineSpeed.load(), c.speed);
        EXPECT_EQ(ttyAnswers.attributes.load(), c.attributes);
        // Sixel is parameter 4 of the DA1 answer, matched as a whole number: 62;22;42 contains the
        // digit 4 but must leave this false.
        EXPECT_EQ(ttyAnswers.sixel.load(), c.sixel);
        EXPECT_EQ(ttyAnswers.kitty.load(), c.kitty);
        EXPECT_EQ(ttyAnswers.rgb.load(), c.rgb);
        EXPECT_EQ(ttyAnswers.reports.load(), c.reports);
        // Ctrl+1 to Ctrl+4 ask for r, e, g and j. The modifier must be exactly 5, Ctrl alone: with
        // 6, Ctrl+Shift+1 is an ordinary key and asks for no mode.
        EXPECT_EQ(modeAsked(), c.mode);
        EXPECT_EQ(fillAsked(), c.fill);
        EXPECT_EQ(ttyAnswers.screenshot.load(), c.shot);
    }
}

// A first byte of escape may be the Escape key or the start of a longer sequence, so it must not
// count as a key yet.
TEST(TtyInput, AnEscapeWaitsForTheRestOfItsSequence) {
    reset();
    ttyInput("\x1b", 1);
    EXPECT_TRUE(ttyEscapePending());
    EXPECT_FALSE(keyWaiting.load());
    ttyInput("[", 1);
    // The bracket settles the question: a sequence has begun, so there is no lone escape left to
    // time out.
    EXPECT_FALSE(ttyEscapePending());
}

}  // namespace
}  // namespace tonscape
