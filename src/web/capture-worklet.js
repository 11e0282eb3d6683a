// The sound's way to the program: each quantum of the input, channels
// averaged, posted a buffer of `frames` samples (-1 .. 1) at a time; the
// program makes them readings (and applies --gain).
class TonscapeCapture extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.frames = options.processorOptions.frames;
    this.buffer = new Float64Array(this.frames);
    this.count = 0;
  }

  process(inputs) {
    const channels = inputs[0];
    if (!channels || channels.length === 0) return true;
    const length = channels[0].length;
    for (let i = 0; i < length; i++) {
      let s = 0;
      for (const c of channels) s += c[i];
      this.buffer[this.count++] = s / channels.length;
      if (this.count === this.frames) {
        this.port.postMessage(this.buffer, [this.buffer.buffer]);
        this.buffer = new Float64Array(this.frames);
        this.count = 0;
      }
    }
    return true;
  }
}

registerProcessor('tonscape-capture', TonscapeCapture);
