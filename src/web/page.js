// The page around the program: the start screen and its command line, one
// run of the program at a time (a fresh instance of the module each run),
// the screen canvas, the keys, the sound source (a microphone, a tab's
// sound, or a sound file chosen or dropped, played and pictured in sync),
// and the program's output.
'use strict';

const kDefaultPort = 559;
// What the program is run with (web/main.cpp's kFile*).
const kNoFile = 0, kFilePlayed = 1, kFileRendered = 2;
const kRenderPreviewMs = 250;
const kRenderSliceMs = 8;   // the program's longest run in one task, as the key test's slices
const kCaptureFrames = 1024;
// What the program may choose for the run (web/internal.h's kChoose*).
const kChooseDefault = 1, kChooseDevice = 2, kChooseDisplay = 3;
const kRaw = { echoCancellation: false, noiseSuppression: false, autoGainControl: false };
// Keys that put nothing in a PC's keyboard buffer on their own.
const kModifiers = new Set(['Shift', 'Control', 'Alt', 'AltGraph', 'Meta', 'OS', 'Hyper', 'Super',
  'CapsLock', 'NumLock', 'ScrollLock', 'Fn', 'FnLock', 'Symbol', 'SymbolLock']);

const $ = (id) => document.getElementById(id);
const stage = $('stage'), canvas = $('screen'), start = $('start'), field = $('args');
const context = canvas.getContext('2d', { alpha: false });
const frame = document.createElement('canvas');
frame.width = 320;
frame.height = 200;
const frameContext = frame.getContext('2d');

// What the tests and the rates line read.
const stats = { runs: 0, frames: 0, framesPerSecond: 0, keyTestsPerSecond: 0, keyAt: 0, endedAt: 0 };
window.tonscapeStats = stats;

let compiled = null;   // the module's compiled code, shared by every run
let run = null;        // the run in progress
let leftFullScreenAt = -1e9;

function compile() {
  if (!compiled) {
    compiled = fetch('tonscape.wasm')
      .then((r) => { if (!r.ok) throw new Error('tonscape.wasm: ' + r.status); return r.arrayBuffer(); })
      .then((bytes) => WebAssembly.compile(bytes));
  }
  return compiled;
}

// ---- Output: the program's standard output and the platform's lines.

function showOutput(r) {
  $('stdout').textContent = r.out.join('');
  $('stderr').textContent = r.err.join('');
}

function say(r, line) {
  if (r.ended) return;
  r.err.push('Tonscape: ' + line + '\n');
  showOutput(r);
}

// ---- The screen.

function layout() {
  const dpr = window.devicePixelRatio || 1;
  const w = Math.round(stage.clientWidth * dpr), h = Math.round(stage.clientHeight * dpr);
  if (!run || !run.mod || w <= 0 || h <= 0) return;
  const g = new Int32Array(run.mod.HEAPU8.buffer, run.mod._webGeometry(w, h), 6);
  canvas.style.left = g[0] / dpr + 'px';
  canvas.style.top = g[1] / dpr + 'px';
  canvas.style.width = g[2] / dpr + 'px';
  canvas.style.height = g[3] / dpr + 'px';
  if (canvas.width !== g[4] || canvas.height !== g[5]) {
    canvas.width = g[4];
    canvas.height = g[5];
  }
}
new ResizeObserver(layout).observe(stage);

function present(r) {
  const rgba = new Uint8ClampedArray(r.mod.HEAPU8.buffer, r.mod._webFrame(), 320 * 200 * 4);
  frameContext.putImageData(new ImageData(rgba, 320, 200), 0, 0);
  // Nearest-neighbour to the backing store's whole multiple; the browser's
  // own filtering scales that to the page, as the desktop window does.
  context.imageSmoothingEnabled = false;
  context.drawImage(frame, 0, 0, canvas.width, canvas.height);
}

