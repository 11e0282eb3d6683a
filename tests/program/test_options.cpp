// The command line: flags, values, errors and the help screen.
#include <cstring>
#include <string>
#include <vector>

#include "program_test.h"

using namespace programtest;

namespace {

struct Parsed {
    int16_t result;
    std::string out;
};

// Runs one command line through parseArgs and pairs its return value with everything it printed.
// It does not reset the settings, so a caller that checks them must call resetSettings first. Args
// is a named local so that its argv array lives through the call, and the capture starts before
// parseArgs so that no output is missed.
Parsed parse(std::vector<std::string> args) {
    Args a(std::move(args));
    StdoutCapture cap;
    int16_t r = tonscape::parseArgs(a.argc(), a.argv.data());
    return {r, cap.finish()};
}

// Printed ahead of the help screen when the fill value, once cut to 16 bits, is neither 0 nor 1.
const std::string kBadF = "Tonscape ERROR:  -f0 or -f1 only.\n";
// Takes the flag as the program echoes it, at most the flag character and one lowered letter, so
// "-X" is expected as "-x".
std::string badFlag(const std::string& shown) { return "Tonscape ERROR:  Bad command line flag " + shown + " used.\n"; }

// Arguments that must parse silently with result 0, and the three settings they leave behind. The
// row with no arguments pins the defaults: 'r', 1 and 559.
struct Accepted {
    std::vector<std::string> args;
    char mode;
    int16_t fill;
    uint16_t port;
};

class OptionsTest : public ProgramTest {};

TEST_F(OptionsTest, AcceptedCommandLinesSetTheSettings) {
    // Numbers keep only their low 16 bits. "-p24fh" ends in h, so it is 2*256 + 4*16 + 15 = 591,
    // while "-p22f" is read as decimal and stops at f, giving 22. Twenty nines are 10^20 - 1, and
    // 65536 divides 10^20, so 65535 remains; the negative of it leaves 1.
    const Accepted cases[] = {
        {{}, 'r', 1, 559},
        {{"-r"}, 'r', 1, 559},
        {{"-e"}, 'e', 1, 559},
        {{"/E"}, 'e', 1, 559},
        {{"-G"}, 'g', 1, 559},
        {{"/g"}, 'g', 1, 559},
        {{"-j"}, 'j', 1, 559},
        {{"/J"}, 'j', 1, 559},
        {{"-e", "-r"}, 'r', 1, 559},
        {{"-rectangle"}, 'r', 1, 559},
        {{"-Ellipse!"}, 'e', 1, 559},
        {{"-j", "-g", "-e"}, 'e', 1, 559},
        // Fill values.
        {{"-f0"}, 'r', 0, 559},
        {{"/F0"}, 'r', 0, 559},
        {{"-f1"}, 'r', 1, 559},
        {{"-f1x"}, 'r', 1, 559},
        {{"-f"}, 'r', 0, 559},
        {{"-f 1"}, 'r', 1, 559},
        {{"-f\t+1"}, 'r', 1, 559},
        {{"-f0", "-f1"}, 'r', 1, 559},
        {{"-f65536"}, 'r', 0, 559},   // wraps to 0
        {{"-f65537"}, 'r', 1, 559},   // wraps to 1
        // Port values, hexadecimal when they end in h.
        {{"-p24fh"}, 'r', 1, 591},
        {{"-P24FH"}, 'r', 1, 591},
        {{"/p24Fh"}, 'r', 1, 591},
        {{"-p22fh"}, 'r', 1, 559},
        {{"-p559"}, 'r', 1, 559},
        {{"-p22f"}, 'r', 1, 22},
        {{"-p0x22f"}, 'r', 1, 0},
        {{"-p"}, 'r', 1, 0},
        {{"-ph"}, 'r', 1, 0},
        {{"-p12345h"}, 'r', 1, 0x2345},
        {{"-pffffh"}, 'r', 1, 65535},
        {{"-p1gh"}, 'r', 1, 1},       // hex reading stops at g
        {{"-p-1"}, 'r', 1, 65535},
        {{"-p-32768"}, 'r', 1, 32768},
        {{"-p65536"}, 'r', 1, 0},
        {{"-p65537"}, 'r', 1, 1},
        {{"-p99999999999999999999"}, 'r', 1, 65535},
        {{"-p-99999999999999999999"}, 'r', 1, 1},
        {{"-p 42"}, 'r', 1, 42},
        {{"-p \t 42x"}, 'r', 1, 42},
        {{"-p+7"}, 'r', 1, 7},
        {{"-p+"}, 'r', 1, 0},
        {{"-p--5"}, 'r', 1, 0},
        {{"-p\n5"}, 'r', 1, 0},       // only spaces and tabs are skipped
        {{"-p100", "-p200"}, 'r', 1, 200},
        // Arguments without a flag character are ignored.
        {{"foo"}, 'r', 1, 559},
        {{"e", "j", "f0", ""}, 'r', 1, 559},
        {{"-e", "x-g", "/f0", "-p24fh"}, 'e', 0, 591},
    };
    for (const Accepted& c : cases) {
        std::string line;
        // Brackets keep empty arguments and embedded blanks visible in a failure message.
        for (const std::string& a : c.args) line += "[" + a + "]";
        SCOPED_TRACE(line);
        // Settings outlive a parse, so without this a row would start from the previous row's
        // mode, fill and port.
        tonscape::resetSettings();
        Parsed p = parse(c.args);
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(p.out, "");
        EXPECT_EQ(tonscape::paintMode, c.mode);
        EXPECT_EQ(tonscape::fillMode, c.fill);
        EXPECT_EQ(tonscape::inPort, c.port);
    }
}

// Arguments that must end parsing with result 1, the full text printed on the way, and the status
// left in stopStatus: 0 for help, 2 for an error.
struct Stopped {
    std::vector<std::string> args;
    std::string out;
    int status;
};

TEST_F(OptionsTest, HelpAndErrorsPrintTheirTextsAndStop) {
    const std::string help = kHelp;
    const Stopped cases[] = {
        {{"-?"}, help, 0},
        {{"/?"}, help, 0},
        {{"-h"}, help, 0},
        {{"-H"}, help, 0},
        {{"/help"}, help, 0},
        {{"-?", "-x"}, help, 0},
        {{"-f2"}, kBadF + help, 2},
        {{"-f-1"}, kBadF + help, 2},
        {{"-F9"}, kBadF + help, 2},
        {{"-f65535"}, kBadF + help, 2},
        {{"-X"}, badFlag("-x") + help, 2},
        {{"/q"}, badFlag("/q") + help, 2},
        {{"/Q"}, badFlag("/q") + help, 2},
        {{"-1"}, badFlag("-1") + help, 2},
        {{"--"}, badFlag("--") + help, 2},
        {{"-x", "-?"}, badFlag("-x") + help, 2},
        {{"-x", "-y"}, badFlag("-x") + help, 2},
        // A flag character alone: no letter, and no NUL in its place.
        {{"-"}, badFlag("-") + help, 2},
        {{"/"}, badFlag("/") + help, 2},
        // Only A-Z are lowered; other bytes are shown as given.
        {{"-\xC4"}, badFlag("-\xC4") + help, 2},
    };
    for (const Stopped& c : cases) {
        std::string line;
        for (const std::string& a : c.args) line += "[" + a + "]";
        SCOPED_TRACE(line);
        tonscape::resetSettings();
        // No row expects -1, so a status left over from the row before cannot pass for a new one.
        tonscape::stopStatus = -1;
        Parsed p = parse(c.args);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(p.out, c.out);
        // A std::string can hold a NUL, so a terminator printed as the missing letter of a lone
        // "-" would be found here.
        EXPECT_EQ(p.out.find('\0'), std::string::npos);
        EXPECT_EQ(tonscape::stopStatus, c.status);
    }
}

// Settings before the stopping argument stay changed; the ones after it are
// never read.
TEST_F(OptionsTest, ArgumentsAfterAStopAreNotExamined) {
    struct Case {
        std::vector<std::string> args;
        char mode;
        uint16_t port;
        int status;
    };
    // In the second row "-j" and "-p100" take effect, "-f5" stops with status 2, and "-e" and
    // "-p7" must leave mode 'j' and port 100 alone.
    const Case cases[] = {
        {{"-e", "-x", "-g", "-p1"}, 'e', 559, 2},
        {{"-j", "-p100", "-f5", "-e", "-p7"}, 'j', 100, 2},
        {{"-g", "-?", "-e", "-p7"}, 'g', 559, 0},
        {{"-p24fh", "-h", "-x"}, 'r', 591, 0},
    };
    for (const Case& c : cases) {
        // Each row needs at least two arguments, since both are indexed here.
        SCOPED_TRACE(c.args[0] + " " + c.args[1]);
        tonscape::resetSettings();
        Parsed p = parse(c.args);
        EXPECT_EQ(p.result, 1);
        EXPECT_EQ(tonscape::paintMode, c.mode);
        EXPECT_EQ(tonscape::inPort, c.port);
        EXPECT_EQ(tonscape::stopStatus, c.status);
    }
}

// Arguments far longer than a 16-bit count: the value is still all the text
// after the flag letter.
TEST_F(OptionsTest, VeryLongArgumentsAreReadWhole) {
    struct Case {
        std::string arg;
        char mode;
        uint16_t port;
    };
    // The long values wrap instead of saturating. A run of 40000 ones is (10^40000 - 1) / 9, which
    // modulo 65536 is 29127, because 9 * 29127 = 262143 = 4 * 65536 - 1. In the "-pa" row the
    // final h selects hexadecimal although reading stops at the first z, giving 10.
    const Case cases[] = {
        {"-p" + std::string(40000, '1'), 'r', 29127},
        {"-p" + std::string(70000, '9'), 'r', 65535},
        {"-p5" + std::string(40000, 'x'), 'r', 5},
        {"-pa" + std::string(40000, 'z') + "h", 'r', 10},
        {"-p" + std::string(40000, '0') + "1fh", 'r', 0x1F},
        {"-E" + std::string(70000, 'Q'), 'e', 559},
    };
    for (const Case& c : cases) {
        // Eight characters identify the row without putting tens of thousands into the trace.
        SCOPED_TRACE(c.arg.substr(0, 8));
        tonscape::resetSettings();
        Parsed p = parse({c.arg});
        EXPECT_EQ(p.result, 0);
        EXPECT_EQ(tonscape::paintMode, c.mode);
        EXPECT_EQ(tonscape::inPort, c.port);
    }
    // Only the output is compared from here on, so the settings are not reset. The message shows
    // just the first two characters, with Z lowered.
    Parsed bad = parse({"-" + std::string(50000, 'Z')});
    EXPECT_EQ(bad.out, badFlag("-z") + kHelp);
    // 40000 sevens wrap to 7 * 29127 modulo 65536 = 7281, which is not a valid fill.
    Parsed badFill = parse({"-f" + std::string(40000, '7')});
    EXPECT_EQ(badFill.out, kBadF + kHelp);
}

TEST_F(OptionsTest, HelpScreenIsPrintedExactly) {
    StdoutCapture cap;
    tonscape::cmdLineSyntax();
    EXPECT_EQ(cap.finish(), kHelp);
}

TEST(Rightstr, GivesTheLastNCharacters) {
    struct Case {
        const char* src;
        int16_t n;
        const char* want;
    };
    // A count beyond the length gives the whole string, and zero or a negative count gives an
    // empty one.
    const Case cases[] = {
        {"abcdef", 3, "def"}, {"abcdef", 1, "f"}, {"abcdef", 6, "abcdef"}, {"abcdef", 9, "abcdef"},
        {"abcdef", 0, ""},    {"abcdef", -1, ""}, {"abcdef", -32768, ""},  {"", 4, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.src) + " " + std::to_string(c.n));
        char dst[16];
        // With the buffer full of '#', the text can match only if rightstr writes both the
        // characters and the terminator.
        std::memset(dst, '#', sizeof dst);
        // Compares addresses, not text: rightstr must return the destination it was given.
        EXPECT_EQ(tonscape::rightstr(dst, c.src, c.n), dst);
        EXPECT_STREQ(dst, c.want);
    }
}

TEST(Htoi, ReadsLeadingHexDigitsAndUpperCasesInPlace) {
    struct Case {
        const char* in;
        int16_t value;
        const char* after;
    };
    // The value stops at the first character that is not a hex digit, but upper-casing runs to the
    // end: "7-f" gives 7 and becomes "7-F". Only the low 16 bits stay, as a signed number, so
    // "ffff" is -1 and "10000" is 0.
    const Case cases[] = {
        {"24fh", 0x24F, "24FH"},   {"24FH", 0x24F, "24FH"}, {"12345h", 0x2345, "12345H"},
        {"ffff", -1, "FFFF"},      {"10000", 0, "10000"},   {"h", 0, "H"},
        {"", 0, ""},               {"g1", 0, "G1"},         {"0aB9cdEf", static_cast<int16_t>(0xCDEF), "0AB9CDEF"},
        {"7-f", 7, "7-F"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.in);
        // htoi writes into its argument, so each literal is copied to a writable buffer first.
        char buf[32];
        std::strcpy(buf, c.in);
        EXPECT_EQ(tonscape::htoi(buf), c.value);
        EXPECT_STREQ(buf, c.after);
    }
}

}  // namespace
