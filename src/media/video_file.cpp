// The video writer (video_file.h): one video stream and one sound stream,
// encoded with the settings below and muxed with FFmpeg's bit-exact flags,
// so that the same pictures and sound give the same file. On the render's
// encoder thread; libx264, libvpx and FFV1 run threads of their own.
#include "media/video_file.h"

#include <strings.h>

#include <algorithm>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "media/media.h"
#include "media/sound_file.h"

namespace tonscape {

const char* const kVideoKinds = ".mp4 (H.264 and AAC), .webm (VP9 and Opus) or .mkv (lossless FFV1 and FLAC)";

namespace {

// The encoders and their settings, chosen from measurements on the
// program's own frames (docs/render-measurements.md).
struct Codecs {
    const char* muxer;
    const char* video;
    AVPixelFormat pixels;
    const char* videoOptions;   // key=value:key=value, for the encoder's private options
    const char* videoWords;     // the same in words, for the summary
    const char* sound;
    int64_t soundBitRate;       // 0: the encoder's own (lossless)
    const char* soundWords;
};

const Codecs kMp4 = {"mp4", "libx264", AV_PIX_FMT_YUV420P, "preset=veryfast:crf=23", "H.264 crf 23 veryfast",
                     "aac", 160000, "AAC 160 kb/s"};
const Codecs kWebm = {"webm", "libvpx-vp9", AV_PIX_FMT_YUV420P,
                      "deadline=realtime:cpu-used=8:row-mt=1:crf=32:b=0", "VP9 crf 32 realtime", "libopus", 128000,
                      "Opus 128 kb/s"};
const Codecs kMkv = {"matroska", "ffv1", AV_PIX_FMT_BGR0, "level=3:slices=24:slicecrc=1", "FFV1 lossless RGB",
                     "flac", 0, "FLAC"};

const Codecs& codecsOf(VideoKind kind) {
    return kind == VideoKind::kWebm ? kWebm : kind == VideoKind::kMkv ? kMkv : kMp4;
}

}  // namespace

struct VideoFile {
    const Codecs* codecs = nullptr;
    std::string path, name;
    AVFormatContext* format = nullptr;
    AVCodecContext* video = nullptr;
    AVCodecContext* sound = nullptr;
    AVStream* videoStream = nullptr;
    AVStream* soundStream = nullptr;
    AVFrame* picture = nullptr;     // what the video encoder is given
    AVFrame* samples = nullptr;     // what the sound encoder is given
    AVPacket* packet = nullptr;
    SwsContext* sws = nullptr;      // bgr0 canvas to yuv420p, when the encoder wants it
    SwrContext* swr = nullptr;      // s16 interleaved to the sound encoder's format
    std::vector<uint32_t> canvas;   // the caller's pixels, when they are converted
    std::vector<int16_t> soundQueue;  // stereo samples not yet a whole encoder frame
    int64_t framesSent = 0;
    int64_t samplesSent = 0;
    bool headerWritten = false;
};

namespace {

bool fail(std::string& error, const VideoFile* v, const char* what, int code) {
    error = std::string(what) + " " + v->name + ": " + mediaErrorText(code);
    return false;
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
    int r = av_opt_set_from_string(c->priv_data, v->codecs->videoOptions, nullptr, "=", ":");
    if (r < 0) return r;
    r = avcodec_open2(c, codec, nullptr);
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
    v->canvas.assign(static_cast<size_t>(c->width) * c->height, 0);
    v->sws = sws_getContext(c->width, c->height, AV_PIX_FMT_BGR0, c->width, c->height, c->pix_fmt,
                            SWS_BILINEAR, nullptr, nullptr, nullptr);
    if (!v->sws) return AVERROR(ENOMEM);
    const int* bt709 = sws_getCoefficients(SWS_CS_ITU709);
    // Source full range (0..255 pixels), destination limited range.
    return sws_setColorspaceDetails(v->sws, bt709, 1, bt709, 0, 0, 1 << 16, 1 << 16) < 0 ? AVERROR(EINVAL) : 0;
}

int openSound(VideoFile* v) {
    const AVCodec* codec = avcodec_find_encoder_by_name(v->codecs->sound);
    if (!codec) return AVERROR_ENCODER_NOT_FOUND;
    v->soundStream = avformat_new_stream(v->format, nullptr);
    v->sound = avcodec_alloc_context3(codec);
    if (!v->soundStream || !v->sound) return AVERROR(ENOMEM);
    AVCodecContext* c = v->sound;
    c->sample_rate = kSoundFileRate;
    av_channel_layout_default(&c->ch_layout, 2);
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == AV_SAMPLE_FMT_S16) c->sample_fmt = AV_SAMPLE_FMT_S16;
    c->time_base = AVRational{1, kSoundFileRate};
    if (v->codecs->soundBitRate) c->bit_rate = v->codecs->soundBitRate;
    c->flags |= AV_CODEC_FLAG_BITEXACT;
    if (v->format->oformat->flags & AVFMT_GLOBALHEADER) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    int r = avcodec_open2(c, codec, nullptr);
    if (r < 0) return r;
    v->soundStream->time_base = c->time_base;
    r = avcodec_parameters_from_context(v->soundStream->codecpar, c);
    if (r < 0) return r;
    v->samples = av_frame_alloc();
    if (!v->samples) return AVERROR(ENOMEM);
    v->samples->format = c->sample_fmt;
    v->samples->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    v->samples->sample_rate = c->sample_rate;
    av_channel_layout_copy(&v->samples->ch_layout, &c->ch_layout);
    r = av_frame_get_buffer(v->samples, 0);
    if (r < 0) return r;
    if (c->sample_fmt == AV_SAMPLE_FMT_S16) return 0;
    AVChannelLayout stereo{};
    av_channel_layout_default(&stereo, 2);
    r = swr_alloc_set_opts2(&v->swr, &c->ch_layout, c->sample_fmt, c->sample_rate, &stereo, AV_SAMPLE_FMT_S16,
                            kSoundFileRate, 0, nullptr);
    if (r >= 0) r = swr_init(v->swr);
    return r;
}

// One encoder frame of sound from the front of the queue (`frames` of
// them, fewer only for the last).
int encodeSound(VideoFile* v, int frames) {
    int r = av_frame_make_writable(v->samples);
    if (r < 0) return r;
    v->samples->nb_samples = frames;
    const int16_t* in = v->soundQueue.data();
    if (v->swr) {
        const uint8_t* src = reinterpret_cast<const uint8_t*>(in);
        r = swr_convert(v->swr, v->samples->data, frames, &src, frames);
        if (r < 0) return r;
    } else {
        std::copy_n(in, static_cast<size_t>(frames) * 2, reinterpret_cast<int16_t*>(v->samples->data[0]));
    }
    v->samples->pts = v->samplesSent;
    v->samplesSent += frames;
    v->soundQueue.erase(v->soundQueue.begin(), v->soundQueue.begin() + static_cast<ptrdiff_t>(frames) * 2);
    return encode(v, v->sound, v->soundStream, v->samples);
}

int soundFrameSize(const VideoFile* v) { return v->sound->frame_size > 0 ? v->sound->frame_size : 1024; }

}  // namespace