function onFrame(r, time) {
  if (r.ended) return;
  // A video in the making shows its picture a few times a second only:
  // the browser's encoder wants the processor more.
  if (r.screenShown && (!r.render || time - (r.presentedAt || 0) >= kRenderPreviewMs)) {
    r.presentedAt = time;
    present(r);
    stats.frames++;
    r.framesInSecond++;
  }
  if (time - r.secondStart >= 1000) {
    const keyTests = r.mod._webKeyTests();
    const seconds = (time - r.secondStart) / 1000;
    stats.framesPerSecond = r.framesInSecond / seconds;
    stats.keyTestsPerSecond = (keyTests - r.keyTestsAtSecond) / seconds;
    $('rates').textContent = Math.round(stats.framesPerSecond) + ' frames/s';
    r.secondStart = time;
    r.framesInSecond = 0;
    r.keyTestsAtSecond = keyTests;
  }
  if (r.out.length !== r.shownOut || r.err.length !== r.shownErr) {
    showOutput(r);
    r.shownOut = r.out.length;
    r.shownErr = r.err.length;
  }
  requestAnimationFrame((t) => onFrame(r, t));
}

stage.addEventListener('dblclick', () => {
  if (!run) return;
  if (document.fullscreenElement) document.exitFullscreen();
  else if (stage.requestFullscreen) stage.requestFullscreen().catch(() => {});
});
document.addEventListener('fullscreenchange', () => {
  if (!document.fullscreenElement) leftFullScreenAt = performance.now();
});

// ---- Keys: any key but a lone modifier ends the run; Escape in full screen
// is the browser's, for leaving it (it may arrive just after leaving);
// Ctrl+F12 and Ctrl+F11 step the machine's speed, as on the desktop.

function showSpeed(r) {
  const title = r.mod.UTF8ToString(r.mod._webSpeedTitle());
  $('speed').textContent = title;
  document.title = title;
}

document.addEventListener('keydown', (e) => {
  if (run && run.render) return;   // a video is stopped by its Cancel button
  if (run) {
    if (e.ctrlKey && (e.key === 'F11' || e.key === 'F12')) {
      e.preventDefault();
      if (run.mod && !e.repeat) {
        run.mod._webSpeedStep(e.key === 'F12' ? 1 : 0);
        showSpeed(run);
      }
      return;
    }
    if (e.repeat || kModifiers.has(e.key)) return;
    if (e.key === 'Escape' && (document.fullscreenElement || performance.now() - leftFullScreenAt < 500)) return;
    e.preventDefault();
    stats.keyAt = performance.now();
    if (run.mod) run.mod._webKeyPressed();
    else run.keyEarly = true;
    return;
  }
  if (e.key === 'Enter' && !start.hidden) {
    e.preventDefault();
    startRun(null);
  }
});

start.addEventListener('click', (e) => {
  if (e.target === field || e.target.closest('button')) return;
  startRun(null);
});

// ---- The sound source.

function sourceLabel(r) {
  return r.file ? r.file.name : r.display || r.displayAsk ? 'the shared sound' : 'the microphone';
}

// Why the microphone cannot be had, from getUserMedia's error.
function microphoneProblem(e) {
  if (e.name === 'NotAllowedError' || e.name === 'SecurityError') return 'no permission to use the microphone';
  if (e.name === 'NotFoundError' || e.name === 'OverconstrainedError') return 'no microphone';
  return 'no sound input (' + e.name + ': ' + e.message + ')';
}

const kNoInputs = 'no sound input (this browser offers none to this page; a page from another host than this ' +
  'machine needs https)';

// The audio inputs, with their labels (given only once the microphone is
// allowed), for --list-inputs and --input=NAME: one a line into the
// program's memory; their count, or -1 when there are none to give.
async function askInputs(r, out, size, wakeUp) {
  const media = navigator.mediaDevices;
  let count = -1;
  try {
    if (!media || !media.getUserMedia || !media.enumerateDevices) throw kNoInputs;
    const stream = await media.getUserMedia({ audio: kRaw });
    stream.getTracks().forEach((t) => t.stop());
    const inputs = (await media.enumerateDevices()).filter((d) => d.kind === 'audioinput');
    const text = inputs.map((d) => (d.label || '?').replace(/[\t\n]/g, ' ') +
      (d.deviceId === 'default' ? '\tdefault' : '')).join('\n');
    r.mod.stringToUTF8(text, out, size);
    count = inputs.length;
  } catch (e) {
    say(r, typeof e === 'string' ? e : microphoneProblem(e));
  }
  wakeUp(count);
}

