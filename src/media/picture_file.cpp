// PNG through FFmpeg's encoder (picture_file.h).
#include "media/picture_file.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "media/media.h"

namespace tonscape {

// Packs the pixels into an RGB24 frame, sends it to a PNG encoder made for this one call and
// gathers the packets in `png`. One code, r, carries the outcome: after a failure the later steps
// are skipped and control falls through to the shared clean-up.
bool pngEncode(const uint32_t* pixels, int w, int h, int pitch, std::vector<uint8_t>& png, std::string& error) {
    mediaQuiet();
    const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_PNG);
    if (!codec) {
        error = "FFmpeg's libraries here have no PNG encoder";
        return false;
    }
    AVCodecContext* c = avcodec_alloc_context3(codec);
    AVFrame* frame = av_frame_alloc();
    AVPacket* packet = av_packet_alloc();
    int r = c && frame && packet ? 0 : AVERROR(ENOMEM);
    if (r == 0) {
        c->width = w;
        c->height = h;
        c->pix_fmt = AV_PIX_FMT_RGB24;
        c->time_base = {1, 1};
        r = avcodec_open2(c, codec, nullptr);
    }
    if (r == 0) {
        frame->format = AV_PIX_FMT_RGB24;
        frame->width = w;
        frame->height = h;
        r = av_frame_get_buffer(frame, 0);
    }
    if (r == 0) {
        for (int y = 0; y < h; ++y) {
            uint8_t* out = frame->data[0] + y * frame->linesize[0];
            // `pitch` counts pixels but linesize counts bytes, and either row may be longer than
            // w; a pixel 0x00112233 becomes the bytes 11 22 33.
            const uint32_t* in = pixels + static_cast<size_t>(y) * pitch;
            for (int x = 0; x < w; ++x, out += 3) {
                out[0] = static_cast<uint8_t>(in[x] >> 16);
                out[1] = static_cast<uint8_t>(in[x] >> 8);
                out[2] = static_cast<uint8_t>(in[x]);
            }
        }
        r = avcodec_send_frame(c, frame);
    }
    // The null frame ends the input, so that the loop below runs to AVERROR_EOF instead of
    // stopping when the encoder asks for more.
    if (r == 0) r = avcodec_send_frame(c, nullptr);
    png.clear();
    while (r == 0) {
        r = avcodec_receive_packet(c, packet);
        if (r == 0) {
            png.insert(png.end(), packet->data, packet->data + packet->size);
            av_packet_unref(packet);
        }
    }
    // AVERROR_EOF is the one good way out; a failure from any step above is still in r.
    bool ok = r == AVERROR_EOF && !png.empty();
    if (!ok) error = "cannot encode a PNG (" + mediaErrorText(r) + ")";
    av_packet_free(&packet);
    av_frame_free(&frame);
    avcodec_free_context(&c);
    return ok;
}

}  // namespace tonscape
