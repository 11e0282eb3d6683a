// The sound server through libpulse (see pulse.h): one bounded question on
// the caller's thread, and the connection kept for the run on libpulse's
// threaded main loop, whose thread runs every callback below; other threads
// reach the kept state only under that loop's lock.
#include "desktop/pulse.h"

#include <pulse/pulseaudio.h>

#include <atomic>
#include <mutex>

#include "desktop/internal.h"

namespace tonscape {

namespace {

constexpr const char* kAppName = "Tonscape";
constexpr pa_usec_t kRetryUs = 200'000;           // connect again after the server went
constexpr pa_usec_t kTickUs = 10'000;             // playback: fill and read the time
constexpr pa_usec_t kPlaybackLatencyUs = 60'000;  // what the output buffers ahead
constexpr uint32_t kFragmentBytes = 512 * 2 * kCaptureChannels;   // capture: 10.7 ms
// A new default output's monitor that has given nothing for this long takes
// over all the same: the old output is not the one chosen any more.
constexpr pa_usec_t kTakeOverUs = 1'000'000;

pa_proplist* appProperties() {
    pa_proplist* p = pa_proplist_new();
    pa_proplist_sets(p, PA_PROP_APPLICATION_NAME, kAppName);
    pa_proplist_sets(p, PA_PROP_APPLICATION_ICON_NAME, "tonscape");
    return p;
}

pa_context* newContext(pa_mainloop_api* api) {
    pa_proplist* p = appProperties();
    pa_context* c = pa_context_new_with_proplist(api, kAppName, p);
    pa_proplist_free(p);
    return c;
}

// ================================================================ one question

struct Question {
    int pending = 0;          // operations not yet finished
    bool ready = false, failed = false;
    std::string problem;
    std::string defaultSource, musicSource, musicOutput;
    std::vector<SourceInfo> sources;
    bool outputsPlay = false;
};

void finished(Question* q) { --q->pending; }

void askedSink(pa_context*, const pa_sink_info* i, int eol, void* u) {
    auto* q = static_cast<Question*>(u);
    if (i && i->monitor_source_name) q->musicSource = i->monitor_source_name;
    if (i && i->description) q->musicOutput = i->description;
    if (eol) finished(q);
}

void askedServer(pa_context* c, const pa_server_info* i, void* u) {
    auto* q = static_cast<Question*>(u);
    if (i && i->default_source_name) q->defaultSource = i->default_source_name;
    if (i && i->default_sink_name) {
        ++q->pending;
        pa_operation_unref(pa_context_get_sink_info_by_name(c, i->default_sink_name, askedSink, q));
    }
    finished(q);
}

void askedSource(pa_context*, const pa_source_info* i, int eol, void* u) {
    auto* q = static_cast<Question*>(u);
    if (i) {
        SourceInfo s;
        s.name = i->name ? i->name : "";
        s.description = i->description ? i->description : "";
        s.monitor = i->monitor_of_sink != PA_INVALID_INDEX;
        q->sources.push_back(s);
    }
    if (eol) finished(q);
}

void askedStream(pa_context*, const pa_sink_input_info* i, int eol, void* u) {
    auto* q = static_cast<Question*>(u);
    if (i && !i->corked) q->outputsPlay = true;
    if (eol) finished(q);
}

void questionState(pa_context* c, void* u) {
    auto* q = static_cast<Question*>(u);
    pa_context_state_t st = pa_context_get_state(c);
    if (st == PA_CONTEXT_READY && !q->ready) {
        q->ready = true;
        q->pending = 3;
        pa_operation_unref(pa_context_get_server_info(c, askedServer, q));
        pa_operation_unref(pa_context_get_source_info_list(c, askedSource, q));
        pa_operation_unref(pa_context_get_sink_input_info_list(c, askedStream, q));
    } else if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
        q->failed = true;
        q->problem = pa_strerror(pa_context_errno(c));
    }
}

}  // namespace

