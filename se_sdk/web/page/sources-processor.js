// The page's signal sources, one AudioWorkletProcessor 'se-page-source' per
// source, mono. The same code renders in an OfflineAudioContext, so an
// offline render of the patch sees the samples the live one would.
//   clock:  rate (Hz), width (part of the period high, 0..1): 1 then 0
//   random: rate (Hz), amplitude: a new uniform value in [-amplitude, amplitude)
//           at each tick, held until the next (sample and hold of noise)
//   ramp:   period (s), amplitude: rises from 0 to amplitude, then falls back to 0
//   sine:   frequency (Hz), amplitude
// Parameters change through the port ({ name: value }); process() itself
// neither allocates nor posts.

class PageSource extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions ?? {};
    this.type = o.type ?? 'sine';
    this.params = Object.assign({ rate: 2, width: 0.1, amplitude: 1, period: 2, frequency: 1, seed: 1 }, o.params ?? {});
    this.phase = 0;                      // 0..1, a double
    this.held = 0;
    this.state = (this.params.seed >>> 0) || 1;
    if (this.type === 'random') this.held = this.nextRandom();
    this.stopped = false;
    // { stop: true } ends the source (the page has let go of it).
    this.port.onmessage = (e) => {
      if (e.data.stop) this.stopped = true;
      else Object.assign(this.params, e.data);
    };
  }

  // xorshift32: the same sequence in every context.
  nextRandom() {
    let x = this.state;
    x ^= x << 13; x >>>= 0;
    x ^= x >>> 17;
    x ^= x << 5; x >>>= 0;
    this.state = x;
    return (x / 4294967296) * 2 - 1;
  }

  process(inputs, outputs) {
    if (this.stopped) return false;
    const out = outputs[0][0];
    if (!out) return true;
    const p = this.params;
    const n = out.length;
    switch (this.type) {
      case 'clock': {
        const step = Math.max(0, p.rate) / sampleRate;
        for (let i = 0; i < n; ++i) {
          out[i] = this.phase < p.width ? 1 : 0;
          this.phase += step;
          if (this.phase >= 1) this.phase -= Math.floor(this.phase);
        }
        break;
      }
      case 'random': {
        const step = Math.max(0, p.rate) / sampleRate;
        for (let i = 0; i < n; ++i) {
          out[i] = this.held * p.amplitude;
          this.phase += step;
          if (this.phase >= 1) {
            this.phase -= Math.floor(this.phase);
            this.held = this.nextRandom();
          }
        }
        break;
      }
      case 'ramp': {
        const step = p.period > 0 ? 1 / (p.period * sampleRate) : 0;
        for (let i = 0; i < n; ++i) {
          out[i] = this.phase * p.amplitude;
          this.phase += step;
          if (this.phase >= 1) this.phase -= Math.floor(this.phase);
        }
        break;
      }
      default: {  // sine
        const step = Math.max(0, p.frequency) / sampleRate;
        for (let i = 0; i < n; ++i) {
          out[i] = Math.sin(2 * Math.PI * this.phase) * p.amplitude;
          this.phase += step;
          if (this.phase >= 1) this.phase -= Math.floor(this.phase);
        }
      }
    }
    return true;
  }
}

registerProcessor('se-page-source', PageSource);