// The program chose its input from the command line. A tab's sound is
// asked for at once, while the key or click that started the run still
// counts as the user's.
function chooseInput(r, kind, index) {
  if (kind === kChooseDefault) r.forcedPort = kDefaultPort;
  if (kind === kChooseDevice) r.forcedPort = index;
  if (kind === kChooseDisplay && navigator.mediaDevices && navigator.mediaDevices.getDisplayMedia) {
    r.displayAsk = navigator.mediaDevices.getDisplayMedia({ video: true, audio: kRaw });
    r.displayAsk.catch(() => {});
  }
}

async function openSource(r, port) {
  if (r.file) {
    try {
      await playFile(r);
    } catch (e) {
      say(r, 'cannot play ' + r.file.name + ' (' + e.name + ': ' + e.message + '); the pictures go on in silence');
    }
    return;
  }
  if (r.forcedPort !== undefined) port = r.forcedPort;
  const media = navigator.mediaDevices;
  if (r.displayAsk) {
    try {
      r.display = await r.displayAsk;
    } catch (e) {
      say(r, 'no tab or screen was shared (' + e.name + '); the pictures go on in silence');
      return;
    }
  }
  let stream = r.display;
  if (stream) {
    stream.getVideoTracks().forEach((t) => t.stop());
    if (stream.getAudioTracks().length === 0) {
      say(r, 'the shared tab or screen gives no sound (share it with its audio); the pictures go on in silence');
      return;
    }
  } else {
    if (!media || !media.getUserMedia || !window.AudioWorkletNode) {
      say(r, kNoInputs + '; the pictures go on in silence');
      return;
    }
    try {
      stream = await media.getUserMedia({ audio: kRaw });
    } catch (e) {
      say(r, microphoneProblem(e) + '; the pictures go on in silence');
      return;
    }
    if (r.ended) { stream.getTracks().forEach((t) => t.stop()); return; }
    if (port !== kDefaultPort) {
      // With permission given, the inputs come with their labels.
      const inputs = (await media.enumerateDevices()).filter((d) => d.kind === 'audioinput');
      if (port >= inputs.length) {
        stream.getTracks().forEach((t) => t.stop());
        const list = inputs.map((d, i) => i + ' = ' + (d.label || '?')).concat(kDefaultPort + ' = the system default');
        say(r, 'no sound source at port ' + port + ' (sources: ' + list.join(', ') +
          '; tonscape --list-inputs lists them by name); the pictures go on in silence');
        return;
      }
      const id = inputs[port].deviceId;
      if (stream.getAudioTracks()[0].getSettings().deviceId !== id) {
        stream.getTracks().forEach((t) => t.stop());
        try {
          stream = await media.getUserMedia({ audio: Object.assign({ deviceId: { exact: id } }, kRaw) });
        } catch (e) {
          say(r, 'cannot open the sound source "' + inputs[port].label + '" (' + e.name +
            '); the pictures go on in silence');
          return;
        }
      }
    }
  }
  if (r.ended) { stream.getTracks().forEach((t) => t.stop()); return; }
  r.stream = stream;
  try {
    await listen(r, stream);
  } catch (e) {
    say(r, 'cannot capture ' + sourceLabel(r) + ' (' + e.name + ': ' + e.message + '); the pictures go on in silence');
  }
}

// The bar names what is pictured.
function showSource(label) {
  $('source').textContent = label;
}

// The capture worklet in `audio`, handing what reaches it to the ring.
async function captureNode(r, audio) {
  await audio.audioWorklet.addModule('capture-worklet.js');
  const node = new AudioWorkletNode(audio, 'tonscape-capture', {
    numberOfInputs: 1, numberOfOutputs: 0, processorOptions: { frames: kCaptureFrames } });
  const at = r.mod._webCaptureBuffer(), size = r.mod._webCaptureBufferSize();
  let begun = false;
  node.port.onmessage = (e) => {
    if (r.ended) return;
    if (!begun) {
      r.mod._webCaptureBegin(audio.sampleRate);
      begun = true;
    }
    const buffer = new Float64Array(r.mod.HEAPU8.buffer, at, size);
    buffer.set(e.data.subarray(0, size));
    r.mod._webCaptureDeliver(Math.min(e.data.length, size));
  };
  return node;
}

