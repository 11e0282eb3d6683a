// The desktop's sound inputs beyond the live capture (audio.cpp): what the
// command line's --input, --input-format and --list-inputs ask for
// (inputs.cpp), a sound file played and pictured (file_input.cpp), and raw
// PCM from a FIFO or a pipe, pictured at real time (pcm_input.cpp).
#pragma once
#include <cstdint>
#include <string>

#include "machine/inputs.h"
#include "machine/platform_options.h"

namespace tonscape {

// ---------------------------------------------------------------- inputs.cpp

// Reads the input options and acts on those that act at once:
// --list-inputs answered, a name matched to a source, a file opened, each
// saying what went wrong in one line. Returns the status to end with now,
// or -1 to run. On the main thread, before the machine starts.
int inputsBegin(const PlatformArgs& args);
// The machine's inp: the reading of the chosen input at `atNs` (kReadNow:
// now); `port` counts only when no --input was given. Machine thread.
int inputReading(uint16_t port, int64_t atNs);
// The input has ended (a file played to its end): the run ends as at a
// key. Any thread.
bool inputEnded();
// The input ended in a failure (a damaged file, said when it was met): the
// run's status is 1, as a render's would be. Any thread.
bool inputFailed();

// ---------------------------------------------------------------- file_input.cpp

// Opens a sound file ("-": standard input) for the run and starts decoding
// it; false with `error` (one line) when it cannot be read or decoded.
bool fileInputOpen(const std::string& path, std::string& error);
// The sample heard at `atNs`; the first reading starts the playback.
int fileReading(int64_t atNs);
bool fileEnded();
bool fileFailed();

// ---------------------------------------------------------------- pcm_input.cpp

// Opens raw PCM in `format` ("-": standard input) and starts reading it at
// real time; false with `error` when it cannot be opened.
bool pcmInputOpen(const std::string& path, const PcmFormat& format, std::string& error);
int pcmReading(int64_t atNs);
bool pcmEnded();

}  // namespace tonscape