ServerSources pulseAskSources(int64_t timeoutNs) {
    ServerSources out;
    Question q;
    pa_mainloop* loop = pa_mainloop_new();
    pa_context* c = newContext(pa_mainloop_get_api(loop));
    pa_context_set_state_callback(c, questionState, &q);
    int64_t deadline = nowNs() + timeoutNs;
    if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) {
        q.failed = true;
        q.problem = pa_strerror(pa_context_errno(c));
    }
    while (!q.failed && !(q.ready && q.pending == 0)) {
        int64_t left = deadline - nowNs();
        if (left <= 0 || pa_mainloop_prepare(loop, static_cast<int>(left / 1000)) < 0 || pa_mainloop_poll(loop) < 0 ||
            pa_mainloop_dispatch(loop) < 0)
            break;
    }
    if (q.ready && q.pending == 0) {
        out.status = ServerSources::kAnswered;
        for (SourceInfo& s : q.sources) {
            s.isDefault = s.name == q.defaultSource;
            s.music = s.name == q.musicSource;
        }
        out.sources = std::move(q.sources);
        out.musicOutput = q.musicOutput;
        out.outputsPlay = q.outputsPlay;
    } else if (q.failed && !q.ready) {
        out.status = ServerSources::kNoServer;
        out.problem = "no sound server answered (PulseAudio, or PipeWire with pipewire-pulse): " + q.problem;
    } else {
        out.status = ServerSources::kNoAnswer;
        out.problem = "the sound server does not answer (waited " + std::to_string(timeoutNs / 1'000'000) + " ms)";
    }
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_disconnect(c);
    pa_context_unref(c);
    pa_mainloop_free(loop);
    return out;
}

// ================================================================ the connection kept

namespace {

struct Kept {
    pa_threaded_mainloop* loop = nullptr;
    pa_mainloop_api* api = nullptr;
    pa_context* context = nullptr;
    std::atomic<ServerState> state{ServerState::kNotYet};
    std::atomic<int> losses{0};
    // The default output and its monitor, as the server last said.
    std::string musicSource, musicLabel;
    // Capture.
    bool capturing = false;
    std::string captureName;     // empty: the monitor of the default output
    CaptureRing* ring = nullptr;
    pa_stream* record = nullptr;
    std::string recordFrom;      // the source the stream was opened on
    // The monitor of a new default output, opened while the old one goes
    // on: it takes over at its first samples, so a switch shows no gap.
    pa_stream* next = nullptr;
    std::string nextFrom;
    pa_time_event* nextDue = nullptr;   // when it takes over with or without samples
    std::string label;
    // Playback.
    bool playing = false;
    PlaybackFeed feed;
    pa_stream* play = nullptr;
    int64_t playStart = 0, written = 0;
    bool drainAsked = false;          // the end was reached: the stream drains
    pa_time_event* tick = nullptr;
    pa_operation* timing = nullptr;   // the last timing update asked for
};

Kept& kept = *new Kept;   // never destroyed: libpulse's thread outlives main
std::once_flag keptStarted;

void connect();

pa_time_event* after(pa_usec_t us, pa_time_event_cb_t cb) {
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, us);
    return kept.api->time_new(kept.api, &tv, cb, nullptr);
}

void dropStream(pa_stream*& s) {
    if (!s) return;
    pa_stream_set_state_callback(s, nullptr, nullptr);
    pa_stream_set_read_callback(s, nullptr, nullptr);
    pa_stream_set_write_callback(s, nullptr, nullptr);
    pa_stream_disconnect(s);
    pa_stream_unref(s);
    s = nullptr;
}

// ---------------------------------------------------------------- capture

void delivered(pa_stream* s, size_t, void*) {
    const void* data;
    size_t n;
    while (pa_stream_peek(s, &data, &n) == 0 && n > 0) {
        if (data) captureDeliver(*kept.ring, static_cast<const uint8_t*>(data), n, nowNs());
        pa_stream_drop(s);
    }
}

void setLabel(const std::string& label) { kept.label = label; }

void labelMusic() {
    if (kept.captureName.empty()) setLabel("the monitor of the default output (" + kept.musicLabel + ")");
}

void dropNext() {
    dropStream(kept.next);
    kept.nextFrom.clear();
    if (kept.nextDue) kept.api->time_free(kept.nextDue);
    kept.nextDue = nullptr;
}

// The new default output's stream takes over from the old one.
void takeOver() {
    pa_stream* s = kept.next;
    std::string from = kept.nextFrom;
    kept.next = nullptr;
    dropNext();
    dropStream(kept.record);
    kept.record = s;
    kept.recordFrom = from;
    pa_stream_set_read_callback(s, delivered, nullptr);
    labelMusic();
}

// Its first samples, in the ring straight after the old output's last: the
// ring is not started again, which would read as silence until they are
// written, a moment a loaded machine may draw a frame in.
void deliveredNext(pa_stream* s, size_t n, void*) {
    if (s != kept.next) return;
    takeOver();
    delivered(s, n, nullptr);
}