VideoKind videoKindOf(const std::string& path) {
    size_t dot = path.rfind('.');
    if (dot == std::string::npos || path.find('/', dot) != std::string::npos) return VideoKind::kNone;
    const char* ext = path.c_str() + dot + 1;
    if (!strcasecmp(ext, "mp4")) return VideoKind::kMp4;
    if (!strcasecmp(ext, "webm")) return VideoKind::kWebm;
    if (!strcasecmp(ext, "mkv")) return VideoKind::kMkv;
    return VideoKind::kNone;
}

VideoFile* videoFileOpen(const std::string& path, const std::string& name, const VideoSettings& s,
                         std::string& error) {
    mediaQuiet();
    auto* v = new VideoFile;
    v->codecs = &codecsOf(s.kind);
    v->path = path;
    v->name = name;
    v->packet = av_packet_alloc();
    int r = avformat_alloc_output_context2(&v->format, nullptr, v->codecs->muxer, path.c_str());
    if (r >= 0 && !v->packet) r = AVERROR(ENOMEM);
    if (r >= 0) {
        v->format->flags |= AVFMT_FLAG_BITEXACT;
        r = openVideo(v, s);
        if (r >= 0) r = openSound(v);
        if (r < 0) {
            fail(error, v, "cannot encode", r);
            videoFileClose(v);
            return nullptr;
        }
        r = avio_open(&v->format->pb, ("file:" + path).c_str(), AVIO_FLAG_WRITE);
    }
    AVDictionary* options = nullptr;
    // The index at the front, so that a browser plays it while it loads.
    if (s.kind == VideoKind::kMp4) av_dict_set(&options, "movflags", "+faststart", 0);
    if (r >= 0) r = avformat_write_header(v->format, &options);
    av_dict_free(&options);
    if (r < 0) {
        fail(error, v, "cannot write", r);
        videoFileClose(v);
        return nullptr;
    }
    v->headerWritten = true;
    return v;
}

