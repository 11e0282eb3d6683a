// The platforms' own options, in one table: every word of the command line
// that begins with "--" (but "--" alone, which is the program's) is one of
// these or a mistake about one. They are taken out of argv before the
// program reads its flags, so that the program's texts and statuses stay
// its own. From the table come the taking-out, `--help`, the refusal of an
// option where it has no use or without the option it needs, and the line
// for a mistyped one; each platform then reads its values from the
// PlatformArgs it was given (speed.h, inputs.h, render/options.h).
//
// Pure C++: every platform shares it. Runs once, before the program starts.
#pragma once
#include <cstddef>
#include <string>
#include <vector>

namespace tonscape {

// Who runs the program for a command line.
enum class Runner {
    kWindow,     // the desktop's window (no --render, no --terminal)
    kTerminal,   // the desktop drawing in its terminal (--terminal)
    kRender,     // a sound file to a video (--render)
    kPage,       // the browser's page
    kPageVideo,  // the page making a video of the sound file given to it
};

// Where an option has a use: a set of Runners.
constexpr unsigned kForWindow = 1u << 0, kForTerminal = 1u << 1, kForRender = 1u << 2, kForPage = 1u << 3,
                   kForPageVideo = 1u << 4;
constexpr unsigned kForLive = kForWindow | kForTerminal;
constexpr unsigned kForDesktop = kForLive | kForRender;
constexpr unsigned kForVideo = kForRender | kForPageVideo;
constexpr unsigned kForAll = kForDesktop | kForPage | kForPageVideo;

enum class OptionValue {
    kNone,       // a switch: `--list-inputs`; "=..." is refused
    kRequired,   // `--speed=N`; the option's reader refuses one without it
    kOptional,   // `--name` alone or `--name=VALUE`
};

struct PlatformOption {
    // "--speed". Null for a line of the help text that is not an option
    // (the keys of the window, say).
    const char* name;
    OptionValue value;
    // The help lines, each "FORM\tWHAT", where FORM follows the name
    // ("=N" gives "--speed=N"; for a nameless line it stands alone), and a
    // line "\tWHAT" goes on with the one before.
    const char* help;
    unsigned uses;   // kForWindow | ...
    // Options of which one must be given too, '|' between them ("--render"):
    // without one, the option is refused. Null: none.
    const char* needs;
};

extern const PlatformOption kPlatformOptions[];
extern const size_t kPlatformOptionCount;

// One option as the command line gave it.
struct TakenOption {
    const PlatformOption* option;
    const char* arg;     // the whole word, "--speed=300"
    const char* value;   // what follows '=', or null when there is no '='
};

struct PlatformArgs {
    Runner runner = Runner::kWindow;
    std::vector<TakenOption> taken;   // in command-line order
    bool help = false;                // --help: the help text, nothing else
    // 0: go on; 2: a refused option, `message` the one line for stderr
    // ("Tonscape: ...\n").
    int status = 0;
    std::string message;
};

// Where the command line runs: the desktop's executable (its window, its
// terminal or a render, as the options ask), the page, or the page making
// a video of a sound file given to it (which stands for --render: what
// needs --render needs nothing more there).
enum class Host { kDesktop, kPage, kPageVideo };

// Takes every platform option out of argv (argc shrinks, the program's
// arguments keep their order, argv[argc] becomes null) and checks each
// against the table: unknown, a value where it takes none, no use for the
// runner, a needed option missing. The first refusal is said. The values
// themselves are for the options' readers.
PlatformArgs takePlatformOptions(int& argc, char** argv, Host host);

// The last time the option named was given, or null.
const TakenOption* lastOption(const PlatformArgs& args, const char* name);
// Every time it was given, in order.
std::vector<TakenOption> optionsNamed(const PlatformArgs& args, const char* name);

// `tonscape --help`'s lines for the options with a use in `uses`, in the
// table's order: "  --speed=N            N figures a second...\n".
std::string platformOptionsHelp(unsigned uses);

// The table's option nearest to `word` (a mistyped name, before any '='),
// or null when none is close enough to be meant.
const PlatformOption* nearestOption(const std::string& word);

}  // namespace tonscape