// No samples yet: silence until they come.
void nextOverdue(pa_mainloop_api* api, pa_time_event* e, const timeval*, void*) {
    if (e != kept.nextDue) return;
    api->time_free(e);
    kept.nextDue = nullptr;
    if (!kept.next) return;
    takeOver();
    ringStart(*kept.ring, nowNs());
    ringSilence(*kept.ring);
}

void recordState(pa_stream* s, void*) {
    pa_stream_state_t st = pa_stream_get_state(s);
    if (st != PA_STREAM_FAILED && st != PA_STREAM_TERMINATED) return;
    if (s == kept.next) {
        // The new output went before it delivered: the old one goes on.
        dropNext();
        return;
    }
    if (s != kept.record) return;
    // The source went (a device unplugged, a module unloaded): silence until
    // it is back, which a source's arrival looks for.
    dropStream(kept.record);
    kept.recordFrom.clear();
    ringSilence(*kept.ring);
}

// A capture stream on `from`, its samples to `read`; null if refused.
pa_stream* openRecord(const std::string& from, pa_stream_request_cb_t read) {
    pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(kCaptureRate), kCaptureChannels};
    pa_proplist* p = pa_proplist_new();
    pa_proplist_sets(p, PA_PROP_MEDIA_NAME, "sound input");
    pa_stream* s = pa_stream_new_with_proplist(kept.context, "sound input", &format, nullptr, p);
    pa_proplist_free(p);
    if (!s) return nullptr;
    pa_stream_set_state_callback(s, recordState, nullptr);
    pa_stream_set_read_callback(s, read, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.tlength = attr.prebuf = attr.minreq = static_cast<uint32_t>(-1);
    attr.fragsize = kFragmentBytes;
    // Not moved by the server: a source that goes is waited for, and the
    // monitor of a new default output is taken here.
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_DONT_MOVE);
    if (pa_stream_connect_record(s, from.c_str(), &attr, flags) < 0) dropStream(s);
    return s;
}

const std::string& captureSource() { return kept.captureName.empty() ? kept.musicSource : kept.captureName; }

// Opens the capture on the source it should take now, unless it has it.
// The music's new output takes over from the old one at its first samples.
void openCapture() {
    if (!kept.capturing || kept.state.load() != ServerState::kUp) return;
    const std::string& from = captureSource();
    if (from.empty()) return;
    if (kept.record && kept.recordFrom == from) {
        dropNext();   // switched back before the new one came
        return;
    }
    if (kept.next && kept.nextFrom == from) return;
    dropNext();
    if (kept.record && kept.captureName.empty()) {
        kept.next = openRecord(from, deliveredNext);
        if (!kept.next) return;
        kept.nextFrom = from;
        kept.nextDue = after(kTakeOverUs, nextOverdue);
        return;
    }
    dropStream(kept.record);
    ringStart(*kept.ring, nowNs());
    ringSilence(*kept.ring);
    kept.record = openRecord(from, delivered);
    if (!kept.record) return;
    kept.recordFrom = from;
    labelMusic();
}

void listedSource(pa_context*, const pa_source_info* i, int, void*) {
    if (i && i->name && i->name == captureSource()) openCapture();
}

// The same, once the server lists the source: a stream asked of a source
// that is not there yet (a server just back, its devices still coming)
// may wait for it for ever (pipewire-pulse) instead of failing.
void updateCapture() {
    if (!kept.capturing || kept.state.load() != ServerState::kUp) return;
    const std::string& from = captureSource();
    if (from.empty() || (kept.record && kept.recordFrom == from && !kept.next)) return;
    pa_operation_unref(pa_context_get_source_info_by_name(kept.context, from.c_str(), listedSource, nullptr));
}

// ---------------------------------------------------------------- playback

