// Standard output's end (standard_output.h).
#include "machine/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace tonscape {

bool standardOutputFlushed(int lastError, std::string& line) {
    if (std::fflush(stdout) != 0) lastError = errno;
    // The stream's error flag stays set after a failed write, so an earlier failure is reported
    // even when this flush succeeds.
    if (!std::ferror(stdout)) return true;
    line = "cannot write to standard output";
    if (lastError > 0 && lastError != EINTR) line += std::string(" (") + std::strerror(lastError) + ")";
    return false;
}

}  // namespace tonscape
