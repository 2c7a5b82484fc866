// Plays the blocks the page renders, from a queue.
//
// The page sends blocks of samples with the machine time of their first
// frame. Playing starts once the queue holds the cushion; a quantum that
// finds fewer frames than it needs has run dry, and is counted. Every few
// quanta the worklet reports its queue, its level and which machine time
// it is playing, so that the page can measure the latency and follow the
// worklet's clock.
// A sample above this level (of full scale 1) is no longer the silence
// before the first note.
const LoudLevel = 300 / 32768;

class SeedSproutSound extends AudioWorkletProcessor {
  constructor(options) {
    super();
    this.cushion = options.processorOptions.cushionFrames;
    this.ring = new Float32Array(1 << 17);
    this.mask = this.ring.length - 1;
    this.read = 0;
    this.write = 0;
    this.blocks = [];  // {first, startMs}: the machine time of each block's first frame
    this.started = false;
    this.ended = false;
    this.dryQuanta = 0;
    this.dryFrames = 0;
    this.quanta = 0;
    this.queueSum = 0;
    this.queueMin = Infinity;
    this.peak = 0;
    this.firstPlayedMs = NaN;  // machine time of the first frame played
    this.firstLoudMs = NaN;    // and of the first one above the loudness threshold
    this.port.onmessage = (e) => {
      if (e.data.end) { this.ended = true; return; }
      const samples = e.data.samples;
      this.blocks.push({ first: this.write, startMs: e.data.startMs });
      for (let i = 0; i < samples.length; ++i) this.ring[(this.write + i) & this.mask] = samples[i];
      this.write += samples.length;
    };
  }

  machineMsAt(frame) {
    while (this.blocks.length > 1 && this.blocks[1].first <= frame) this.blocks.shift();
    if (this.blocks.length === 0) return NaN;
    return this.blocks[0].startMs + (frame - this.blocks[0].first) * 1000 / sampleRate;
  }

  process(inputs, outputs) {
    const out = outputs[0][0];
    const n = out.length;
    const queued = this.write - this.read;
    if (!this.started) {
      if (queued < this.cushion) { out.fill(0); return true; }
      this.started = true;
    }
    if (queued < n && !this.ended) { ++this.dryQuanta; this.dryFrames += n - queued; }
    const playingMs = this.machineMsAt(this.read);
    const m = Math.min(n, queued);
    if (m > 0 && Number.isNaN(this.firstPlayedMs)) this.firstPlayedMs = playingMs;
    let peak = this.peak;
    for (let i = 0; i < m; ++i) {
      const v = this.ring[(this.read + i) & this.mask];
      out[i] = v;
      const a = v < 0 ? -v : v;
      if (a > peak) peak = a;
      if (a > LoudLevel && Number.isNaN(this.firstLoudMs)) this.firstLoudMs = this.machineMsAt(this.read + i);
    }
    for (let i = m; i < n; ++i) out[i] = 0;
    this.read += m;
    this.peak = peak;
    this.queueSum += queued;
    this.queueMin = Math.min(this.queueMin, queued);
    if (++this.quanta % 16 === 0) {
      this.port.postMessage({
        played: this.read, queueMean: this.queueSum / 16, queueMin: this.queueMin,
        dryQuanta: this.dryQuanta, dryFrames: this.dryFrames, peak: this.peak,
        contextTime: currentTime, playingMs, firstPlayedMs: this.firstPlayedMs, firstLoudMs: this.firstLoudMs,
      });
      this.queueSum = 0;
      this.queueMin = Infinity;
      this.peak = 0;
    }
    return true;
  }
}
registerProcessor('seedsprout-sound', SeedSproutSound);