// The stream, at its own rate, through the capture worklet into the ring.
async function listen(r, stream) {
  const track = stream.getAudioTracks()[0];
  const rate = track.getSettings().sampleRate;
  let audio;
  try {
    audio = new AudioContext(rate ? { sampleRate: rate } : {});
  } catch (e) {
    audio = new AudioContext();
  }
  r.audio = audio;
  const node = await captureNode(r, audio);
  if (r.ended) return;
  audio.createMediaStreamSource(stream).connect(node);
  showSource(r.display ? 'the shared sound (' + track.label + ')' : track.label);
  track.addEventListener('ended', () => {
    if (r.ended) return;
    r.mod._webCaptureSilence();
    say(r, sourceLabel(r) + ' has stopped; the pictures go on in silence');
  });
  await audio.resume();
}

// The chosen file, decoded before the run, played to the speakers and to
// the capture worklet. In sync: a sample is heard the output's latency
// after it is played, and pictured one capture buffer after (the ring
// replays a buffer behind); the earlier of the two is delayed to the
// later. Its end ends the run as a key does, once its last sample is heard.
async function playFile(r) {
  const audio = r.audio;
  const node = await captureNode(r, audio);
  if (r.ended) return;
  await whenPlaying(r, audio);
  if (r.ended) return;
  const heard = (audio.baseLatency || 0) + (audio.outputLatency || 0);
  const pictured = kCaptureFrames / audio.sampleRate;
  const toSpeakers = audio.createDelay(1), toPicture = audio.createDelay(1);
  toSpeakers.delayTime.value = Math.max(0, pictured - heard);
  toPicture.delayTime.value = Math.max(0, heard - pictured);
  const source = audio.createBufferSource();
  source.buffer = r.fileBuffer;
  source.connect(toSpeakers).connect(audio.destination);
  source.connect(toPicture).connect(node);
  source.onended = () => setTimeout(() => { if (!r.ended) r.mod._webKeyPressed(); },
    1000 * Math.max(heard, pictured));
  source.start();
  showSource(r.file.name);
}

// A browser lets a page play sound only after the user has pressed a key
// or clicked there; a file dropped on a page never clicked waits for a
// click (a click is not a key: it does not end the run).
async function whenPlaying(r, audio) {
  const playing = new Promise((resolve) => {
    audio.onstatechange = () => { if (audio.state === 'running') resolve(); };
  });
  audio.resume().catch(() => {});
  if (audio.state === 'running') return;
  const asked = setTimeout(() => say(r, 'the browser plays the file once the page is clicked'), 500);
  const click = () => { audio.resume().catch(() => {}); };
  document.addEventListener('pointerdown', click);
  await playing;
  clearTimeout(asked);
  document.removeEventListener('pointerdown', click);
}

// A file to picture, from the button or dropped on the page: decoded
// first, so that one that is not sound ends the run before the screen
// shows, as on the desktop.
async function decodeFile(r, file) {
  r.audio = new AudioContext();
  try {
    r.fileBuffer = await r.audio.decodeAudioData(await file.arrayBuffer());
    return true;
  } catch (e) {
    r.err.push('Tonscape: ' + file.name + ' is not sound, or it is damaged\n');
    return false;
  }
}

function closeSource(r) {
  if (r.stream) r.stream.getTracks().forEach((t) => t.stop());
  if (r.display) r.display.getTracks().forEach((t) => t.stop());
  if (r.audio) r.audio.close().catch(() => {});
  r.stream = r.audio = null;
}

// ---- Making a video (render.mjs): the program on the file's time, its
// frames and the sound to the browser's encoders.

// The video maker and its muxer, loaded once a video is in view (the
// pointer on its buttons, a file dragged over the page): evaluating the
// muxer is one task of some 30 ms, better spent before the video starts.
let makerLoading = null;
function preloadMaker() {
  if (!makerLoading) {
    makerLoading = import('./render.mjs');
    makerLoading.catch(() => { makerLoading = null; });
  }
  return makerLoading;
}

