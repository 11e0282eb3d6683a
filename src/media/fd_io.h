// FFmpeg's I/O over a descriptor the caller opened (media/output_file.h's),
// so that a muxer writes into that file and no other: it never opens a
// name. A muxer that reads its output again (MP4's +faststart moves the
// index to the front in a second pass) is given a context over a
// duplicate of the same descriptor. One thread at a time per context.
#pragma once

extern "C" {
#include <libavformat/avformat.h>
}

namespace tonscape {

// The format context's output is the file open on `fd` (read and write),
// from its start; its own io_open and io_close2 hand out and take back
// contexts over duplicates of it. The descriptor stays the caller's.
// 0 or an AVERROR.
int fdIoAttach(AVFormatContext* format, int fd);
// Flushes and frees the output context attached above (and its duplicate
// descriptor): 0, or the first write's error. Nothing when there is none.
int fdIoDetach(AVFormatContext* format);

}  // namespace tonscape
