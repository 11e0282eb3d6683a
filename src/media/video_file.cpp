// The video writer (video_file.h): one video stream and one sound stream,
// encoded with the settings below and muxed with FFmpeg's bit-exact flags,
// so that the same pictures and sound give the same file. On the render's
// encoder thread; libx264 and libvpx run threads of their own.
#include "media/video_file.h"


#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include "media/fd_io.h"
#include "media/media.h"
#include "media/sound_file.h"

namespace tonscape {

namespace {

// The encoders and their settings, chosen from measurements on the
// program's own frames (docs/video.md says which and why).
struct Codecs {
    const char* muxer;
    const char* video;
    AVPixelFormat pixels;
    const char* videoOptions;   // key=value:key=value, the encoder's options but crf and preset
    int crf;                    // the constant quality; -1: none (lossless)
    const char* preset;         // x264's preset
    const char* videoName;      // for the summary: "H.264 crf 21 veryfast"
    const char* sound;
    int64_t soundBitRate;       // 0: the encoder's own (lossless)
    const char* soundWords;
};

const Codecs kMp4 = {"mp4", "libx264", AV_PIX_FMT_YUV420P, "threads=8", 21, "veryfast", "H.264", "aac", 160000,
                     "AAC 160 kb/s"};
const Codecs kWebm = {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P, "deadline=realtime:cpu-used=8:row-mt=1:b=0", 32,
                      nullptr, "VP9", "libopus", 128000, "Opus 128 kb/s"};
const Codecs kMkv = {"matroska", "libx264rgb", AV_PIX_FMT_BGR0, "qp=0:threads=8", -1, "ultrafast", "H.264 lossless RGB",
                     "flac", 0, "FLAC"};

const Codecs& codecsOf(VideoKind kind) {
    return kind == VideoKind::kWebm ? kWebm : kind == VideoKind::kMkv ? kMkv : kMp4;
}

}  // namespace

struct VideoFile {
    const Codecs* codecs = nullptr;
    int crf = -1;                   // as used
    std::string preset;             // as used; empty: none
    std::string name;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVStream* coverStream = nullptr;
    AVFrame* picture = nullptr;     // what the video encoder is given
    AVFrame* samples = nullptr;     // what the sound encoder is given
    AVPacket* packet = nullptr;
    bool planar = false;            // the canvas holds packed Y, Cb, Cr for a yuv420p encoder
    SwrContext* swr = nullptr;      // s16 interleaved to the sound encoder's format
    std::vector<uint32_t> canvas;   // the caller's pixels, when they are split into planes
    SoundForm in;                   // the form videoFileSound is given
    int inBytes = 4;                // bytes of one of its frames
    std::string soundWords;         // the sound's encoder in words
    std::vector<uint8_t> soundQueue;  // frames not yet a whole encoder frame
    int64_t framesSent = 0;
    int64_t samplesSent = 0;
    bool headerWritten = false;
    bool kindWebm = false;
};

namespace {

bool fail(std::string& error, const VideoFile* v, const char* what, int code) {
    error = std::string(what) + " " + v->name + ": " + mediaErrorText(code);
    return false;
}

// A colour 0x00RRGGBB as BT.709 limited-range Y, Cb, Cr packed as
// 0x00YYUUVV (each rounded to the nearest).
uint32_t packedYCbCr(uint32_t rgb) {
    const double r = (rgb >> 16) & 255, g = (rgb >> 8) & 255, b = rgb & 255;
    const double kr = 0.2126, kb = 0.0722, kg = 1 - kr - kb;
    const double y = kr * r + kg * g + kb * b;   // 0..255
    auto byte = [](double v) { return static_cast<uint32_t>(std::lround(std::clamp(v, 0.0, 255.0))); };
    uint32_t Y = byte(16 + y * 219 / 255);
    uint32_t Cb = byte(128 + (b - y) / (2 * (1 - kb)) * 224 / 255);
    uint32_t Cr = byte(128 + (r - y) / (2 * (1 - kr)) * 224 / 255);
    return Y << 16 | Cb << 8 | Cr;
}

// The packed canvas into the frame's three planes: Y as it is, Cb and Cr
// the rounded average of each 2 x 2 block (chroma sited at the centre).
void splitPlanes(const uint32_t* in, int w, int y0, int y1, AVFrame* f) {
    for (int y = y0; y < y1; y += 2) {
        const uint32_t* a = in + static_cast<size_t>(y) * w;
        const uint32_t* b = a + w;
        uint8_t* ya = f->data[0] + static_cast<ptrdiff_t>(y) * f->linesize[0];
        uint8_t* yb = ya + f->linesize[0];
        uint8_t* cb = f->data[1] + static_cast<ptrdiff_t>(y / 2) * f->linesize[1];
        uint8_t* cr = f->data[2] + static_cast<ptrdiff_t>(y / 2) * f->linesize[2];
        for (int x = 0; x < w; x += 2) {
            const uint32_t p = a[x], q = a[x + 1], s = b[x], t = b[x + 1];
            ya[x] = static_cast<uint8_t>(p >> 16);
            ya[x + 1] = static_cast<uint8_t>(q >> 16);
            yb[x] = static_cast<uint8_t>(s >> 16);
            yb[x + 1] = static_cast<uint8_t>(t >> 16);
            cb[x / 2] = static_cast<uint8_t>((((p >> 8) & 255) + ((q >> 8) & 255) + ((s >> 8) & 255) + ((t >> 8) & 255) + 2) >> 2);
            cr[x / 2] = static_cast<uint8_t>(((p & 255) + (q & 255) + (s & 255) + (t & 255) + 2) >> 2);
        }
    }
}

// Every packet the encoder has ready, into the muxer.
int drain(VideoFile* v, AVCodecContext* codec, AVStream* stream) {
    for (;;) {
        int r = avcodec_receive_packet(codec, v->packet);
        if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return 0;
        if (r < 0) return r;
        av_packet_rescale_ts(v->packet, codec->time_base, stream->time_base);
        v->packet->stream_index = stream->index;
        r = av_interleaved_write_frame(v->format, v->packet);
        if (r < 0) return r;
    }
}

int encode(VideoFile* v, AVCodecContext* codec, AVStream* stream, const AVFrame* frame) {
    int r = avcodec_send_frame(codec, frame);
    if (r < 0) return r;
    return drain(v, codec, stream);
}

int openVideo(VideoFile* v, const VideoSettings& s) {
    const AVCodec* codec = avcodec_find_encoder_by_name(v->codecs->video);
    if (!codec) return AVERROR_ENCODER_NOT_FOUND;
    v->videoStream = avformat_new_stream(v->format, nullptr);
    v->video = avcodec_alloc_context3(codec);
    if (!v->videoStream || !v->video) return AVERROR(ENOMEM);
    AVCodecContext* c = v->video;
    c->width = s.width;
    c->height = s.height;
    c->pix_fmt = v->codecs->pixels;
    c->time_base = AVRational{1, s.fps};
    c->framerate = AVRational{s.fps, 1};
    c->sample_aspect_ratio = AVRational{1, 1};
    c->thread_count = 0;   // as many as the process may use
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (c->pix_fmt == AV_PIX_FMT_YUV420P) {
        // BT.709, limited range: what players assume of HD and what the
        // tags below say of every size.
        c->color_primaries = AVCOL_PRI_BT709;
        c->color_trc = AVCOL_TRC_BT709;
        c->colorspace = AVCOL_SPC_BT709;
        c->color_range = AVCOL_RANGE_MPEG;
    }
    if (v->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    AVDictionary* options = nullptr;
    int r = av_dict_parse_string(&options, v->codecs->videoOptions, "=", ":", 0);
    // Above 1080 lines 8 threads leave cores idle, x264's serial part of
    // each frame holding them back; 16 fill them. Still fixed by the size,
    // never by the machine. The lossless encoder gains nothing from more.
    if (v->codecs == &kMp4 && s.width * s.height > 1920 * 1080) av_dict_set_int(&options, "threads", 16, 0);
    if (v->crf >= 0) av_dict_set_int(&options, "crf", v->crf, 0);
    if (!v->preset.empty()) av_dict_set(&options, "preset", v->preset.c_str(), 0);
    if (r >= 0) r = avcodec_open2(c, codec, &options);
    // An option the encoder does not know is a mistake here, not a wish.
    if (r >= 0 && av_dict_count(options) > 0) r = AVERROR_OPTION_NOT_FOUND;
    av_dict_free(&options);
    if (r < 0) return r;
    v->videoStream->time_base = c->time_base;
    v->videoStream->avg_frame_rate = c->framerate;
    r = avcodec_parameters_from_context(v->videoStream->codecpar, c);
    if (r < 0) return r;

    v->picture = av_frame_alloc();
    if (!v->picture) return AVERROR(ENOMEM);
    v->picture->format = c->pix_fmt;
    v->picture->width = c->width;
    v->picture->height = c->height;
    r = av_frame_get_buffer(v->picture, 0);
    if (r < 0) return r;
    if (c->pix_fmt == AV_PIX_FMT_BGR0) {
        for (int y = 0; y < c->height; ++y)
            std::fill_n(v->picture->data[0] + y * v->picture->linesize[0], c->width * 4, 0);
        return 0;
    }
    v->planar = true;
    v->canvas.assign(static_cast<size_t>(c->width) * c->height, packedYCbCr(0));
    return 0;
}

// The lossless file's sound: FLAC where it holds the samples (integers
// of up to 24 bits, up to 8 channels), PCM of their own format otherwise.
const char* losslessSound(const SoundForm& in, AVSampleFormat& format) {
    const AVSampleFormat f = static_cast<AVSampleFormat>(in.format);
    if ((f == AV_SAMPLE_FMT_S16 || (f == AV_SAMPLE_FMT_S32 && in.bits <= 24)) && in.channels <= 8 &&
        in.rate <= 655350) {
        format = f;
        return "flac";
    }
    format = f;
    switch (f) {
    case AV_SAMPLE_FMT_U8: return "pcm_u8";
    case AV_SAMPLE_FMT_S16: return "pcm_s16le";
    case AV_SAMPLE_FMT_S32: return "pcm_s32le";
    case AV_SAMPLE_FMT_FLT: return "pcm_f32le";
    case AV_SAMPLE_FMT_DBL: return "pcm_f64le";
    default: return nullptr;
    }
}

int openSound(VideoFile* v, const VideoSettings& s) {
    v->in = s.sound;
    v->inBytes = soundFormBytes(s.sound);
    const bool own = v->codecs->soundBitRate == 0;
    AVSampleFormat ownFormat = AV_SAMPLE_FMT_NONE;
    const char* name = own ? losslessSound(s.sound, ownFormat) : v->codecs->sound;
    const AVCodec* codec = name ? avcodec_find_encoder_by_name(name) : nullptr;
    if (!codec) return AVERROR_ENCODER_NOT_FOUND;
    v->soundStream = avformat_new_stream(v->format, nullptr);
    v->sound = avcodec_alloc_context3(codec);
    if (!v->soundStream || !v->sound) return AVERROR(ENOMEM);
    AVCodecContext* c = v->sound;
    AVChannelLayout inLayout{};
    if (s.sound.layout && av_popcount64(s.sound.layout) == s.sound.channels)
        av_channel_layout_from_mask(&inLayout, s.sound.layout);
    else
        av_channel_layout_default(&inLayout, s.sound.channels);
    if (own) {
        // The samples as they are: their rate, format, bits and channels.
        c->sample_rate = s.sound.rate;
        av_channel_layout_copy(&c->ch_layout, &inLayout);
        c->sample_fmt = ownFormat;
        c->bits_per_raw_sample = s.sound.bits;
        v->soundWords = std::string(!std::strcmp(name, "flac") ? "FLAC " : "PCM ") + soundFormWords(s.sound);
    } else {
        c->sample_rate = kSoundFileRate;
        av_channel_layout_default(&c->ch_layout, 2);
        c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
        for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
            if (*f == AV_SAMPLE_FMT_S16) c->sample_fmt = AV_SAMPLE_FMT_S16;
        c->bit_rate = v->codecs->soundBitRate;
        v->soundWords = v->codecs->soundWords;
    }
    c->time_base = AVRational{1, c->sample_rate};
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (v->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(c, codec, nullptr);
    if (r >= 0) {
        v->soundStream->time_base = c->time_base;
        r = avcodec_parameters_from_context(v->soundStream->codecpar, c);
    }
    v->samples = r >= 0 ? av_frame_alloc() : nullptr;
    if (r >= 0 && !v->samples) r = AVERROR(ENOMEM);
    if (r >= 0) {
        v->samples->format = c->sample_fmt;
        v->samples->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
        v->samples->sample_rate = c->sample_rate;
        av_channel_layout_copy(&v->samples->ch_layout, &c->ch_layout);
        r = av_frame_get_buffer(v->samples, 0);
    }
    const bool asGiven = c->sample_fmt == static_cast<AVSampleFormat>(s.sound.format) &&
                         c->sample_rate == s.sound.rate && c->ch_layout.nb_channels == s.sound.channels;
    if (r >= 0 && !asGiven) {
        r = swr_alloc_set_opts2(&v->swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &inLayout,
                                static_cast<AVSampleFormat>(s.sound.format), s.sound.rate, 0, nullptr);
        if (r >= 0) r = swr_init(v->swr);
    }
    av_channel_layout_uninit(&inLayout);
    return r;
}

// The song's tags into the file's, and its cover as the attached picture
// of .mp4 (the "covr" atom) or an attachment of .mkv, which players and
// file managers show; WebM has no place for one.
int addSong(VideoFile* v, const SongTags& song, VideoKind kind) {
    for (const auto& [key, value] : song.tags) av_dict_set(&v->format->metadata, key.c_str(), value.c_str(), 0);
    if (song.cover.empty() || kind == VideoKind::kWebm) return 0;
    AVStream* st = avformat_new_stream(v->format, nullptr);
    if (!st) return AVERROR(ENOMEM);
    const size_t size = song.cover.size();
    if (kind == VideoKind::kMkv) {
        st->codecpar->codec_type = AVMEDIA_TYPE_ATTACHMENT;
        st->codecpar->extradata = static_cast<uint8_t*>(av_mallocz(size + AV_INPUT_BUFFER_PADDING_SIZE));
        if (!st->codecpar->extradata) return AVERROR(ENOMEM);
        std::memcpy(st->codecpar->extradata, song.cover.data(), size);
        st->codecpar->extradata_size = static_cast<int>(size);
        av_dict_set(&st->metadata, "filename", song.coverPng ? "cover.png" : "cover.jpg", 0);
        av_dict_set(&st->metadata, "mimetype", song.coverPng ? "image/png" : "image/jpeg", 0);
        return 0;
    }
    st->codecpar->codec_type = AVMEDIA_TYPE_VIDEO;
    st->codecpar->codec_id = song.coverPng ? AV_CODEC_ID_PNG : AV_CODEC_ID_MJPEG;
    st->codecpar->width = song.coverWidth;
    st->codecpar->height = song.coverHeight;
    st->disposition |= AV_DISPOSITION_ATTACHED_PIC;
    st->time_base = AVRational{1, 90000};
    v->coverStream = st;
    return 0;
}

// After the header: the cover's one packet.
int writeCover(VideoFile* v, const SongTags& song) {
    if (!v->coverStream) return 0;
    AVPacket* p = av_packet_alloc();
    if (!p) return AVERROR(ENOMEM);
    int r = av_new_packet(p, static_cast<int>(song.cover.size()));
    if (r >= 0) {
        std::memcpy(p->data, song.cover.data(), song.cover.size());
        p->stream_index = v->coverStream->index;
        p->flags |= AV_PKT_FLAG_KEY;
        p->pts = p->dts = 0;
        r = av_write_frame(v->format, p);
    }
    av_packet_free(&p);
    return r;
}

// One encoder frame of sound from the front of the queue (`frames` of
// them, fewer only for the last).
int encodeSound(VideoFile* v, int frames) {
    int r = av_frame_make_writable(v->samples);
    if (r < 0) return r;
    v->samples->nb_samples = frames;
    const uint8_t* in = v->soundQueue.data();
    if (v->swr) {
        r = swr_convert(v->swr, v->samples->data, frames, &in, frames);
        if (r < 0) return r;
    } else {
        std::copy_n(in, static_cast<size_t>(frames) * v->inBytes, v->samples->data[0]);
    }
    // Matroska carries the encoder's delay (Opus's 312 samples) as the
    // track's CodecDelay: its packets start at 0 rather than before it, or
    // the muxer would shift every stream, the pictures too, to make them so.
    v->samples->pts = v->samplesSent + (v->kindWebm ? v->sound->initial_padding : 0);
    v->samplesSent += frames;
    v->soundQueue.erase(v->soundQueue.begin(), v->soundQueue.begin() + static_cast<ptrdiff_t>(frames) * v->inBytes);
    return encode(v, v->sound, v->soundStream, v->samples);
}

int soundFrameSize(const VideoFile* v) { return v->sound->frame_size > 0 ? v->sound->frame_size : 1024; }

}  // namespace

VideoFile* videoFileOpen(int fd, const std::string& name, const VideoSettings& s, std::string& error) {
    mediaQuiet();
    auto* v = new VideoFile;
    v->codecs = &codecsOf(s.kind);
    v->crf = v->codecs->crf >= 0 && s.quality.crf >= 0 ? s.quality.crf : v->codecs->crf;
    if (v->codecs->preset) v->preset = s.quality.preset.empty() || s.kind != VideoKind::kMp4 ? v->codecs->preset : s.quality.preset;
    v->kindWebm = s.kind == VideoKind::kWebm;
    v->name = name;
    v->packet = av_packet_alloc();
    int r = avformat_alloc_output_context2(&v->format, nullptr, v->codecs->muxer, nullptr);
    if (r >= 0 && !v->packet) r = AVERROR(ENOMEM);
    if (r >= 0) {
        v->format->flags |= AVFMT_FLAG_BITEXACT;
        r = openVideo(v, s);
        if (r >= 0) r = openSound(v, s);
        if (r >= 0) r = addSong(v, s.song, s.kind);
        if (r < 0) {
            fail(error, v, "cannot encode", r);
            videoFileClose(v);
            return nullptr;
        }
        r = fdIoAttach(v->format, fd);
    }
    AVDictionary* options = nullptr;
    // The index at the front, so that a browser plays it while it loads.
    if (s.kind == VideoKind::kMp4) av_dict_set(&options, "movflags", "+faststart", 0);
    if (r >= 0) r = avformat_write_header(v->format, &options);
    av_dict_free(&options);
    if (r >= 0) r = writeCover(v, s.song);
    if (r < 0) {
        fail(error, v, "cannot write", r);
        videoFileClose(v);
        return nullptr;
    }
    v->headerWritten = true;
    return v;
}

void videoFilePixels(const VideoFile* v, const uint32_t rgb[256], uint32_t out[256]) {
    for (int i = 0; i < 256; ++i) out[i] = v->planar ? packedYCbCr(rgb[i]) : rgb[i];
}

uint32_t* videoFileCanvas(VideoFile* v, int& pitch) {
    if (v->planar) {
        // The planes are written band by band as the canvas is done.
        if (av_frame_make_writable(v->picture) < 0) return nullptr;
        pitch = v->video->width;
        return v->canvas.data();
    }
    // The encoder may still hold the last frame: a fresh buffer then, with
    // the last frame's pixels in it.
    if (av_frame_make_writable(v->picture) < 0) return nullptr;
    pitch = v->picture->linesize[0] / 4;
    return reinterpret_cast<uint32_t*>(v->picture->data[0]);
}

void videoFileCanvasRows(VideoFile* v, int y0, int y1) {
    if (v->planar) splitPlanes(v->canvas.data(), v->video->width, y0, y1, v->picture);
}

bool videoFileFrame(VideoFile* v, std::string& error) {
    v->picture->pts = v->framesSent++;
    int r = encode(v, v->video, v->videoStream, v->picture);
    return r < 0 ? fail(error, v, "cannot write", r) : true;
}

bool videoFileSound(VideoFile* v, const uint8_t* samples, int frames, std::string& error) {
    v->soundQueue.insert(v->soundQueue.end(), samples, samples + static_cast<size_t>(frames) * v->inBytes);
    const int size = soundFrameSize(v);
    while (static_cast<int>(v->soundQueue.size() / v->inBytes) >= size)
        if (int r = encodeSound(v, size); r < 0) return fail(error, v, "cannot write", r);
    return true;
}

bool videoFileFinish(VideoFile* v, std::string& error) {
    int r = 0;
    const int size = soundFrameSize(v);
    if (!v->soundQueue.empty()) {
        int rest = static_cast<int>(v->soundQueue.size() / v->inBytes);
        // An encoder that takes only whole frames gets the last one padded
        // with silence.
        const int caps = v->sound->codec->capabilities;
        if (!(caps & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) && rest < size) {
            v->soundQueue.resize(static_cast<size_t>(size) * v->inBytes, 0);
            rest = size;
        }
        r = encodeSound(v, rest);
    }
    if (r >= 0) r = encode(v, v->sound, v->soundStream, nullptr);
    if (r >= 0) r = encode(v, v->video, v->videoStream, nullptr);
    if (r >= 0) r = av_write_trailer(v->format);
    v->headerWritten = false;
    if (int closed = fdIoDetach(v->format); r >= 0) r = closed;
    return r < 0 ? fail(error, v, "cannot write", r) : true;
}

void videoFileClose(VideoFile* v) {
    if (!v) return;
    if (v->format) fdIoDetach(v->format);
    swr_free(&v->swr);
    av_frame_free(&v->picture);
    av_frame_free(&v->samples);
    av_packet_free(&v->packet);
    avcodec_free_context(&v->video);
    avcodec_free_context(&v->sound);
    avformat_free_context(v->format);
    delete v;
}

int64_t videoFileBytes(const VideoFile* v) {
    return v->format && v->format->pb ? avio_tell(v->format->pb) : 0;
}

std::string videoFileCodecs(const VideoFile* v) {
    std::string words = v->codecs->videoName;
    if (v->crf >= 0) words += " crf " + std::to_string(v->crf);
    if (v->crf >= 0 && !v->preset.empty()) words += " " + v->preset;
    if (v->kindWebm) words += " realtime";
    return words + ", " + v->soundWords;
}

}  // namespace tonscape