// A task's end: what follows runs in a task of its own.
function nextTask() {
  return new Promise((resolve) => resumeSoon(resolve));
}

async function loadMaker(r) {
  r.makerModule = await preloadMaker();
  await nextTask();
  r.maker = new r.makerModule.Maker(r.file, {
    progress: (made, duration, took) => showProgress(r, made, duration, took),
    frame: stats.hashFrames ? hashFrame : stats.keepEvery ? keepFrame : null,
  });
  $('making').hidden = false;
  $('progress').value = 0;
  $('progress-text').textContent = 'making a video of ' + r.file.name;
  showSource(r.file.name);
}

// For the tests: each frame's RGB bytes hashed, in order.
async function hashFrame(rgbx) {
  const rgb = new Uint8Array(rgbx.length / 4 * 3);
  for (let i = 0, j = 0; i < rgbx.length; i += 4, j += 3) {
    rgb[j] = rgbx[i];
    rgb[j + 1] = rgbx[i + 1];
    rgb[j + 2] = rgbx[i + 2];
  }
  const digest = new Uint8Array(await crypto.subtle.digest('SHA-256', rgb));
  stats.frameHashes.push(Array.from(digest, (b) => b.toString(16).padStart(2, '0')).join(''));
}

// For the benchmark: keepEvery consecutive frames from the second
// second kept, to encode alone.
function keepFrame(rgbx) {
  stats.framesSeen = (stats.framesSeen || 0) + 1;
  if (stats.framesSeen > 60 && stats.keptFrames.length < stats.keepEvery) stats.keptFrames.push(rgbx.slice());
}

function showProgress(r, made, duration, took) {
  const now = performance.now();
  if (!stats.firstFrameAt || stats.firstFrameAt < r.startedAt) stats.firstFrameAt = now;
  stats.lastFrameAt = now;
  if (now - (r.progressShownAt || 0) < 200) return;
  r.progressShownAt = now;
  const fraction = duration > 0 ? Math.min(1, made / duration) : 0;
  const pace = took > 0 ? made / took : 0;
  $('progress').value = fraction;
  $('progress-text').textContent = Math.floor(fraction * 100) + ' %, ' + pace.toFixed(1) + 'x real time, ' +
    (pace > 0 ? r.makerModule.clock(Math.max(0, duration - made) / pace) : '?') + ' left';
  stats.progress = fraction;
}

// The file to write into as the video is made, where the browser lets the
// page write one; null: the video is held here and downloaded at the end.
async function chooseFile(name, type) {
  if (!window.showSaveFilePicker) return null;
  const extension = name.slice(name.lastIndexOf('.'));
  let handle;
  try {
    handle = await window.showSaveFilePicker({ suggestedName: name,
      types: [{ description: 'Video', accept: { [type]: [extension] } }] });
  } catch (e) {
    if (e.name === 'AbortError') throw new (run.makerModule.Refusal)('stopped: no video was made', 130);
    return null;   // no picker without a click, say: the download instead
  }
  return handle;
}

function renderFailed(r, e) {
  if (r.failure) return;
  const known = e instanceof r.makerModule.Refusal;
  r.failure = known ? e : new r.makerModule.Refusal(r.makerModule.outOfMemory(e)
    ? 'cannot make the video: out of memory' : 'cannot make the video (' + e.name + ': ' + e.message + ')', 1);
  if (r.mod) r.mod._webRenderCancel();
}

async function renderOpen(r, width, height, fps, output, range, wakeUp) {
  try {
    await r.maker.open(width, height, fps, output, range, chooseFile);
    wakeUp(1);
  } catch (e) {
    renderFailed(r, e);
    wakeUp(0);
  }
}

// A turn of the render: the machine waits for `step`; -1 once it failed.
async function renderStep(r, wakeUp, step) {
  if (r.failure || r.cancelled) {
    wakeUp(-1);
    return;
  }
  try {
    const n = r.cancelled ? -1 : (await step()) || 0;
    // The encoder often takes a frame at once: the program would go on in
    // the same task, so after a slice it goes on in a task of its own.
    if (performance.now() - turnAt > kRenderSliceMs) resumeSoon(() => wakeUp(n));
    else wakeUp(n);
  } catch (e) {
    renderFailed(r, e);
    wakeUp(-1);
  }
}