void fill() {
    if (!kept.play || pa_stream_get_state(kept.play) != PA_STREAM_READY) return;
    const size_t frameBytes = sizeof(int16_t) * static_cast<size_t>(kept.feed.channels);
    for (;;) {
        size_t room = pa_stream_writable_size(kept.play);
        if (room < frameBytes || room == static_cast<size_t>(-1)) return;
        void* buffer;
        size_t bytes = room;
        if (pa_stream_begin_write(kept.play, &buffer, &bytes) < 0 || bytes < frameBytes) return;
        int frames = static_cast<int>(bytes / frameBytes);
        int got = kept.feed.pull(kept.written, static_cast<int16_t*>(buffer), frames);
        if (got <= 0) {
            pa_stream_cancel_write(kept.play);
            // The end: the last frames are played even when they are fewer
            // than the server waits for before it starts (after an underrun).
            if (got < 0 && !kept.drainAsked) {
                kept.drainAsked = true;
                if (pa_operation* o = pa_stream_drain(kept.play, nullptr, nullptr)) pa_operation_unref(o);
            }
            return;
        }
        pa_stream_write(kept.play, buffer, static_cast<size_t>(got) * frameBytes, nullptr, 0, PA_SEEK_RELATIVE);
        kept.written += got;
    }
}

void wanted(pa_stream*, size_t, void*) { fill(); }

// The playback is gone: the file keeps its own time meanwhile.
void dropPlayback() {
    if (!kept.play) return;
    if (kept.timing) pa_operation_unref(kept.timing);
    kept.timing = nullptr;
    dropStream(kept.play);
    kept.feed.lost();
}

// No output to play to (a server just started may have none yet, or the
// output went): it plays again when an output comes.
void playState(pa_stream* s, void*) {
    pa_stream_state_t st = pa_stream_get_state(s);
    if (s == kept.play && (st == PA_STREAM_FAILED || st == PA_STREAM_TERMINATED)) dropPlayback();
}

void ticked(pa_mainloop_api* api, pa_time_event* e, const timeval*, void*) {
    fill();
    pa_usec_t us;
    if (kept.play && pa_stream_get_state(kept.play) == PA_STREAM_READY) {
        // The server's word on what it has played, fresh at every tick:
        // libpulse carries the time on between its words, and a word that
        // says less (an output that has not started yet, a stall) takes it
        // back, rather than leaving the picture ahead of the sound.
        if (!kept.timing || pa_operation_get_state(kept.timing) != PA_OPERATION_RUNNING) {
            if (kept.timing) pa_operation_unref(kept.timing);
            kept.timing = pa_stream_update_timing_info(kept.play, nullptr, nullptr);
        }
        if (pa_stream_get_time(kept.play, &us) == 0)
            kept.feed.heard(nowNs(), kept.playStart + static_cast<int64_t>(us) * kCaptureRate / 1'000'000);
    }
    timeval tv;
    pa_gettimeofday(&tv);
    pa_timeval_add(&tv, kTickUs);
    api->time_restart(e, &tv);
}

void startPlayback() {
    if (!kept.playing || kept.play || kept.state.load() != ServerState::kUp) return;
    pa_sample_spec format{PA_SAMPLE_S16LE, static_cast<uint32_t>(kCaptureRate), static_cast<uint8_t>(kept.feed.channels)};
    pa_proplist* p = pa_proplist_new();
    pa_proplist_sets(p, PA_PROP_MEDIA_NAME, "sound file");
    pa_proplist_sets(p, PA_PROP_MEDIA_ROLE, "music");
    kept.play = pa_stream_new_with_proplist(kept.context, "sound file", &format, nullptr, p);
    pa_proplist_free(p);
    if (!kept.play) return;
    pa_stream_set_write_callback(kept.play, wanted, nullptr);
    pa_stream_set_state_callback(kept.play, playState, nullptr);
    pa_buffer_attr attr{};
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = static_cast<uint32_t>(-1);
    attr.tlength = static_cast<uint32_t>(pa_usec_to_bytes(kPlaybackLatencyUs, &format));
    kept.playStart = kept.written = kept.feed.startFrame();
    kept.drainAsked = false;
    auto flags = static_cast<pa_stream_flags_t>(PA_STREAM_ADJUST_LATENCY | PA_STREAM_INTERPOLATE_TIMING |
                                                PA_STREAM_NOT_MONOTONIC);
    if (pa_stream_connect_playback(kept.play, nullptr, &attr, flags, nullptr, nullptr) < 0) {
        dropStream(kept.play);
        return;
    }
    if (!kept.tick) kept.tick = after(kTickUs, ticked);
}

// ---------------------------------------------------------------- the server

void askedMusicSink(pa_context*, const pa_sink_info* i, int, void*) {
    if (!i) return;
    kept.musicSource = i->monitor_source_name ? i->monitor_source_name : "";
    kept.musicLabel = i->description ? i->description : kept.musicSource;
    updateCapture();
}

