// FFmpeg's I/O over a descriptor (fd_io.h): positioned reads and writes
// (pread, pwrite), so that two contexts over duplicates of one descriptor,
// which share its offset, never move each other's place.
#include "media/fd_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace tonscape {

namespace {

// Gives FFmpeg reads, writes and seeks on a descriptor through callbacks that work on one FdFile
// per context. fdIoAttach makes the output context and sets the format's hooks; a context the
// muxer asks for later comes through openAgain from the same openOver, with its own duplicate and
// its own place. closeOver undoes openOver for both, so an attached format needs fdIoDetach to
// flush and free its output.
constexpr int kBufferBytes = 1 << 16;

// Belongs to the context whose opaque points at it: closeOver frees it, or openOver when no
// context came of it.
struct FdFile {
    int fd = -1;
    int64_t at = 0;
};

int readPart(void* opaque, uint8_t* data, int size) {
    auto* f = static_cast<FdFile*>(opaque);
    for (;;) {
        ssize_t n = pread(f->fd, data, static_cast<size_t>(size), f->at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        // FFmpeg expects this code at the end of the file, not 0.
        if (n == 0) return AVERROR_EOF;
        f->at += n;
        return static_cast<int>(n);
    }
}

int writePart(void* opaque, uint8_t* data, int size) {
    auto* f = static_cast<FdFile*>(opaque);
    int done = 0;
    // pwrite may take less than asked: if 40000 of 65536 bytes go out, the next round writes 25536
    // from data + 40000.
    while (done < size) {
        ssize_t n = pwrite(f->fd, data + done, static_cast<size_t>(size - done), f->at);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR(EIO);
        f->at += n;
        done += static_cast<int>(n);
    }
    return done;
}

int64_t seekTo(void* opaque, int64_t offset, int whence) {
    auto* f = static_cast<FdFile*>(opaque);
    struct stat st;
    switch (whence & ~AVSEEK_FORCE) {
    // A question about the size, answered without moving `at`.
    case AVSEEK_SIZE: return fstat(f->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    case SEEK_SET: break;
    case SEEK_CUR: offset += f->at; break;
    case SEEK_END:
        if (fstat(f->fd, &st) != 0) return AVERROR(errno);
        offset += st.st_size;
        break;
    default: return AVERROR(EINVAL);
    }
    if (offset < 0) return AVERROR(EINVAL);
    f->at = offset;
    return offset;
}

// A context over a duplicate of `fd`.
int openOver(int fd, bool write, AVIOContext** pb) {
    auto* f = new FdFile;
    f->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    *pb = f->fd >= 0 && buffer ? avio_alloc_context(buffer, kBufferBytes, write ? 1 : 0, f, readPart,
                                                    write ? writePart : nullptr, seekTo)
                               : nullptr;
    if (*pb) return 0;
    int err = f->fd < 0 ? AVERROR(errno) : AVERROR(ENOMEM);
    av_free(buffer);
    if (f->fd >= 0) close(f->fd);
    delete f;
    return err;
}

int closeOver(AVIOContext* pb) {
    if (!pb) return 0;
    if (pb->write_flag) avio_flush(pb);
    int err = pb->error;
    auto* f = static_cast<FdFile*>(pb->opaque);
    // Freed through the context, as FFmpeg may have replaced the buffer openOver gave it.
    av_freep(&pb->buffer);
    avio_context_free(&pb);
    close(f->fd);
    delete f;
    return err;
}

int openAgain(AVFormatContext* s, AVIOContext** pb, const char*, int flags, AVDictionary**) {
    return openOver(static_cast<int>(reinterpret_cast<intptr_t>(s->opaque)), flags & AVIO_FLAG_WRITE, pb);
}

int closeAgain(AVFormatContext*, AVIOContext* pb) { return closeOver(pb); }

}  // namespace

int fdIoAttach(AVFormatContext* format, int fd) {
    // The descriptor's number itself, not a pointer to it; openAgain casts it back.
    format->opaque = reinterpret_cast<void*>(static_cast<intptr_t>(fd));
    format->io_open = openAgain;
    format->io_close2 = closeAgain;
    // Marks pb as the caller's, so libavformat leaves closing it to fdIoDetach.
    format->flags |= AVFMT_FLAG_CUSTOM_IO;
    return openOver(fd, true, &format->pb);
}

int fdIoDetach(AVFormatContext* format) {
    int err = closeOver(format->pb);
    format->pb = nullptr;
    return err;
}

}  // namespace tonscape
