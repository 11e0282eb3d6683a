// The end of a process's standard output, the same on every platform: what
// the program printed is flushed, and a write that failed (a full disk, a
// pipe whose reader has gone, with SIGPIPE ignored) is said, never passed
// over. Pure C++; the thread that ends the process.
#pragma once
#include <string>

namespace tonscape {

// Flushes standard output. false when any write to it failed, with `line`
// "cannot write to standard output (No space left on device)"; `lastError`
// is the errno of a failed write seen before, if any (0: none known).
bool standardOutputFlushed(int lastError, std::string& line);

}  // namespace tonscape