$('cancel').addEventListener('click', () => {
  if (!run || !run.render || run.cancelled) return;
  run.cancelled = true;
  if (run.mod) run.mod._webRenderCancel();
});

// After the program: the video completed and offered, or dropped. The
// run's status.
async function renderEnd(r, status) {
  $('making').hidden = true;
  const m = r.maker, took = (performance.now() - m.startedAt) / 1000;
  if (!r.failure && !r.cancelled && status === 0) {
    try {
      const blob = await m.finish();
      if (blob) {
        const link = document.createElement('a');
        link.href = URL.createObjectURL(blob);
        link.download = m.name;
        document.body.appendChild(link);
        link.click();
        link.remove();
        setTimeout(() => URL.revokeObjectURL(link.href), 60000);
      }
      const seconds = m.delivered / 48000;
      say(r, 'wrote ' + m.name + ' (' + (m.bytes / 1e6).toFixed(1) + ' MB): ' + r.makerModule.clock(seconds) +
        ' of sound, ' + m.frames.toLocaleString('en-US') + ' frames of ' + m.width + 'x' + m.height + ' at ' +
        m.fps + ' fps, ' + m.codecs + '; in ' + r.makerModule.clock(took) + ' (' + (took > 0 ? seconds / took : 0).toFixed(1) + 'x real time)');
      stats.lastVideo = { name: m.name, bytes: m.bytes, frames: m.frames, took: took, blob: blob };
      return status;
    } catch (e) {
      renderFailed(r, e);
    }
  }
  await m.abandon();
  if (r.cancelled || (r.failure && r.failure.status === 130)) {
    say(r, 'stopped: no video was made');
    return 130;
  }
  if (r.failure) {
    say(r, r.failure.message + (/no video/.test(r.failure.message) ? '' : '; no video was made'));
    return r.failure.status;
  }
  return status;
}

// ---- Runs.

const channel = new MessageChannel();
let wakeUp = null;
let turnAt = 0;   // when the program last went on in a task of its own
channel.port1.onmessage = () => {
  turnAt = performance.now();
  const w = wakeUp;
  wakeUp = null;
  if (w) w();
};
function resumeSoon(w) {
  wakeUp = w;
  channel.port2.postMessage(0);
}

