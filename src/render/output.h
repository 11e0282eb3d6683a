// The video's file: written under a temporary name beside the output and
// renamed over it only when complete, so that a failed or interrupted
// render leaves nothing behind and never harms an earlier video; and the
// signals, every one that ends a process removing the temporary file
// first. The main thread calls these; the handlers run on any thread.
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
// then does what it does by default. A signal ignored when the process
// started (nohup's SIGHUP) stays ignored.
void outputGuardSignals();

// Refuses an output that cannot be written (its folder missing or closed
// to us, a directory in its place) or that is the input itself (for "-",
// the file standard input reads), then creates the temporary file.
// false with `error`, one line.
bool outputBegin(const std::string& output, const std::string& input, std::string& error);
// An earlier file stood at the output when outputBegin looked.
bool outputExistedBefore();
// The temporary file's path (empty before outputBegin).
const std::string& outputTemporary();
// The finished temporary file onto the disk and renamed over the output.
bool outputCommit(std::string& error);
// Removes the temporary file, if any.
void outputDiscard();

// Whether the two paths name one existing file.
bool sameFile(const std::string& a, const std::string& b);

}  // namespace tonscape
