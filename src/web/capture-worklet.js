// The sound's way to the program: each quantum of the input, channels
// averaged, as unsigned 8-bit readings (a sample s in -1 .. 1 reads as
// floor(s * 128) + 128, kept within 0 .. 255), posted a buffer of `frames`
// readings at a time.
class TonscapeCapture extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.frames = options.processorOptions.frames;
    this.buffer = new Uint8Array(this.frames);
    this.count = 0;
  }

  process(inputs) {
    const channels = inputs[0];
    if (!channels || channels.length === 0) return true;
    const length = channels[0].length;
    for (let i = 0; i < length; i++) {
      let s = 0;
      for (const c of channels) s += c[i];
      s /= channels.length;
      const v = Math.floor(s * 128) + 128;
      this.buffer[this.count++] = v < 0 ? 0 : v > 255 ? 255 : v;
      if (this.count === this.frames) {
        this.port.postMessage(this.buffer, [this.buffer.buffer]);
        this.buffer = new Uint8Array(this.frames);
        this.count = 0;
      }
    }
    return true;
  }
}

registerProcessor('tonscape-capture', TonscapeCapture);