// A run of the command line; `from` is the sound it pictures instead of
// the microphone: { display: a shared tab's stream } or { file: a File }.
async function startRun(from) {
  if (run) return;
  const r = { mod: null, out: [], err: [], shownOut: 0, shownErr: 0,
    display: from && from.display, file: from && from.file, fileBuffer: null,
    render: !!(from && from.file && (from.render || /(^|\s)--render(=|\s|$)/.test(field.value))), maker: null,
    stream: null, audio: null, ended: false, screenShown: false, keyEarly: false,
    secondStart: performance.now(), framesInSecond: 0, keyTestsAtSecond: 0 };
  run = r;
  r.startedAt = performance.now();
  stats.runs++;
  start.hidden = true;
  showSource('');
  $('stdout').textContent = '';
  $('stderr').textContent = '';
  $('status').textContent = '';
  let status;
  try {
    if (r.file && !r.render && !(await decodeFile(r, r.file))) throw 1;
    if (r.render) await loadMaker(r);
    const code = await compile();
    const controller = {
      resumeSoon: resumeSoon,
      // From a timer the program goes on through the message channel, so
      // that its next sleep is not a nested timer (which browsers hold to
      // 4 ms at the least).
      sleepUntil: (wakeMs, w) => setTimeout(() => resumeSoon(w), Math.max(0, wakeMs - performance.now())),
      showScreen: (on) => {
        r.screenShown = !!on;
        canvas.hidden = !on;
        if (on) {
          layout();
          showSpeed(r);
          if (r.keyEarly) r.mod._webKeyPressed();
        } else if (document.fullscreenElement) {
          document.exitFullscreen().catch(() => {});
        }
      },
      openSource: (port) => { openSource(r, port); },
      closeSource: () => closeSource(r),
      askInputs: (out, size, wakeUp) => { askInputs(r, out, size, wakeUp); },
      chooseInput: (kind, index) => chooseInput(r, kind, index),
      renderOpen: (width, height, fps, output, start, length, startGiven, crf, qualityGiven, wakeUp) =>
        renderOpen(r, width, height, fps, output, { start, length, startGiven, crf, qualityGiven }, wakeUp),
      renderSound: (out, max, wakeUp) => renderStep(r, wakeUp, () => r.maker.sound(
        () => new Int16Array(r.mod.HEAPU8.buffer, out, max * 2), max)),
      renderFrame: (rgbx, width, height, index, wakeUp) => renderStep(r, wakeUp, () => r.maker.frame(
        new Uint8Array(r.mod.HEAPU8.buffer, rgbx, width * height * 4), index)),
      renderRefuse: (line) => renderFailed(r, new r.makerModule.Refusal(line, 1)),
    };
    r.mod = await TonscapeModule({
      page: controller,
      noInitialRun: true,
      // Whole lines, each once its newline is written (every text of the
      // program ends with one).
      print: (line) => { r.out.push(line + '\n'); },
      printErr: (line) => { r.err.push(line + '\n'); },
      instantiateWasm: (imports, done) => {
        WebAssembly.instantiate(code, imports).then((instance) => done(instance, code));
        return {};
      },
    });
    if (r.render) await nextTask();
    r.secondStart = performance.now();
    requestAnimationFrame((t) => onFrame(r, t));
    status = await r.mod.ccall('webRun', 'number', ['string', 'number'],
      [field.value, r.render ? kFileRendered : r.file ? kFilePlayed : kNoFile], { async: true });
    if (r.render) status = await renderEnd(r, status);
  } catch (e) {
    if (e !== 1) say(r, 'the program stopped: ' + e);
    status = 1;
  }
  stats.endedAt = performance.now();
  r.ended = true;
  closeSource(r);
  canvas.hidden = true;
  showOutput(r);
  $('status').textContent = 'status ' + status;
  stats.lastStatus = status;
  run = null;
  // The sound file just played (or made into a video) may be made into
  // one, with the command line as it is then.
  if (r.file) {
    lastFile = r.file;
    $('last-video').textContent = 'Make a video of ' + r.file.name;
    $('last-video').hidden = false;
  }
  start.hidden = false;
  field.focus();
}

// ---- The start screen.

field.value = new URLSearchParams(location.search).get('args') || '';
if (navigator.mediaDevices && navigator.mediaDevices.getDisplayMedia) {
  const button = $('display-sound');
  button.hidden = false;
  button.addEventListener('click', async () => {
    let display;
    try {
      display = await navigator.mediaDevices.getDisplayMedia({ video: true, audio: kRaw });
    } catch (e) {
      return;   // the user chose nothing
    }
    startRun(display);
  });
}
const fileInput = $('file-input');
let fileForVideo = false;   // the chooser was opened by "Make a video"
let lastFile = null;        // the sound file of the last run
$('last-video').addEventListener('click', () => { if (lastFile) startRun({ file: lastFile, render: true }); });
for (const id of ['file-video', 'last-video']) {
  $(id).addEventListener('pointerenter', preloadMaker);
  $(id).addEventListener('focus', preloadMaker);
}
$('file-sound').addEventListener('click', () => { fileForVideo = false; fileInput.click(); });
$('file-video').addEventListener('click', () => { fileForVideo = true; fileInput.click(); });
fileInput.addEventListener('change', () => {
  const file = fileInput.files[0];
  fileInput.value = '';
  if (file) startRun({ file: file, render: fileForVideo });
});
document.addEventListener('dragover', (e) => {
  if (run || !e.dataTransfer) return;
  if (/(^|\s)--render(=|\s|$)/.test(field.value)) preloadMaker();
  e.preventDefault();
  e.dataTransfer.dropEffect = 'copy';
});
document.addEventListener('drop', (e) => {
  e.preventDefault();
  const file = e.dataTransfer && e.dataTransfer.files[0];
  if (!run && file) startRun({ file: file });
});
field.focus();
compile().catch((e) => { $('stderr').textContent = 'Tonscape: cannot load the program (' + e.message + ')\n'; });
stats.ready = true;
