// The sound input the user names on the command line, the platform's own
// options beside --speed: `--input=music|mic|default|NAME|FILE|-`,
// `--input-format=RATE:BITS:CHANNELS` and `--list-inputs`, taken out of argv
// before the program reads its flags. Also what follows from a name: which
// of the sound server's sources it picks, the messages when it picks none
// or more than one, and the text that lists the sources.
//
// Pure C++ (no sound server, no file system but through the caller): the
// desktop and the browser share it, each with its own list of sources. Runs
// on whichever thread calls it, before the program starts.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "machine/platform_options.h"

namespace tonscape {

enum class InputKind {
    kPort,      // no --input: the program's -P port decides
    kMusic,     // the monitor of the default output
    kDefault,   // the default capture source, as port 559
    kName,      // a source by (a part of) its name or description
    kFile,      // a sound file by its path
    kStdin,     // a sound file on standard input
};

// Raw PCM as a music player's FIFO output writes it: interleaved frames,
// little-endian; 8 bits unsigned, 16 and 32 bits signed, or 32-bit floats.
struct PcmFormat {
    int32_t rate = 0;       // frames a second; 0: not given
    int bits = 0;           // 8, 16 or 32
    bool isFloat = false;   // "f" in place of the bits
    int channels = 0;
    int frameBytes() const { return bits / 8 * channels; }
};

// What the command line asked for. status 0: go on; 2: a bad value, and
// `message` is the one line to print on stderr (ending "\n").
struct InputOptions {
    InputKind kind = InputKind::kPort;
    std::string text;        // the NAME or the FILE's path as given
    PcmFormat format;        // rate 0: none given
    bool list = false;       // --list-inputs
    int status = 0;
    std::string message;
};

// The values of `--input=VALUE`, `--input-format=VALUE` and `--list-inputs`
// (platform_options.h). Given more than once, the last counts. `music`,
// `mic` and `default` are always the keywords, `-` is standard input, a
// value with a `/` is a file, and so is one that `isFile` says exists (null:
// none does); anything else is a name.
InputOptions readInputOptions(const PlatformArgs& args, bool (*isFile)(const char* path));

// "RATE:BITS:CHANNELS" as in 44100:16:2 or 48000:f:2; false when it is not
// one this reads (rate 1000..768000, bits 8, 16, 32 or f, 1..32 channels).
bool readPcmFormat(const std::string& text, PcmFormat& format);

// ---------------------------------------------------------------- sources

// One capture source as the sound server lists it. Its -P number is its
// place in the list.
struct SourceInfo {
    std::string name;          // e.g. alsa_input.usb-...; the browser: the label
    std::string description;   // e.g. "USB Headset"; may be empty
    bool monitor = false;      // hears what an output plays
    bool isDefault = false;    // the default capture source
    bool music = false;        // the monitor of the default output
};

// The source a name picks: an exact name first (case ignored); else a part
// of a name or description, among the sources that are not monitors, then
// among the monitors. index -1: none or more than one at the step that
// decided, and `message` says so and lists the sources (one line, "\n").
struct SourceMatch {
    int index = -1;
    std::string message;
};
SourceMatch matchSource(const std::vector<SourceInfo>& sources, const std::string& text);

// `--list-inputs`: one source a line, in columns: the -P number, the name,
// the description, and the marks (default, monitor, music).
std::string sourceListText(const std::vector<SourceInfo>& sources);

// How a message names a source: its description and, when it differs, its
// name: `"USB Headset" (alsa_input.usb-...)`.
std::string sourceLabel(const SourceInfo& source);

// The line a message ends with when the user must look for a source.
constexpr const char* kListInputsHint = "tonscape --list-inputs lists them";

}  // namespace tonscape
