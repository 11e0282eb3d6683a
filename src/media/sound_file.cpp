// The sound-file decoder (sound_file.h): demux one sound stream, decode it,
// resample it to 48 kHz signed 16-bit with libswresample, and hand it out
// in the caller's pieces. Streams: only what one decoded frame gives is
// held, whatever the file's length. Runs on the caller's thread.
#include "media/sound_file.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/avstring.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "machine/sound.h"
#include "media/media.h"

namespace tonscape {

// What the demuxer reads: the file's own descriptor. It is read only when
// poll says there is something, so that a pipe or a FIFO with nothing in it
// (yet) is waited for in short steps: a signal that asks for the end is
// seen, and after a second the wait is said once.
struct Source {
    int fd = -1;
    bool seekable = false;
    int64_t at = 0;                 // bytes read
    int64_t soundAt = 0;            // `at` when the last sample came out
    bool noSound = false;           // the bound below was passed: not sound
    bool waited = false;            // the wait has been said
    std::string name;
};

struct SoundFile {
    std::string name;
    Source source;
    AVIOContext* io = nullptr;
    int channels = 2;               // what the caller asked for
    AVFormatContext* format = nullptr;
    AVCodecContext* codec = nullptr;
    SwrContext* swr = nullptr;
    AVPacket* packet = nullptr;
    AVFrame* frame = nullptr;
    int stream = -1;
    double seconds = -1;
    // The resampler's input as it was set up, to notice a change mid-stream.
    int inFormat = -1, inRate = 0;
    AVChannelLayout inLayout{};
    int swrChannels = 0;            // channels the resampler writes
    std::vector<int16_t> scratch;   // the resampler's output
    std::vector<int16_t> pending;   // converted, not yet handed out
    size_t pendingAt = 0;           // samples of `pending` already handed out
    int64_t framesRead = 0;
    int64_t framesSkipped = 0;      // dropped before the range's start
    int64_t framesLeft = -1;        // to hand out before the range's end; -1: no end
    int failure = 0;                // FFmpeg's code for the error fill met
    double failureAt = -1;          // where in the sound, when known
    double packetSeconds = -1;      // the file's time at the last packet read
    double soundSeconds = -1;       // and at the last one that gave a sample (or the first)
    bool finished = false;          // and everything it had is out
    SongTags tags;
    // The file's own samples, when kept: their form, those not yet taken,
    // and the range in their frames (the range's start and length at
    // their rate).
    bool keepOwn = false, ownKnown = false;
    SoundForm ownForm;
    std::vector<uint8_t> own;
    int64_t ownSeen = 0, ownStart = 0, ownEnd = -1;
};

namespace {

int64_t pendingFrames(const SoundFile* f) {
    return static_cast<int64_t>(f->pending.size() - f->pendingAt) / f->channels;
}

// A file FFmpeg cannot make sense of. Its words for the common cases
// ("Invalid data found when processing input", "Invalid argument" when the
// extension's demuxer gives up) add nothing; others (an I/O error) do.
std::string notSound(const std::string& name, int code) {
    std::string line = name + " is not sound, or it is damaged";
    if (code != AVERROR_INVALIDDATA && code != AVERROR(EINVAL)) line += " (" + mediaErrorText(code) + ")";
    return line;
}

// What fill's failure was, in words: the device failing, the sound ending
// before its stated length, or the data.
std::string failure(const SoundFile* f, bool atStart) {
    if (f->source.noSound) return notSound(f->name, AVERROR_INVALIDDATA);
    if (f->failure == AVERROR(EIO)) return "cannot read " + f->name + " (" + mediaErrorText(f->failure) + ")";
    if (f->failure == AVERROR_EOF)
        return f->name + " is cut short or damaged: its sound ends at " + soundFileClock(f->failureAt) + " of " +
               soundFileClock(f->seconds);
    if (atStart) return notSound(f->name, f->failure);
    if (f->failure == AVERROR_PATCHWELCOME)
        return f->name + " changes its rate, depth or channels at " +
               soundFileClock(static_cast<double>(f->framesSkipped + f->framesRead) / kSoundFileRate) +
               ": its own samples cannot be kept in one track";
    double at = f->failureAt >= 0 ? f->failureAt
                                  : static_cast<double>(f->framesSkipped + f->framesRead) / kSoundFileRate;
    return f->name + " is damaged at " + soundFileClock(at) + " (" + mediaErrorText(f->failure) + ")";
}

void appendConverted(SoundFile* f, int frames) {
    const int16_t* in = f->scratch.data();
    if (f->channels == 1 && f->swrChannels > 1) {
        for (int i = 0; i < frames; ++i) f->pending.push_back(monoOfFrame(in + i * f->swrChannels, f->swrChannels));
    } else {
        f->pending.insert(f->pending.end(), in, in + static_cast<size_t>(frames) * f->channels);
    }
}

// What is still inside the resampler (its filter's tail) into pending.
void drainResampler(SoundFile* f) {
    if (!f->swr) return;
    for (;;) {
        int room = swr_get_out_samples(f->swr, 0);
        if (room <= 0) return;
        f->scratch.resize(static_cast<size_t>(room) * f->swrChannels);
        uint8_t* out = reinterpret_cast<uint8_t*>(f->scratch.data());
        int got = swr_convert(f->swr, &out, room, nullptr, 0);
        if (got <= 0) return;
        appendConverted(f, got);
    }
}

// The resampler for this frame's format, rate and layout; made again when
// they change mid-stream (after draining the old one).
int resamplerFor(SoundFile* f, const AVFrame* frame) {
    if (f->swr && frame->format == f->inFormat && frame->sample_rate == f->inRate &&
        !av_channel_layout_compare(&frame->ch_layout, &f->inLayout))
        return 0;
    drainResampler(f);
    swr_free(&f->swr);
    av_channel_layout_uninit(&f->inLayout);
    AVChannelLayout in{};
    if (frame->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC || frame->ch_layout.nb_channels == 0)
        av_channel_layout_default(&in, frame->ch_layout.nb_channels > 0 ? frame->ch_layout.nb_channels : 1);
    else
        av_channel_layout_copy(&in, &frame->ch_layout);
    // Mono: every channel as it is, averaged here (machine/sound.h), as
    // the sound server mixes for a mono capture. Stereo: libswresample's
    // own mix.
    AVChannelLayout out{};
    if (f->channels == 1)
        av_channel_layout_copy(&out, &in);
    else
        av_channel_layout_default(&out, 2);
    int r = swr_alloc_set_opts2(&f->swr, &out, AV_SAMPLE_FMT_S16, kSoundFileRate, &in,
                                static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
    // Mono as stereo is the same sound on both sides, at its own level
    // (libswresample's own upmix lowers it by 3 dB).
    const double unity[2] = {1.0, 1.0};
    if (r >= 0 && in.nb_channels == 1 && out.nb_channels == 2) r = swr_set_matrix(f->swr, unity, 1);
    // Channels in no order libswresample knows (more than its layouts
    // name): their average on both sides.
    std::vector<double> even;
    if (r >= 0 && in.order != AV_CHANNEL_ORDER_NATIVE && in.nb_channels > 1 && out.nb_channels == 2) {
        even.assign(static_cast<size_t>(in.nb_channels) * 2, 1.0 / in.nb_channels);
        r = swr_set_matrix(f->swr, even.data(), in.nb_channels);
    }
    if (r >= 0) r = swr_init(f->swr);
    f->swrChannels = out.nb_channels;
    av_channel_layout_uninit(&out);
    av_channel_layout_copy(&f->inLayout, &frame->ch_layout);
    av_channel_layout_uninit(&in);
    f->inFormat = frame->format;
    f->inRate = frame->sample_rate;
    if (r < 0) swr_free(&f->swr);
    return r;
}

// The frame's samples as the file gives them, interleaved, within the
// range; the form is the first frame's, and a file that changes it
// midway cannot be kept as it is.
int keepOwn(SoundFile* f, const AVFrame* frame) {
    const AVSampleFormat packed = av_get_packed_sample_fmt(static_cast<AVSampleFormat>(frame->format));
    const int channels = frame->ch_layout.nb_channels;
    if (!f->ownKnown) {
        SoundForm& o = f->ownForm;
        o.rate = frame->sample_rate;
        o.channels = channels;
        o.format = packed;
        const int full = av_get_bytes_per_sample(packed) * 8;
        o.bits = f->codec->bits_per_raw_sample > 0 && f->codec->bits_per_raw_sample < full &&
                         packed != AV_SAMPLE_FMT_FLT && packed != AV_SAMPLE_FMT_DBL
                     ? f->codec->bits_per_raw_sample
                     : full;
        o.layout = frame->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? frame->ch_layout.u.mask : 0;
        f->ownKnown = true;
    } else if (packed != f->ownForm.format || channels != f->ownForm.channels || frame->sample_rate != f->ownForm.rate) {
        return AVERROR_PATCHWELCOME;
    }
    const int sampleBytes = av_get_bytes_per_sample(packed);
    const int64_t first = std::max<int64_t>(f->ownStart - f->ownSeen, 0);
    int64_t last = frame->nb_samples;
    if (f->ownEnd >= 0) last = std::min<int64_t>(last, f->ownEnd - f->ownSeen);
    f->ownSeen += frame->nb_samples;
    if (first >= last) return 0;
    const size_t at = f->own.size();
    f->own.resize(at + static_cast<size_t>(last - first) * channels * sampleBytes);
    uint8_t* out = f->own.data() + at;
    if (av_sample_fmt_is_planar(static_cast<AVSampleFormat>(frame->format))) {
        for (int64_t i = first; i < last; ++i)
            for (int c = 0; c < channels; ++c, out += sampleBytes)
                std::memcpy(out, frame->extended_data[c] + i * sampleBytes, static_cast<size_t>(sampleBytes));
    } else {
        std::memcpy(out, frame->extended_data[0] + first * channels * sampleBytes,
                    static_cast<size_t>(last - first) * channels * sampleBytes);
    }
    return 0;
}

int convertFrame(SoundFile* f, const AVFrame* frame) {
    if (f->keepOwn)
        if (int r = keepOwn(f, frame); r < 0) return r;
    if (int r = resamplerFor(f, frame); r < 0) return r;
    int room = swr_get_out_samples(f->swr, frame->nb_samples);
    if (room <= 0) return 0;
    f->scratch.resize(static_cast<size_t>(room) * f->swrChannels);
    uint8_t* out = reinterpret_cast<uint8_t*>(f->scratch.data());
    int got = swr_convert(f->swr, &out, room, const_cast<const uint8_t**>(frame->extended_data), frame->nb_samples);
    if (got < 0) return got;
    appendConverted(f, got);
    return 0;
}

// A source that gives no sound after this much reading, or this much of its
// own time, is not sound (/dev/zero named song.mp3): bounds in the file's
// terms, never the wall clock's, which a slow pipe would pass.
constexpr int64_t kNoSoundBytes = int64_t{64} << 20;
constexpr double kNoSoundSeconds = 10;

// The stated length is the container's own (not a guess from the bit
// rate), and the sound ended this much short of it: cut short or damaged.
constexpr double kShortBySeconds = 0.25;

void checkLength(SoundFile* f) {
    if (f->seconds < 0 || f->format->duration_estimation_method == AVFMT_DURATION_FROM_BITRATE) return;
    int64_t frames = f->framesSkipped + f->framesRead + pendingFrames(f);
    if (frames < (f->seconds - kShortBySeconds) * kSoundFileRate) {
        f->failure = AVERROR_EOF;
        f->failureAt = static_cast<double>(frames) / kSoundFileRate;
    }
}

// Where the packet that would not decode lies in the sound.
double packetSeconds(const SoundFile* f, const AVPacket* p) {
    const AVStream* st = f->format->streams[f->stream];
    if (p->pts == AV_NOPTS_VALUE) return -1;
    int64_t start = st->start_time == AV_NOPTS_VALUE ? 0 : st->start_time;
    return (p->pts - start) * av_q2d(st->time_base);
}

// The packet read lies more than kNoSoundSeconds of the file's time past
// the last one that gave a sample (or the first packet): not sound, then.
bool soundTooFarOff(SoundFile* f) {
    double at = packetSeconds(f, f->packet);
    if (at < 0) return false;
    f->packetSeconds = at;
    if (f->soundSeconds < 0) f->soundSeconds = at;
    if (at - f->soundSeconds <= kNoSoundSeconds) return false;
    f->source.noSound = true;
    f->failure = AVERROR_INVALIDDATA;
    return true;
}

// Decodes until pending holds something: 1, or 0 at the end, or -1 once
// pending is empty after an error (its code in f->failure). Samples
// converted before an error are handed out first.
int fill(SoundFile* f) {
    while (pendingFrames(f) == 0) {
        if (f->failure) return -1;
        if (f->finished) return 0;
        int r = avcodec_receive_frame(f->codec, f->frame);
        if (r == 0) {
            if (f->frame->nb_samples > 0) {
                f->source.soundAt = f->source.at;
                if (f->packetSeconds >= 0) f->soundSeconds = f->packetSeconds;
            }
            r = convertFrame(f, f->frame);
            av_frame_unref(f->frame);
            if (r < 0) f->failure = r;
            continue;
        }
        if (r == AVERROR_EOF) {
            drainResampler(f);
            f->finished = true;
            checkLength(f);
            continue;
        }
        if (r != AVERROR(EAGAIN)) {
            f->failure = r;
            continue;
        }
        r = av_read_frame(f->format, f->packet);
        if (r == AVERROR_EOF) {
            avcodec_send_packet(f->codec, nullptr);
            continue;
        }
        if (r < 0) {
            f->failure = r;
            continue;
        }
        if (f->packet->stream_index == f->stream) {
            if (soundTooFarOff(f)) {
                av_packet_unref(f->packet);
                continue;
            }
            r = avcodec_send_packet(f->codec, f->packet);
            if (r < 0 && r != AVERROR(EAGAIN)) {
                f->failure = r;
                f->failureAt = packetSeconds(f, f->packet);
            }
        }
        av_packet_unref(f->packet);
    }
    return 1;
}

std::string cannotRead(const std::string& name, int err) {
    if (err == ENOENT || err == ENOTDIR) return "cannot read " + name + ": no such file";
    if (err == EACCES || err == EPERM) return "cannot read " + name + ": no right to read it";
    if (err == EISDIR) return "cannot read " + name + ": it is a directory";
    return "cannot read " + name + ": " + std::strerror(err);
}

// The file holds streams, none of them sound.
bool onlyPictures(const AVFormatContext* format) {
    bool any = false;
    for (unsigned i = 0; i < format->nb_streams; ++i) {
        AVMediaType type = format->streams[i]->codecpar->codec_type;
        if (type == AVMEDIA_TYPE_AUDIO) return false;
        any |= type != AVMEDIA_TYPE_UNKNOWN;
    }
    return any;
}

int (*interruptCheck)() = nullptr;
void (*waitingSay)(const std::string&) = nullptr;

int interruptCallback(void*) { return interruptCheck ? interruptCheck() : 0; }

// The real containers of sound (and of videos with a sound track) that a
// sound file may be. Not a playlist (HLS, ffconcat) or anything else that
// names other files to read: a file is read, and nothing it names.
constexpr char kContainers[] =
    "wav,w64,aiff,caf,au,voc,ircam,flac,ogg,mp3,aac,loas,ac3,eac3,dts,truehd,mlp,wv,ape,tta,tak,shn,mpc,mpc8,"
    "amr,amrnb,amrwb,gsm,dsf,xwma,wsaud,mov,matroska,avi,asf,flv,mpegts,mpeg,nut,rm,smjpeg";
constexpr char kPlaylists[] = "hls,concat";

// Waiting for a pipe, a FIFO: in steps this long, said after a second.
constexpr int kWaitStepMs = 100;
constexpr int kWaitSaidAfterMs = 1000;

int readSource(void* opaque, uint8_t* data, int size) {
    auto* src = static_cast<Source*>(opaque);
    int waitedMs = 0;
    for (;;) {
        if (interruptCheck && interruptCheck()) return AVERROR_EXIT;
        if (src->at - src->soundAt >= kNoSoundBytes) {
            src->noSound = true;
            return AVERROR_INVALIDDATA;
        }
        struct pollfd p = {src->fd, POLLIN, 0};
        int ready = poll(&p, 1, kWaitStepMs);
        if (ready < 0 && errno != EINTR) return AVERROR(errno);
        if (ready <= 0) {
            waitedMs += kWaitStepMs;
            if (!src->waited && src->at == 0 && waitedMs >= kWaitSaidAfterMs && waitingSay) {
                src->waited = true;
                waitingSay("waiting for sound on " + src->name);
            }
            continue;
        }
        ssize_t n = read(src->fd, data, static_cast<size_t>(size));
        if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
        if (n < 0) return AVERROR(errno);
        if (n == 0) return AVERROR_EOF;
        src->at += n;
        return static_cast<int>(n);
    }
}

int64_t seekSource(void* opaque, int64_t offset, int whence) {
    auto* src = static_cast<Source*>(opaque);
    if (!src->seekable) return AVERROR(ESPIPE);
    struct stat st;
    if ((whence & ~AVSEEK_FORCE) == AVSEEK_SIZE) return fstat(src->fd, &st) == 0 ? st.st_size : AVERROR(errno);
    off_t at = lseek(src->fd, offset, whence & ~AVSEEK_FORCE);
    return at < 0 ? AVERROR(errno) : at;
}

// Nothing a file says opens another.
int refuseOpen(AVFormatContext*, AVIOContext**, const char*, int, AVDictionary**) { return AVERROR(EPERM); }

// The file's descriptor, without waiting for a FIFO's writer (the reads
// wait, in steps). An empty string, or why it cannot be read.
std::string openSource(const std::string& path, Source& src) {
    if (path == "-") {
        src.fd = fcntl(STDIN_FILENO, F_DUPFD_CLOEXEC, 0);
        if (src.fd < 0) return cannotRead(src.name, errno);
    } else {
        src.fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        if (src.fd < 0) return cannotRead(src.name, errno);
        fcntl(src.fd, F_SETFL, fcntl(src.fd, F_GETFL) & ~O_NONBLOCK);
    }
    struct stat st;
    if (fstat(src.fd, &st) != 0) return cannotRead(src.name, errno);
    if (S_ISDIR(st.st_mode)) return cannotRead(src.name, EISDIR);
    if (isatty(src.fd))
        return src.name + " is a terminal, not a sound file: give " + (path == "-" ? "it " : "") +
               "a file or a pipe";
    src.seekable = S_ISREG(st.st_mode) || S_ISBLK(st.st_mode);
    return "";
}

// The demuxer the file's first bytes call for, if it is one of the real
// containers above. nullptr with `error` otherwise.
const AVInputFormat* containerOf(SoundFile* f, std::string& error) {
    const AVInputFormat* format = nullptr;
    int r = av_probe_input_buffer2(f->io, &format, f->name.c_str(), nullptr, 0, 0);
    if (r < 0 || !format) {
        error = f->source.noSound || r == AVERROR_EOF ? notSound(f->name, AVERROR_INVALIDDATA) : notSound(f->name, r);
        if (r == AVERROR_EXIT) error = "cannot read " + f->name + ": interrupted";
        return nullptr;
    }
    if (av_match_list(format->name, kPlaylists, ',') > 0) {
        error = f->name + " is a list of other files (a playlist), not sound: give one of the files it lists";
        return nullptr;
    }
    if (av_match_list(format->name, kContainers, ',') <= 0) {
        error = notSound(f->name, AVERROR_INVALIDDATA);
        return nullptr;
    }
    return format;
}

// The song's tags (the container's, then its sound stream's for what
// those lack) and its cover: the first attached JPEG or PNG picture.
void readTags(SoundFile* f) {
    static const char* const kKeys[] = {"title", "artist", "album", "date"};
    const AVDictionary* stream = f->format->streams[f->stream]->metadata;
    for (const char* key : kKeys) {
        const AVDictionaryEntry* e = av_dict_get(f->format->metadata, key, nullptr, 0);
        if (!e || !*e->value) e = av_dict_get(stream, key, nullptr, 0);
        if (e && *e->value) f->tags.tags.emplace_back(key, e->value);
    }
    for (unsigned i = 0; i < f->format->nb_streams; ++i) {
        const AVStream* st = f->format->streams[i];
        const AVCodecID id = st->codecpar->codec_id;
        if (!(st->disposition & AV_DISPOSITION_ATTACHED_PIC) || st->attached_pic.size <= 0 ||
            st->codecpar->width <= 0 || st->codecpar->height <= 0 ||
            (id != AV_CODEC_ID_MJPEG && id != AV_CODEC_ID_PNG))
            continue;
        f->tags.cover.assign(reinterpret_cast<const char*>(st->attached_pic.data),
                             static_cast<size_t>(st->attached_pic.size));
        f->tags.coverPng = id == AV_CODEC_ID_PNG;
        f->tags.coverWidth = st->codecpar->width;
        f->tags.coverHeight = st->codecpar->height;
        break;
    }
}

}  // namespace

void soundFileInterruptWith(int (*interrupted)()) { interruptCheck = interrupted; }
void soundFileWaitingWith(void (*say)(const std::string& line)) { waitingSay = say; }

SoundFile* soundFileOpen(const std::string& path, int channels, std::string& error, bool keepOwn) {
    mediaQuiet();
    const bool standardInput = path == "-";
    auto* f = new SoundFile;
    f->name = standardInput ? "standard input" : path;
    const std::string& name = f->name;
    f->source.name = name;
    f->channels = channels == 1 ? 1 : 2;
    f->keepOwn = keepOwn;
    error = openSource(path, f->source);
    if (!error.empty()) {
        soundFileClose(f);
        return nullptr;
    }
    constexpr int kBufferBytes = 1 << 15;
    auto* buffer = static_cast<uint8_t*>(av_malloc(kBufferBytes));
    f->io = buffer ? avio_alloc_context(buffer, kBufferBytes, 0, &f->source, readSource, nullptr,
                                        f->source.seekable ? seekSource : nullptr)
                   : nullptr;
    f->format = f->io ? avformat_alloc_context() : nullptr;
    if (!f->format) {
        if (!f->io) av_free(buffer);
        error = "cannot read " + name + ": out of memory";
        soundFileClose(f);
        return nullptr;
    }
    f->io->seekable = f->source.seekable ? AVIO_SEEKABLE_NORMAL : 0;
    const AVInputFormat* container = containerOf(f, error);
    if (!container) {
        soundFileClose(f);
        return nullptr;
    }
    f->format->pb = f->io;
    f->format->interrupt_callback.callback = interruptCallback;
    f->format->io_open = refuseOpen;
    AVDictionary* options = nullptr;
    av_dict_set(&options, "format_whitelist", kContainers, 0);
    av_dict_set(&options, "protocol_whitelist", "", 0);
    int r = avformat_open_input(&f->format, name.c_str(), container, &options);
    av_dict_free(&options);
    if (r >= 0) r = avformat_find_stream_info(f->format, nullptr);
    if (r < 0) {
        error = r == AVERROR_EXIT ? "cannot read " + name + ": interrupted" : notSound(name, r);
        soundFileClose(f);
        return nullptr;
    }
    const AVCodec* decoder = nullptr;
    f->stream = av_find_best_stream(f->format, AVMEDIA_TYPE_AUDIO, -1, -1, &decoder, 0);
    if (f->stream == AVERROR_STREAM_NOT_FOUND) {
        // A sound track whose form could not be found (random bytes named
        // .mp3), or no track at all, is no video without sound.
        error = f->source.noSound || !onlyPictures(f->format) ? notSound(name, AVERROR_INVALIDDATA)
                                                              : name + " has no sound track";
        soundFileClose(f);
        return nullptr;
    }
    if (f->stream < 0 || !decoder) {
        error = name + "'s sound is in a form this build of FFmpeg cannot decode";
        soundFileClose(f);
        return nullptr;
    }
    for (unsigned i = 0; i < f->format->nb_streams; ++i)
        if (static_cast<int>(i) != f->stream) f->format->streams[i]->discard = AVDISCARD_ALL;
    readTags(f);
    AVStream* st = f->format->streams[f->stream];
    f->codec = avcodec_alloc_context3(decoder);
    f->packet = av_packet_alloc();
    f->frame = av_frame_alloc();
    r = f->codec && f->packet && f->frame ? avcodec_parameters_to_context(f->codec, st->codecpar) : AVERROR(ENOMEM);
    if (r >= 0) {
        f->codec->pkt_timebase = st->time_base;
        r = avcodec_open2(f->codec, decoder, nullptr);
    }
    if (r < 0) {
        error = notSound(name, r);
        soundFileClose(f);
        return nullptr;
    }
    if (!standardInput) {
        if (st->duration != AV_NOPTS_VALUE && st->duration > 0)
            f->seconds = st->duration * av_q2d(st->time_base);
        else if (f->format->duration != AV_NOPTS_VALUE && f->format->duration > 0)
            f->seconds = static_cast<double>(f->format->duration) / AV_TIME_BASE;
    }
    // The first samples now: a file that does not decode, or holds no
    // sound at all, is refused here rather than in the middle of a run.
    r = fill(f);
    if (r <= 0) {
        error = r == 0 ? name + " has no sound in it" : failure(f, true);
        soundFileClose(f);
        return nullptr;
    }
    return f;
}

int soundFileRange(SoundFile* f, int64_t start, int64_t length, std::string& error) {
    // The same range at the file's own rate; what the first fill kept
    // from before the start goes.
    if (f->keepOwn && f->ownKnown) {
        const int64_t rate = f->ownForm.rate;
        f->ownStart = start * rate / kSoundFileRate;
        f->ownEnd = length < 0 ? -1 : (start + length) * rate / kSoundFileRate;
        const int64_t keptFrom = f->ownSeen - static_cast<int64_t>(f->own.size()) / soundFormBytes(f->ownForm);
        const int64_t drop = std::clamp<int64_t>(f->ownStart - keptFrom, 0, f->ownSeen - keptFrom);
        f->own.erase(f->own.begin(), f->own.begin() + drop * soundFormBytes(f->ownForm));
        if (f->ownEnd >= 0) {
            const int64_t keep = std::max<int64_t>(0, f->ownEnd - std::max(keptFrom, f->ownStart));
            f->own.resize(std::min<size_t>(f->own.size(), static_cast<size_t>(keep) * soundFormBytes(f->ownForm)));
        }
    }
    while (f->framesSkipped < start) {
        int r = fill(f);
        if (r < 0) {
            error = failure(f, false);
            return -1;
        }
        if (r == 0) return 0;
        int64_t drop = std::min<int64_t>(pendingFrames(f), start - f->framesSkipped);
        f->pendingAt += static_cast<size_t>(drop) * f->channels;
        f->framesSkipped += drop;
        if (f->pendingAt == f->pending.size()) {
            f->pending.clear();
            f->pendingAt = 0;
        }
    }
    f->framesLeft = length;
    // The part's first samples now, as soundFileOpen does for the whole.
    int r = fill(f);
    if (r < 0) error = failure(f, false);
    return r;
}

int64_t soundFileFramesSkipped(const SoundFile* f) { return f->framesSkipped; }

int soundFileRead(SoundFile* f, int16_t* out, int maxFrames, std::string& error) {
    int done = 0;
    if (f->framesLeft >= 0) maxFrames = static_cast<int>(std::min<int64_t>(maxFrames, f->framesLeft));
    while (done < maxFrames) {
        int r = fill(f);
        if (r < 0) {
            if (done > 0) return done;   // the error comes with the next call
            error = failure(f, false);
            return -1;
        }
        if (r == 0) break;
        int64_t take = std::min<int64_t>(pendingFrames(f), maxFrames - done);
        size_t samples = static_cast<size_t>(take) * f->channels;
        std::memcpy(out + static_cast<size_t>(done) * f->channels, f->pending.data() + f->pendingAt,
                    samples * sizeof(int16_t));
        f->pendingAt += samples;
        if (f->pendingAt == f->pending.size()) {
            f->pending.clear();
            f->pendingAt = 0;
        }
        done += static_cast<int>(take);
        f->framesRead += take;
        if (f->framesLeft >= 0) f->framesLeft -= take;
    }
    return done;
}

double soundFileSeconds(const SoundFile* f) { return f->seconds; }
const SongTags& soundFileTags(const SoundFile* f) { return f->tags; }
const SoundForm& soundFileOwnForm(const SoundFile* f) { return f->ownForm; }

void soundFileTakeOwn(SoundFile* f, std::vector<uint8_t>& out) {
    out.insert(out.end(), f->own.begin(), f->own.end());
    f->own.clear();
}
const std::string& soundFileName(const SoundFile* f) { return f->name; }
int64_t soundFileFramesRead(const SoundFile* f) { return f->framesRead; }

std::string soundFileClock(double seconds) {
    if (!(seconds >= 0)) seconds = 0;
    int64_t tenths = static_cast<int64_t>(seconds * 10);
    int64_t s = tenths / 10, h = s / 3600, m = s / 60 % 60;
    char text[48];
    if (h > 0)
        std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%lld", static_cast<long long>(h), static_cast<long long>(m),
                      static_cast<long long>(s % 60), static_cast<long long>(tenths % 10));
    else
        std::snprintf(text, sizeof text, "%lld:%02lld.%lld", static_cast<long long>(m), static_cast<long long>(s % 60),
                      static_cast<long long>(tenths % 10));
    return text;
}

void soundFileClose(SoundFile* f) {
    if (!f) return;
    swr_free(&f->swr);
    av_channel_layout_uninit(&f->inLayout);
    av_frame_free(&f->frame);
    av_packet_free(&f->packet);
    avcodec_free_context(&f->codec);
    avformat_close_input(&f->format);
    if (f->io) av_freep(&f->io->buffer);
    avio_context_free(&f->io);
    if (f->source.fd >= 0) close(f->source.fd);
    delete f;
}

}  // namespace tonscape
