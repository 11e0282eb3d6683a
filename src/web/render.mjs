// Making a video in the page: the sound file decoded as the machine asks
// for it (the muxer's reading into WebCodecs' AudioDecoder, a piece at a
// time), the frames the machine hands over and the sound encoded by
// WebCodecs as they come, and the muxer writing the file: into the file the
// user picked where the browser can (File System Access), else held as the
// encoded file alone and offered for download at the end. Loaded by the
// page only when a video is made.
import {
  ALL_FORMATS, AudioSample, AudioSampleSink, AudioSampleSource, BlobSource, Input, Mp4OutputFormat,
  Output, QUALITY_HIGH, Quality, StreamTarget, VideoSample, VideoSampleSource, WebMOutputFormat, canEncodeAudio,
} from './mediabunny.min.mjs';

const kRate = 48000;
const kAudioBitrate = 160000;

// H.264 High at the lowest level that carries the size and rate: 4.2
// (1080 lines at 60 fps) where it does.
const kAvcLevels = [[0x2A, 8704, 522240], [0x32, 22080, 589824], [0x33, 36864, 983040], [0x34, 36864, 2073600],
  [0x3C, 139264, 4177920], [0x3D, 139264, 8355840], [0x3E, 139264, 16711680]];
function avcCodec(width, height, fps) {
  const blocks = Math.ceil(width / 16) * Math.ceil(height / 16);
  const level = kAvcLevels.find(([, frame, rate]) => blocks <= frame && blocks * fps <= rate);
  return level ? 'avc1.6400' + level[0].toString(16).toUpperCase().padStart(2, '0') : null;
}

async function supported(config) {
  try {
    return (await VideoEncoder.isConfigSupported(config)).supported === true;
  } catch (e) {
    return false;
  }
}

// VP9's crf (0 to 63) as WebCodecs' quantizer: the same scale before
// Chromium 145, libvpx's own 0 to 255 from then on (the crf's table: 4 a
// step, 63 the last).
function vp9Quantizer(crf) {
  const chrome = /Chrome\/(\d+)/.exec(navigator.userAgent);
  if (!chrome || Number(chrome[1]) < 145) return crf;
  return crf === 63 ? 255 : crf * 4;
}

// m:ss.s, as the desktop's lines say a moment of the sound.
export function clock(seconds) {
  const m = Math.floor(seconds / 60), s = seconds - m * 60;
  return m + ':' + (s < 10 ? '0' : '') + s.toFixed(1);
}

// A refusal: the line the page says and the status the run ends with.
class Refusal extends Error {
  constructor(line, status) {
    super(line);
    this.status = status;
  }
}

function outOfMemory(e) {
  return e instanceof RangeError || (e && (e.name === 'QuotaExceededError' || /memory/i.test(e.message || '')));
}

// One video in the making. `file` is the sound; `hooks` the page's:
// progress(fraction, seconds made, seconds taken) and, for the tests,
// frame(rgbx bytes) before each frame is encoded.
export class Maker {
  constructor(file, hooks) {
    this.file = file;
    this.hooks = hooks;
    this.failure = null;        // the Refusal that ended it, if one did
    this.pending = null;        // stereo 48 kHz samples decoded and not yet handed over
    this.pendingAt = 0;
    this.delivered = 0;         // samples handed to the machine and the sound encoder
    this.frames = 0;
    this.startedAt = performance.now();
    this.resampler = null;
  }

