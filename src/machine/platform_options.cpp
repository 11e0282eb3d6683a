// The table of the platforms' options and what comes from it (see
// platform_options.h).
#include "machine/platform_options.h"

#include <algorithm>
#include <cstring>

#include "machine/shown.h"

namespace tonscape {

// Row order matters twice: platformOptionsHelp prints the rows in it, and nearestOption settles a
// tie for the earlier one. Each help line needs its own tab and closing newline, since the help
// code cuts at both without checking that they are there. Names are lower case, because
// nearestOption lowers only the typed word before comparing. Alternatives in `needs` stand around
// a bare '|', without spaces, as each piece is looked up exactly as cut.
const PlatformOption kPlatformOptions[] = {
    {"--speed", OptionValue::kRequired,
     "=N\tN figures a second, 100 to 100000000 (default 3000)\n"
     "=max\tunpaced, as fast as the machine draws (a full-screen\n"
     "\tstrobe in Grafitti and Concrete Jungle)\n",
     kForAll, nullptr},
    {nullptr, OptionValue::kNone, "Ctrl+F12, Ctrl+F11\tin the window or the terminal: a step faster or slower\n",
     kForLive, nullptr},
    {"--gain", OptionValue::kRequired,
     "=N\tthe sound N decibels louder (-40 to +40) before it is\n"
     "\tread, for quiet music (default: as it comes)\n"
     "=auto\ta gain that follows the level\n",
     kForAll, nullptr},
    {"--input", OptionValue::kRequired,
     "=music\tthe music playing: the monitor of the default output\n"
     "=mic\tthe default capture source (as -p559)\n"
     "=NAME\ta sound source by its name or a part of its name or\n"
     "\tdescription (--list-inputs lists them)\n"
     "=FILE\ta sound file (- reads standard input), played and\n"
     "\tpictured; its end ends the run\n",
     kForLive | kForPage, nullptr},
    {"--input-format", OptionValue::kRequired,
     "=R:B:C\tthe FILE is raw sound (a player's FIFO) at R frames a\n"
     "\tsecond of B bits (8, 16, 32 or f) in C channels:\n"
     "\tpictured, not played\n",
     kForLive | kForPage, nullptr},
    {"--list-inputs", OptionValue::kNone, "\tthe sound sources with their -P numbers\n", kForLive | kForPage, nullptr},
    {"--fullscreen", OptionValue::kNone, "\tstart in full screen\n", kForWindow, nullptr},
    {"--window", OptionValue::kRequired, "=WxH\tthe window's first size in pixels, 80x50 to\n\t16384x16384\n", kForWindow,
     nullptr},
    {"--screen", OptionValue::kRequired, "=N\tthe window, and its full screen, on display N\n", kForWindow, nullptr},
    {"--list-screens", OptionValue::kNone, "\tthe displays with their numbers and sizes\n", kForWindow, nullptr},
    {"--on-top", OptionValue::kNone, "\tthe window stays above the others\n", kForWindow, nullptr},
    {nullptr, OptionValue::kNone,
     "Alt+Enter\tin the window: full screen, or back (as a double click)\n"
     "Ctrl+1 ... Ctrl+4\tin the window or the terminal: the program afresh in\n"
     "\tRectangle, Ellipse, Grafitti or Concrete Jungle mode\n"
     "Ctrl+0\tin the window or the terminal: the program afresh with\n"
     "\tthe fill toggled\n"
     "Ctrl+F5\tin the window or the terminal: the picture saved as PNG\n"
     "\tfiles in the pictures folder\n"
     "Ctrl+Shift+F5\tin the window: a recording started or stopped, as\n"
     "\tan .mp4 in the videos folder\n",
     kForWindow, nullptr},
    {"--record", OptionValue::kRequired,
     "=FILE\trecord the pictures and their sound as a video: .mp4,\n"
     "\t.webm or .mkv, at --size, --fps, --quality and --preset\n"
     "\tas a render\n",
     kForWindow, nullptr},
    {"--terminal", OptionValue::kOptional,
     "\tdraw in this terminal instead of a window, the best way\n"
     "\tit has: kitty's images, sixel, or half blocks\n"
     "=WAY\tthat way: kitty, sixel or blocks\n",
     kForTerminal, nullptr},
    {"--render", OptionValue::kRequired,
     "=FILE\tmake a video of a sound file (- reads standard input)\n"
     "\tinstead of opening a window\n",
     kForVideo, nullptr},
    {"--output", OptionValue::kRequired,
     "=FILE\tthe video: .mp4 (H.264, AAC), .webm (VP9, Opus) or .mkv\n"
     "\t(lossless, the input's own sound); default: the input's\n"
     "\tname, the mode unless filled Rectangle, .mp4\n",
     kForVideo, "--render"},
    {"--size", OptionValue::kRequired,
     "=WxH\tthe video's size, even, 320x200 to 7680x4320\n"
     "=NAME\t720p, 1080p, 4k, vertical (1080x1920) or square\n"
     "\t(1080x1080); default 1440x1080\n",
     kForVideo | kForWindow, "--render|--record"},
    {"--fit", OptionValue::kRequired,
     "=bars\tthe whole picture, black bars around it (default)\n"
     "=crop\tthe frame filled, the picture's edges cut evenly\n",
     kForVideo, "--render"},
    {"--fps", OptionValue::kRequired, "=N\tframes a second, 1 to 240 (default 60)\n", kForVideo | kForWindow,
     "--render|--record"},
    {"--seed", OptionValue::kRequired, "=N\tthe generator's seed in a render, 0 to 65535 (default 0)\n", kForVideo,
     "--render"},
    {"--start", OptionValue::kRequired, "=T\trender from T on: seconds (12.5), m:ss.d or h:mm:ss.d\n", kForVideo,
     "--render"},
    {"--duration", OptionValue::kRequired, "=T\trender T of the sound (default: to its end)\n", kForVideo, "--render"},
    {"--end", OptionValue::kRequired, "=T\tor render up to T of the sound\n", kForVideo, "--render"},
    {"--quality", OptionValue::kRequired,
     "=N\tthe encoder's crf, lower is better and bigger: .mp4 1\n"
     "\tto 51 (default 21), .webm 0 to 63 (default 32)\n",
     kForVideo | kForWindow, "--render|--record"},
    {"--preset", OptionValue::kRequired, "=NAME\tH.264's speed preset for .mp4 (default veryfast)\n",
     kForVideo | kForWindow, "--render|--record"},
    {"--help", OptionValue::kNone, "\tthis text\n", kForAll, nullptr},
};
const size_t kPlatformOptionCount = sizeof kPlatformOptions / sizeof kPlatformOptions[0];

namespace {

// Control characters in what the user typed are shown escaped.
std::string line(const std::string& text) { return "Tonscape: " + shown(text) + "\n"; }

// The word up to its '=' (all of it without one).
std::string nameOf(const char* arg) { return std::string(arg, std::strcspn(arg, "=")); }

// An exact, case-sensitive match on a word already cut at its '='; "--Speed" is not found here and
// goes on to nearestOption for a suggestion. Nameless help rows are passed over, so an option
// found here has a name.
const PlatformOption* optionNamed(const std::string& name) {
    for (const PlatformOption& o : kPlatformOptions)
        if (o.name && name == o.name) return &o;
    return nullptr;
}

// Reads t.option->name without a null check: what is in `taken` came through optionNamed. Only
// presence counts, so "--render" without a value is given too.
bool given(const PlatformArgs& args, const std::string& name) {
    for (const TakenOption& t : args.taken)
        if (name == t.option->name) return true;
    return false;
}

// One bit per runner, to be tested against an option's `uses`. A new Runner needs its case here.
unsigned useOf(Runner r) {
    switch (r) {
    case Runner::kWindow:
        return kForWindow;
    case Runner::kTerminal:
        return kForTerminal;
    case Runner::kRender:
        return kForRender;
    case Runner::kPage:
        return kForPage;
    case Runner::kPageVideo:
        return kForPageVideo;
    }
    // For a value outside the enum: no bit is set, so no option would count as of use.
    return 0;
}

// The line for an option the runner has no use for.
std::string noUse(const PlatformOption& o, Runner r) {
    const std::string name = o.name;
    switch (r) {
    // --render is answered before the general test because its uses include kForPageVideo: it
    // would otherwise get the line about an option of a video, instead of being told how to choose
    // the sound file.
    case Runner::kPage:
        if (name == "--render")
            return name + " makes a video of a sound file: choose one with the button \"Make a video\", or drop it "
                          "on the page";
        if (o.uses & kForPageVideo) return name + " is an option of a video: use the button \"Make a video\"";
        if (o.uses & kForRender)
            return name + " is not available in the browser: render videos with the desktop program "
                          "(tonscape --render=FILE)";
        return name + " is not available in the browser";
    case Runner::kPageVideo:
        // For instance --input, which the live page takes but a video does not: there the sound is
        // the chosen file.
        if (o.uses & kForPage) return name + " is an option of the live run: a video is made of the chosen sound file";
        if (o.uses & kForRender)
            return name + " is not available in the browser: render videos with the desktop program "
                          "(tonscape --render=FILE)";
        return name + " is not available in the browser";
    case Runner::kRender:
        return name + " has no use with --render";
    case Runner::kTerminal:
        return name + " has no use with --terminal";
    // The window comes here only for an option whose needs are met, as takePlatformOptions tries
    // needsLine first for that runner.
    case Runner::kWindow:
        break;
    }
    return name + " needs --terminal";
}

// The line for an option given without any of those it needs: "--render"
// says what that is for; several are named as alternatives.
std::string needsLine(const TakenOption& t) {
    const PlatformOption& o = *t.option;
    std::string needs = o.needs, alternatives;
    // Walks the pieces between the bars. "--render|--record" is 17 characters: the first pass cuts
    // 0 to 8, the second 9 to 17, which leaves `at` at 18 and ends the loop. The result is
    // "--render=FILE or --record=FILE".
    for (size_t at = 0; at <= needs.size();) {
        // find gives npos after the last bar; min turns that into the end of the text, which is
        // also how the last piece is known below and gets " or " instead of a comma.
        size_t bar = std::min(needs.find('|', at), needs.size());
        std::string one = needs.substr(at, bar - at);
        if (!alternatives.empty()) alternatives += bar == needs.size() ? " or " : ", ";
        alternatives += one + "=FILE";
        at = bar + 1;
    }
    if (needs == "--render") alternatives += ", the sound to picture";
    return std::string(t.arg) + " needs " + alternatives;
}

// The same walk as needsLine, stopping at the first alternative that was given; one is enough. The
// order on the command line plays no part, since `args.taken` is complete by the time this is
// asked.
bool needsMet(const PlatformArgs& args, const PlatformOption& o) {
    if (!o.needs) return true;
    std::string needs = o.needs;
    for (size_t at = 0; at <= needs.size();) {
        size_t bar = std::min(needs.find('|', at), needs.size());
        if (given(args, needs.substr(at, bar - at))) return true;
        at = bar + 1;
    }
    return false;
}

// A nonzero status doubles as the mark that a refusal stands. Callers therefore go on after
// refusing, and the order of their checks decides which message the user sees.
void refuse(PlatformArgs& args, const std::string& text) {
    if (args.status) return;   // the first refusal is said
    args.status = 2;
    args.message = line(text);
}

// Optimal string alignment distance: the edits (insert, delete, change, swap
// two neighbours) from a to b.
size_t editDistance(const std::string& a, const std::string& b) {
    // d[i][j] is the distance between the first i characters of a and the first j of b. The whole
    // table is kept, not just one earlier row, because a swap looks back two rows.
    std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
    // Against an empty text, each character costs one edit: a deletion here, an insertion in the
    // next loop.
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
    for (size_t i = 1; i <= a.size(); ++i) {
        for (size_t j = 1; j <= b.size(); ++j) {
            size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
            // Two neighbours exchanged cost one edit, not two changes: "--spede" is 1 from
            // "--speed". The bounds on i and j come first because the test reads two characters
            // back.
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
                d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    }
    return d[a.size()][b.size()];
}

// ASCII letters only, whatever the locale; other bytes, UTF-8 among them, pass through unchanged.
std::string lowered(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

}  // namespace

const PlatformOption* nearestOption(const std::string& word) {
    const std::string low = lowered(word);
    const PlatformOption* best = nullptr;
    size_t bestDistance = SIZE_MAX;
    for (const PlatformOption& o : kPlatformOptions) {
        // Rows without a name are help text only and cannot be suggested.
        if (!o.name) continue;
        const std::string name = o.name;
        // Case alone, or one letter in four (dashes aside) wrong at most.
        size_t allowed = low == name ? 0 : std::max<size_t>(1, (name.size() - 2) / 4);
        // The limit grows with the name: "--speed" has 5 letters and allows 1 edit,
        // "--list-screens" has 12 characters after the dashes and allows 3. A word that differs in
        // case alone has distance 0 and passes its limit of 0.
        size_t d = editDistance(low, name);
        // Strictly less, so the earlier row wins a tie: "--sped" is one edit from both --speed and
        // --seed, and --speed is suggested.
        if (d <= allowed && d < bestDistance) {
            best = &o;
            bestDistance = d;
        }
    }
    return best;
}

// Works in two passes. The first sorts the words and fills `taken`; only then is the runner known,
// and the second pass checks uses and needs against it. That is why "--fps=30 --render=a.wav" and
// the reverse order are judged alike. An unknown word or an unwanted value is refused in the first
// pass, so it is reported ahead of an option without a use.
PlatformArgs takePlatformOptions(int& argc, char** argv, Host host) {
    PlatformArgs args;
    // argv[0], the program's name, stays where it is; an empty argv has none to keep.
    int kept = argc > 0 ? 1 : 0;
    for (int i = kept; i < argc; ++i) {
        const char* arg = argv[i];
        // Kept words are moved down over the taken ones. `kept` never passes i, so no word is
        // overwritten before it is read. A lone "--" is kept as well, and the words after it are
        // still examined.
        if (std::strncmp(arg, "--", 2) != 0 || !arg[2]) {
            argv[kept++] = argv[i];
            continue;
        }
        const std::string name = nameOf(arg);
        const PlatformOption* o = optionNamed(name);
        // An unknown word leaves argv but is not put in `taken`, whose entries all point at a
        // table row.
        if (!o) {
            const PlatformOption* near = nearestOption(name);
            refuse(args, std::string(arg) + " is not an option" +
                             (near ? std::string("; did you mean ") + near->name + "?" : std::string()) +
                             " (tonscape --help lists them)");
            continue;
        }
        // The first '=' splits the word, so "--input=a=b" has the value "a=b". "--speed=" gives an
        // empty value, "--speed" a null one; a missing required value is not refused here.
        const char* eq = std::strchr(arg, '=');
        if (o->value == OptionValue::kNone && eq) refuse(args, name + " takes no value: give " + name + " alone");
        // Holds pointers into the argv strings, not copies, so those strings must outlive the
        // PlatformArgs. Moving words within argv does not disturb them.
        args.taken.push_back({o, arg, eq ? eq + 1 : nullptr});
        if (!std::strcmp(o->name, "--help")) args.help = true;
    }
    argc = kept;
    // argv needs a slot at its old argc, as main's has: when nothing was taken, that is the one
    // written.
    argv[argc] = nullptr;
    // The host decides first, so --render on the page leaves the runner as it is. On the desktop
    // --render goes before --terminal; given both, --terminal is then refused as having no use
    // with --render.
    if (host == Host::kPage)
        args.runner = Runner::kPage;
    else if (host == Host::kPageVideo)
        args.runner = Runner::kPageVideo;
    else if (given(args, "--render"))
        args.runner = Runner::kRender;
    else if (given(args, "--terminal"))
        args.runner = Runner::kTerminal;
    const unsigned use = useOf(args.runner);
    for (const TakenOption& t : args.taken) {
        // In the window, the option that would make it of use is the one to
        // name (--output wants --render); elsewhere it has none.
        bool ofUse = t.option->uses & use;
        // In the window, "--output=a.mp4" alone falls through to the next test and is told that it
        // needs --render=FILE. With --terminal, the same word is told here that it has no use. The
        // page making a video skips the needs, as no --render is given there.
        if (!ofUse && args.runner != Runner::kWindow) refuse(args, noUse(*t.option, args.runner));
        else if (args.runner != Runner::kPageVideo && !needsMet(args, *t.option)) refuse(args, needsLine(t));
        else if (!ofUse) refuse(args, noUse(*t.option, args.runner));
    }
    return args;
}

// Lets a later word override an earlier one. The pointer leads into args.taken and holds only
// while that vector is neither changed nor destroyed.
const TakenOption* lastOption(const PlatformArgs& args, const char* name) {
    const TakenOption* last = nullptr;
    for (const TakenOption& t : args.taken)
        if (!std::strcmp(t.option->name, name)) last = &t;
    return last;
}

// The entries are copies, but their pointers still lead to the table and to the argv strings.
std::vector<TakenOption> optionsNamed(const PlatformArgs& args, const char* name) {
    std::vector<TakenOption> all;
    for (const TakenOption& t : args.taken)
        if (!std::strcmp(t.option->name, name)) all.push_back(t);
    return all;
}

// A row is printed when it shares at least one bit with `uses`, so a set such as kForDesktop
// gathers the rows of several runners.
std::string platformOptionsHelp(unsigned uses) {
    constexpr size_t kFormWidth = 21;   // the column where the words begin
    std::string out;
    for (const PlatformOption& o : kPlatformOptions) {
        if (!(o.uses & uses)) continue;
        const char* p = o.help;
        while (*p) {
            const char* tab = std::strchr(p, '\t');
            const char* end = std::strchr(p, '\n');
            std::string form(p, tab), what(tab + 1, end);
            // The name goes before each form, and on a row's first line even without one, as for a
            // switch: "=max" becomes "--speed=max", while the continuation line after it keeps an
            // empty form and is only indented.
            if (!form.empty() || p == o.help) form = (o.name ? std::string(o.name) : std::string()) + form;
            std::string row = "  " + form;
            // "--speed=N" is 9 characters and gets 12 spaces. "--input-format=R:B:C" is 20 and
            // gets the single space, which still reaches the column; a longer form would push its
            // words to the right.
            row += form.size() < kFormWidth - 1 ? std::string(kFormWidth - form.size(), ' ') : std::string(" ");
            out += row + what + "\n";
            p = end + 1;
        }
    }
    return out;
}

}  // namespace tonscape
