// The command line: flags into settings, and the help screen.
#include <cstdio>
#include <cstring>
#include <string>

#include "tonscape.h"

namespace tonscape {

// Only A-Z change; every other byte is kept as it is.
static char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Leading spaces and tabs, an optional sign, then digits up to the first
// other character; no digits give 0. The value wraps modulo 65536, so any
// length of number is defined.
static int16_t readDecimal(const char* s) {
    while (*s == ' ' || *s == '\t') ++s;
    bool negative = false;
    if (*s == '+' || *s == '-') negative = (*s++ == '-');
    uint16_t v = 0;
    for (; *s >= '0' && *s <= '9'; ++s) v = static_cast<uint16_t>(v * 10u + static_cast<unsigned>(*s - '0'));
    if (negative) v = static_cast<uint16_t>(0u - v);
    return wrap16(v);
}

char* rightstr(char* dst, const char* src, int16_t n) {
    size_t len = std::strlen(src);
    if (n <= 0) {
        dst[0] = '\0';
        return dst;
    }
    size_t take = static_cast<size_t>(n) < len ? static_cast<size_t>(n) : len;
    std::memmove(dst, src + (len - take), take + 1);
    return dst;
}

int16_t htoi(char* s) {
    for (char* p = s; *p; ++p)
        if (*p >= 'a' && *p <= 'z') *p = static_cast<char>(*p - 'a' + 'A');
    uint16_t v = 0;
    for (; *s; ++s) {
        unsigned digit;
        if (*s >= '0' && *s <= '9')
            digit = static_cast<unsigned>(*s - '0');
        else if (*s >= 'A' && *s <= 'F')
            digit = static_cast<unsigned>(*s - 'A' + 10);
        else
            break;
        v = static_cast<uint16_t>(v * 16u + digit);
    }
    return wrap16(v);
}

void cmdLineSyntax() {
    static const char* const lines[] = {
        "Tonscape  - THE VISUAL ART OF SOUND\n\n",
        "Syntax: Tonscape [-flags]\n",
        "  Note: - or / are valid flag characters.  Case ignored.\n\n",
        "    Flag       Value\n",
        "    --------------------------------------------------------\n",
        "    -Pnnn      ADC input port address (appended with h for\n",
        "                 hex, otherwise decimal).\n",
        "    -R         Rectangle mode (default).\n",
        "    -E         Ellipse mode.\n",
        "    -G         Grafitti mode (inspired by Los Angeles).\n",
        "    -J         Concrete Jungle mode.\n",
        "    -Fn        Fill mode.  0 for nofill, 1 for fill (default).\n",
        "    -? or -h   This help screen.\n",
        "    --------------------------------------------------------\n\n",
        "Example: Tonscape -p24fh -e -f1\n",
    };
    for (const char* line : lines) std::fputs(line, stdout);
}

// Prints the help screen and records how the program is to end: 0 when the
// help was asked for, 2 after a usage error.
static int16_t stop(int status) {
    cmdLineSyntax();
    stopStatus = status;
    return 1;
}

int16_t parseArgs(int argc, char** argv) {
    for (int arg = 1; arg < argc; ++arg) {
        std::string a(argv[arg]);
        for (char& c : a) c = lowerAscii(c);
        if (a.empty() || (a[0] != '-' && a[0] != '/')) continue;

        // The value is the text after the flag character and letter. An
        // argument too long for a 16-bit count still gives all of it.
        std::string value(a.size() > 2 ? a.size() - 2 : 0, '\0');
        if (a.size() <= 2u + INT16_MAX)
            rightstr(value.data(), a.c_str(), wrap16(static_cast<int64_t>(a.size()) - 2));
        else
            value.assign(a, 2);

        switch (a[1]) {
        case '?':
        case 'h':
            return stop(0);
        case 'r':
        case 'e':
        case 'g':
        case 'j':
            paintMode = a[1];
            break;
        case 'f':
            fillMode = readDecimal(value.c_str());
            if (static_cast<uint16_t>(fillMode) > 1) {
                std::fputs("Tonscape ERROR:  -f0 or -f1 only.\n", stdout);
                return stop(2);
            }
            break;
        case 'p':
            if (!value.empty() && value.back() == 'h')
                inPort = static_cast<uint16_t>(htoi(value.data()));
            else
                inPort = static_cast<uint16_t>(readDecimal(value.c_str()));
            break;
        default:
            // A flag character alone has no letter: the message shows only
            // the flag character, never a NUL byte.
            std::fputs("Tonscape ERROR:  Bad command line flag ", stdout);
            std::fputc(a[0], stdout);
            if (a[1] != '\0') std::fputc(a[1], stdout);
            std::fputs(" used.\n", stdout);
            return stop(2);
        }
    }
    return 0;
}

}  // namespace tonscape