  // The decoder and the encoders, for a video of width x height at fps;
  // `output` is --output's name or empty; the sound from sample `start`
  // at 48 kHz, `length` of them (-1: to its end), `startGiven` the option
  // as given; `crf` --quality's (-1: the default) and `qualityGiven` it as
  // given.
  async open(width, height, fps, output, { start, length, startGiven, crf, qualityGiven }, chooseFile) {
    this.start = start;
    this.end = length < 0 ? Infinity : start + length;
    this.startGiven = startGiven;
    this.read = 0;              // samples decoded at 48 kHz, the range's or not
    this.width = width;
    this.height = height;
    this.fps = fps;
    const base = this.file.name.replace(/\.[^.]*$/, '') || 'tonscape';
    const webmAsked = /\.webm$/i.test(output);
    if (typeof VideoEncoder === 'undefined' || typeof AudioEncoder === 'undefined' ||
        typeof VideoFrame === 'undefined') {
      throw new Refusal('this browser has no WebCodecs encoders (VideoEncoder, AudioEncoder): no video can be made ' +
        'here; the desktop program makes them (tonscape --render=FILE)', 1);
    }
    try {
      this.input = new Input({ source: new BlobSource(this.file), formats: ALL_FORMATS });
      this.track = await this.input.getPrimaryAudioTrack();
    } catch (e) {
      this.track = null;
    }
    if (!this.track) throw new Refusal(this.file.name + ' is not sound, or it is damaged', 1);
    if (!(await this.track.canDecode())) {
      throw new Refusal(this.file.name + "'s sound (" + (this.track.codec || 'unknown') +
        ') cannot be decoded by this browser', 1);
    }
    // The range's length, for the progress.
    const whole = await this.track.computeDuration();
    this.duration = Math.max(0, Math.min(whole, this.end / kRate) - start / kRate);
    this.samples = new AudioSampleSink(this.track).samples();

    // The codecs: H.264 in .mp4 where the browser encodes it, else (or
    // when asked) VP9 in .webm; AAC where it encodes AAC, else Opus.
    let webm = webmAsked, avc = null;
    if (!webm) {
      avc = avcCodec(width, height, fps);
      if (!avc || !(await supported({ codec: avc, width, height, framerate: fps }))) webm = true;
    }
    if (webm && !(await supported({ codec: 'vp09.00.51.08', width, height, framerate: fps }))) {
      throw new Refusal('this browser encodes neither H.264 (' + (avc || 'avc1') + ') nor VP9 at ' + width + 'x' +
        height + ': no video can be made here', 1);
    }
    // --quality: the encoder's constant quantizer, on the crf's scale.
    let quality = QUALITY_HIGH;
    if (crf >= 0) {
      const codec = webm ? 'vp09.00.51.08' : avc;
      if (!(await supported({ codec, width, height, framerate: fps, bitrateMode: 'quantizer' }))) {
        throw new Refusal(qualityGiven + ' cannot be kept: this browser\'s ' + (webm ? 'VP9' : 'H.264') +
          ' encoder has no constant quality' + (webm ? '' : '; give --output=NAME.webm, whose VP9 has it'), 2);
      }
      quality = new Quality({ quantizer: webm ? vp9Quantizer(crf) : crf });
    }
    let audio = 'opus';
    if (!webm && await canEncodeAudio('aac', { numberOfChannels: 2, sampleRate: kRate, bitrate: kAudioBitrate })) {
      audio = 'aac';
    } else if (!(await canEncodeAudio('opus', { numberOfChannels: 2, sampleRate: kRate, bitrate: kAudioBitrate }))) {
      throw new Refusal('this browser encodes neither AAC nor Opus sound: no video can be made here', 1);
    }
    // --output's name, or the sound file's; .webm where H.264 could not be had.
    this.name = (output ? output.replace(/^.*\//, '').replace(/\.[^.]*$/, '') : base) + (webm ? '.webm' : '.mp4');
    this.type = webm ? 'video/webm' : 'video/mp4';
    this.codecs = (webm ? 'VP9' : 'H.264') + (crf >= 0 ? ' crf ' + crf : '') + ', ' + (audio === 'aac' ? 'AAC' : 'Opus');

    this.handle = await chooseFile(this.name, this.type);
    this.writable = this.handle ? await this.handle.createWritable() : null;
    this.held = this.writable ? null : new HeldFile();
    this.target = new StreamTarget(this.writable || this.held.stream(), { chunked: true, chunkSize: 4 << 20 });
    this.output = new Output({ format: webm ? new WebMOutputFormat() : new Mp4OutputFormat(), target: this.target });
    this.video = new VideoSampleSource(Object.assign({ codec: webm ? 'vp9' : 'avc', quality,
      keyFrameInterval: 2 }, avc && !webm ? { fullCodecString: avc } : {}));
    this.audio = new AudioSampleSource({ codec: audio, bitrate: kAudioBitrate });
    this.output.addVideoTrack(this.video, { frameRate: fps });
    this.output.addAudioTrack(this.audio);
    const tags = await this.songTags(webm);
    if (tags) this.output.setMetadataTags(tags);
    await this.output.start();
  }

  // The song's title, artist, album and date, and its cover where the
  // video keeps one (.mp4: WebM has no attached pictures); null for none.
  // The date as the song writes it ("2021"): the muxer's own date is a
  // whole day.
  async songTags(webm) {
    let tags;
    try {
      tags = await this.input.getMetadataTags();
    } catch (e) {
      return null;   // tags it cannot read are no reason to make no video
    }
    const kept = {};
    for (const name of ['title', 'artist', 'album', 'date']) if (tags[name] !== undefined) kept[name] = tags[name];
    const raw = tags.raw || {};
    const written = ['TDRC', 'TYER', 'DATE', 'date', '\xA9day'].map((k) => raw[k]).find((v) => typeof v === 'string');
    if (written) {
      delete kept.date;
      kept.raw = { [webm ? 'DATE' : '\xA9day']: written };
    }
    const images = tags.images || [];
    const cover = images.find((i) => i.kind === 'coverFront') || images[0];
    if (!webm && cover) kept.images = [{ data: cover.data, mimeType: cover.mimeType, kind: 'coverFront' }];
    return Object.keys(kept).length ? kept : null;
  }

  // The next decoded piece as interleaved stereo s16 at 48 kHz, encoded
  // into the sound track too; null at the end.
  async decodeMore() {
    for (;;) {
      let next;
      try {
        next = await this.samples.next();
      } catch (e) {
        throw new Refusal(this.file.name + ' is damaged at ' + clock(this.read / kRate) + ' (' + e.message + ')', 1);
      }
      if (next.done) {
        if (this.read <= this.start && this.start > 0) {
          throw new Refusal(this.startGiven + ' is at or past the end of ' + this.file.name + ', which is ' +
            clock(this.read / kRate) + ' long', 1);
        }
        return null;
      }
      const sample = next.value;
      let stereo;
      try {
        stereo = stereoOf(sample);
        if (sample.sampleRate !== kRate) {
          if (!this.resampler) this.resampler = new Resampler(sample.sampleRate);
          stereo = this.resampler.push(stereo);
        }
      } finally {
        sample.close();
      }
      stereo = this.inRange(stereo);
      if (stereo === null) return null;
      if (stereo.length) return this.encodeSound(stereo);
    }
  }

  // The part of a decoded piece within the range: empty before it, null
  // past its end.
  inRange(stereo) {
    const from = this.read, to = from + stereo.length / 2;
    this.read = to;
    if (from >= this.end) return null;
    if (from >= this.start && to <= this.end) return stereo;
    const a = Math.max(from, this.start) - from, b = Math.max(a, Math.min(to, this.end) - from);
    return stereo.subarray(a * 2, b * 2);
  }

  async encodeSound(stereo) {
    const s = new AudioSample({ data: stereo, format: 's16', numberOfChannels: 2, sampleRate: kRate,
      timestamp: this.delivered / kRate });
    this.delivered += stereo.length / 2;
    await this.audio.add(s);
    s.close();
    return stereo;
  }

  // Up to `max` stereo samples into `out` (an Int16Array over the
  // machine's memory): their count, 0 at the end.
  async sound(out, max) {
    if (!this.pending || this.pendingAt >= this.pending.length) {
      this.pending = await this.decodeMore();
      this.pendingAt = 0;
      if (!this.pending) return 0;
    }
    const n = Math.min(max, (this.pending.length - this.pendingAt) / 2);
    out().set(this.pending.subarray(this.pendingAt, this.pendingAt + n * 2));
    this.pendingAt += n * 2;
    return n;
  }

  // The next frame: RGBX bytes over the machine's memory, copied into a
  // VideoFrame at once (the machine writes the next one there).
  async frame(rgbx, index) {
    if (this.hooks.frame) await this.hooks.frame(rgbx);
    const frame = new VideoFrame(rgbx, { format: 'RGBX', codedWidth: this.width, codedHeight: this.height,
      timestamp: Math.round(index * 1e6 / this.fps), duration: Math.round(1e6 / this.fps) });
    const sample = new VideoSample(frame);
    try {
      await this.video.add(sample);
    } finally {
      sample.close();
    }
    this.frames = index + 1;
    this.hooks.progress(this.frames / this.fps, this.duration, (performance.now() - this.startedAt) / 1000);
  }

  // The file completed; a Blob of it when it was held here, else null
  // (the writable stream has it).
  async finish() {
    await this.output.finalize();
    if (this.writable) {
      this.bytes = (await this.handle.getFile()).size;
      return null;
    }
    this.bytes = this.held.size;
    return this.held.blob(this.type);
  }

  // Nothing is kept: the unfinished file is dropped (a picked file is left
  // as it was: the writable stream is aborted, not closed).
  async abandon() {
    try {
      if (this.output && this.output.state !== 'canceled' && this.output.state !== 'finalized') await this.output.cancel();
    } catch (e) { /* already ended */ }
    try {
      if (this.writable) await this.writable.abort();
    } catch (e) { /* already closed */ }
    if (this.input) this.input.dispose();
  }
}

// The encoded file held in the page, as the muxer writes it: its pieces as
// they come (a write behind the end, such as a header's size filled in at
// the end, goes into the pieces it falls on), joined into a Blob at the end
// a few at a time, so that no task copies the whole file at once.
class HeldFile {
  constructor() {
    this.pieces = [];
    this.size = 0;
  }

  stream() {
    return new WritableStream({ write: (chunk) => this.write(chunk.data, chunk.position) });
  }

  write(data, position) {
    if (position > this.size) this.write(new Uint8Array(position - this.size), this.size);
    if (position === this.size) {
      this.pieces.push(data.slice());
      this.size += data.length;
      return;
    }
    let at = 0;
    for (const piece of this.pieces) {
      const from = Math.max(position, at), to = Math.min(position + data.length, at + piece.length);
      if (from < to) piece.set(data.subarray(from - position, to - position), from - at);
      at += piece.length;
    }
    if (position + data.length > this.size) {
      const tail = data.subarray(Math.max(0, this.size - position));
      this.size = position + data.length;
      this.pieces.push(tail.slice());
    }
  }

  async blob(type) {
    let blob = new Blob([], { type });
    for (let i = 0; i < this.pieces.length; i++) {
      blob = new Blob([blob, this.pieces[i]], { type });
      this.pieces[i] = null;
      if (i % 4 === 3) await new Promise((resolve) => setTimeout(resolve, 0));
    }
    this.pieces = [];
    return blob;
  }
}

// A decoded piece as interleaved stereo s16: two channels as they are, one
// on both, more their first two.
function stereoOf(sample) {
  const frames = sample.numberOfFrames, channels = sample.numberOfChannels;
  if (channels === 2) {
    const out = new Int16Array(frames * 2);
    sample.copyTo(out, { planeIndex: 0, format: 's16' });
    return out;
  }
  const left = new Int16Array(frames), right = channels > 1 ? new Int16Array(frames) : left;
  sample.copyTo(left, { planeIndex: 0, format: 's16-planar' });
  if (channels > 1) sample.copyTo(right, { planeIndex: 1, format: 's16-planar' });
  const out = new Int16Array(frames * 2);
  for (let i = 0; i < frames; i++) {
    out[2 * i] = left[i];
    out[2 * i + 1] = right[i];
  }
  return out;
}

// Another rate to 48 kHz, linearly between neighbours, across pieces.
class Resampler {
  constructor(rate) {
    this.step = rate / kRate;   // input samples per output sample
    this.at = 0;                // the next output's position, from `last`
    this.last = null;           // the previous piece's last stereo sample
  }

  push(stereo) {
    const n = stereo.length / 2;
    const input = new Int16Array((n + 1) * 2);
    input.set(this.last || stereo.subarray(0, 2), 0);
    input.set(stereo, 2);
    const out = [];
    while (this.at + 1 <= n) {
      const i = Math.floor(this.at), f = this.at - i;
      out.push(Math.round(input[2 * i] + (input[2 * i + 2] - input[2 * i]) * f),
        Math.round(input[2 * i + 1] + (input[2 * i + 3] - input[2 * i + 1]) * f));
      this.at += this.step;
    }
    this.at -= n;
    this.last = stereo.slice(stereo.length - 2);
    return Int16Array.from(out);
  }
}

export { Refusal, outOfMemory };
