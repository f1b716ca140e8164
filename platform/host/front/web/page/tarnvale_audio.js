// The page's sound on the browser's audio thread: an AudioWorklet processor
// that plays the ring the program's feeder thread writes in the wasm memory
// (platform/host/front/web/web_audio_ring.h). The memory is a SharedArrayBuffer,
// so the samples are read where they lie; the processor stores its read
// counter back and reports the frames it played to the page now and then.
'use strict';

class TarnvaleRing extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const { memory, layout } = options.processorOptions;
    this.words = new Uint32Array(memory);
    this.samples = new Float32Array(memory);
    this.written = layout.written >> 2;
    this.read = layout.read >> 2;
    this.start = layout.samples >> 2;
    this.frames = layout.frames;
    this.played = 0;
    this.missed = 0;
    this.quanta = 0;
    this.running = true;
    this.port.onmessage = (event) => { if (event.data === 'stop') this.running = false; };
  }

  process(inputs, outputs) {
    const [left, right] = outputs[0];
    const written = Atomics.load(this.words, this.written);
    let at = Atomics.load(this.words, this.read);
    const take = Math.min((written - at) >>> 0, left.length);
    for (let f = 0; f < take; ++f, at = (at + 1) >>> 0) {
      const index = this.start + (at & (this.frames - 1)) * 2;
      left[f] = this.samples[index];
      right[f] = this.samples[index + 1];
    }
    Atomics.store(this.words, this.read, at);
    left.fill(0, take);
    right.fill(0, take);
    this.played += take;
    if (this.played) this.missed += left.length - take;  // underruns once it has begun
    if (++this.quanta % 8 === 0 || !this.running) this.port.postMessage({ played: this.played, missed: this.missed });
    return this.running;
  }
}

registerProcessor('tarnvale-ring', TarnvaleRing);