void askedDefaults(pa_context* c, const pa_server_info* i, void*) {
    if (i && i->default_sink_name)
        pa_operation_unref(pa_context_get_sink_info_by_name(c, i->default_sink_name, askedMusicSink, nullptr));
}

void changed(pa_context* c, pa_subscription_event_type_t t, uint32_t, void*) {
    auto facility = t & PA_SUBSCRIPTION_EVENT_FACILITY_MASK;
    // A new default output, or a source or an output that came (back).
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER)
        pa_operation_unref(pa_context_get_server_info(c, askedDefaults, nullptr));
    else if (facility == PA_SUBSCRIPTION_EVENT_SOURCE && !kept.record)
        updateCapture();
    if (facility == PA_SUBSCRIPTION_EVENT_SERVER || facility == PA_SUBSCRIPTION_EVENT_SINK) startPlayback();
}

void retry(pa_mainloop_api* api, pa_time_event* e, const timeval*, void*) {
    api->time_free(e);
    connect();
}

// The connection is gone (or never came): every stream with it, and a new
// one tried soon. The file keeps its own time meanwhile.
void lose(pa_context* c) {
    kept.musicSource.clear();   // the old server's; the new one says its own
    dropStream(kept.record);
    kept.recordFrom.clear();
    dropNext();
    if (kept.ring) ringSilence(*kept.ring);
    dropPlayback();
    pa_context_set_state_callback(c, nullptr, nullptr);
    pa_context_set_subscribe_callback(c, nullptr, nullptr);
    pa_context_unref(c);
    kept.context = nullptr;
    if (kept.state.exchange(ServerState::kGone) == ServerState::kUp) kept.losses.fetch_add(1);
    after(kRetryUs, retry);
}

void contextState(pa_context* c, void*) {
    if (c != kept.context) return;
    pa_context_state_t st = pa_context_get_state(c);
    if (st == PA_CONTEXT_READY) {
        kept.state.store(ServerState::kUp);
        pa_context_set_subscribe_callback(c, changed, nullptr);
        pa_operation_unref(pa_context_subscribe(
            c,
            static_cast<pa_subscription_mask_t>(PA_SUBSCRIPTION_MASK_SERVER | PA_SUBSCRIPTION_MASK_SOURCE |
                                                PA_SUBSCRIPTION_MASK_SINK),
            nullptr, nullptr));
        pa_operation_unref(pa_context_get_server_info(c, askedDefaults, nullptr));
        updateCapture();
        startPlayback();
    } else if (st == PA_CONTEXT_FAILED || st == PA_CONTEXT_TERMINATED) {
        lose(c);
    }
}

void connect() {
    pa_context* c = newContext(kept.api);
    kept.context = c;
    pa_context_set_state_callback(c, contextState, nullptr);
    // A refusal may have been handled already, through the state callback.
    if (pa_context_connect(c, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0 && kept.context == c) lose(c);
}

// Runs `change` under the loop's lock, once the connection is started.
template <typename F>
void underLock(F change) {
    pulseKeep();
    pa_threaded_mainloop_lock(kept.loop);
    change();
    pa_threaded_mainloop_unlock(kept.loop);
}

}  // namespace

void pulseKeep() {
    std::call_once(keptStarted, [] {
        kept.loop = pa_threaded_mainloop_new();
        kept.api = pa_threaded_mainloop_get_api(kept.loop);
        pa_threaded_mainloop_set_name(kept.loop, "sound server");
        pa_threaded_mainloop_lock(kept.loop);
        pa_threaded_mainloop_start(kept.loop);
        connect();
        pa_threaded_mainloop_unlock(kept.loop);
    });
}

ServerState pulseServerState() { return kept.state.load(); }

int pulseServerLosses() { return kept.losses.load(); }

void pulseCapture(const std::string& name, CaptureRing& ring) {
    underLock([&] {
        kept.capturing = true;
        kept.captureName = name;
        kept.ring = &ring;
        setLabel(name.empty() ? "" : "the sound source " + name);
        updateCapture();
    });
}

std::string pulseCaptureLabel() {
    std::string label;
    underLock([&] { label = kept.label; });
    return label;
}

void pulsePlay(const PlaybackFeed& feed) {
    underLock([&] {
        kept.feed = feed;
        kept.playing = true;
        startPlayback();
    });
}

}  // namespace tonscape