uint32_t* videoFileCanvas(VideoFile* v, int& pitch) {
    if (v->sws) {
        pitch = v->video->width;
        return v->canvas.data();
    }
    // The encoder may still hold the last frame: a fresh buffer then, with
    // the last frame's pixels in it.
    if (av_frame_make_writable(v->picture) < 0) return nullptr;
    pitch = v->picture->linesize[0] / 4;
    return reinterpret_cast<uint32_t*>(v->picture->data[0]);
}

bool videoFileFrame(VideoFile* v, std::string& error) {
    int r = 0;
    if (v->sws) {
        r = av_frame_make_writable(v->picture);
        if (r < 0) return fail(error, v, "cannot encode", r);
        const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(v->canvas.data())};
        const int srcStride[1] = {v->video->width * 4};
        sws_scale(v->sws, src, srcStride, 0, v->video->height, v->picture->data, v->picture->linesize);
    }
    v->picture->pts = v->framesSent++;
    r = encode(v, v->video, v->videoStream, v->picture);
    return r < 0 ? fail(error, v, "cannot write", r) : true;
}

bool videoFileSound(VideoFile* v, const int16_t* stereo, int frames, std::string& error) {
    v->soundQueue.insert(v->soundQueue.end(), stereo, stereo + static_cast<size_t>(frames) * 2);
    const int size = soundFrameSize(v);
    while (static_cast<int>(v->soundQueue.size() / 2) >= size)
        if (int r = encodeSound(v, size); r < 0) return fail(error, v, "cannot write", r);
    return true;
}

bool videoFileFinish(VideoFile* v, std::string& error) {
    int r = 0;
    const int size = soundFrameSize(v);
    if (!v->soundQueue.empty()) {
        int rest = static_cast<int>(v->soundQueue.size() / 2);
        // An encoder that takes only whole frames gets the last one padded
        // with silence.
        if (!(v->sound->codec->capabilities & AV_CODEC_CAP_SMALL_LAST_FRAME) && rest < size) {
            v->soundQueue.resize(static_cast<size_t>(size) * 2, 0);
            rest = size;
        }
        r = encodeSound(v, rest);
    }
    if (r >= 0) r = encode(v, v->sound, v->soundStream, nullptr);
    if (r >= 0) r = encode(v, v->video, v->videoStream, nullptr);
    if (r >= 0) r = av_write_trailer(v->format);
    v->headerWritten = false;
    if (r >= 0) r = avio_closep(&v->format->pb);
    return r < 0 ? fail(error, v, "cannot write", r) : true;
}

void videoFileClose(VideoFile* v) {
    if (!v) return;
    if (v->format && v->format->pb) avio_closep(&v->format->pb);
    sws_freeContext(v->sws);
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
    return std::string(v->codecs->videoWords) + ", " + v->codecs->soundWords;
}

}  // namespace tonscape
