// The render's edges: its standard descriptors, and the signals, every one
// that ends a process removing the unfinished video first (the file itself
// is media/output_file.h's). The main thread calls these; the handlers run
// on any thread.
#pragma once
#include <csignal>
#include <string>

namespace tonscape {

// Set by the first SIGINT, SIGTERM or SIGHUP: the render should end as a
// live run ends on a key, and the video is not made. 0 until then.
extern volatile std::sig_atomic_t endSignal;

// Descriptors 0, 1 and 2 that are closed are opened on /dev/null, so that
// the video's file never takes standard output's place and the banner.
void outputGuardDescriptors();

// The handlers: the three above end the run cleanly (a copy arriving
// within a second is the same request; a later one ends the process at
// once); every other signal that ends a process removes the temporary file,
// then does what it does by default. SIGPIPE is ignored: a pipe's reader
// gone is a failed write, said as such, and a video made is kept. A signal
// ignored when the process started (nohup's SIGHUP) stays ignored.
void outputGuardSignals();

// The output would be the input itself (for "-", the file standard input
// reads): the line that refuses it, else empty.
std::string outputIsInput(const std::string& output, const std::string& input);

// Whether the two paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tonscape
