// The scope: the last seconds of some signals, each from an AnalyserNode
// polled once an animation frame. A poll takes the samples that arrived
// since the last one (by the context's clock) and keeps, per chunk of
// samples, their least and greatest value, so that a short clock pulse
// still shows at any zoom.

const CHUNK = 64;
const COLOURS = ['#1565c0', '#c62828', '#2e7d32', '#6a1b9a', '#ef6c00', '#00838f', '#ad1457', '#4e342e'];

export class Scope {
  constructor(canvas, legend, seconds = 4) {
    this.canvas = canvas;
    this.legend = legend;
    this.seconds = seconds;
    this.traces = [];
    this.frame = 0;
    this.running = false;
  }

  // traces: [{ label, analyser }] (analyser null: a flat 0, not connected)
  setTraces(context, traces) {
    this.context = context;
    const sr = context ? context.sampleRate : 48000;
    const chunks = Math.ceil((this.seconds * sr) / CHUNK);
    this.traces = traces.map((t, i) => ({
      ...t,
      colour: COLOURS[i % COLOURS.length],
      lo: new Float32Array(chunks),
      hi: new Float32Array(chunks),
      head: 0,                 // next chunk to write
      partLo: Infinity, partHi: -Infinity, partCount: 0,
      buffer: t.analyser ? new Float32Array(t.analyser.fftSize) : null,
    }));
    this.lastTime = context ? context.currentTime : 0;
    this.legend.replaceChildren(...this.traces.map((t) => {
      const s = document.createElement('span');
      s.className = 'legend-item';
      s.style.color = t.colour;
      s.textContent = t.label;
      return s;
    }));
    this.draw();
  }

  start() {
    if (this.running) return;
    this.running = true;
    const tick = () => {
      if (!this.running) return;
      this.poll();
      this.draw();
      this.frame = requestAnimationFrame(tick);
    };
    this.frame = requestAnimationFrame(tick);
  }

  stop() {
    this.running = false;
    cancelAnimationFrame(this.frame);
  }

  poll() {
    if (!this.context) return;
    const now = this.context.currentTime;
    let fresh = Math.round((now - this.lastTime) * this.context.sampleRate);
    this.lastTime = now;
    if (fresh <= 0) return;
    for (const t of this.traces) {
      const take = Math.min(fresh, t.buffer ? t.buffer.length : fresh);
      if (t.buffer) t.analyser.getFloatTimeDomainData(t.buffer);
      const from = t.buffer ? t.buffer.length - take : 0;
      for (let i = 0; i < take; ++i) {
        const v = t.buffer ? t.buffer[from + i] : 0;
        if (v < t.partLo) t.partLo = v;
        if (v > t.partHi) t.partHi = v;
        if (++t.partCount === CHUNK) {
          t.lo[t.head] = t.partLo;
          t.hi[t.head] = t.partHi;
          t.head = (t.head + 1) % t.lo.length;
          t.partLo = Infinity; t.partHi = -Infinity; t.partCount = 0;
        }
      }
    }
  }

  draw() {
    const c = this.canvas;
    const g = c.getContext('2d');
    const w = c.width, h = c.height;
    g.fillStyle = '#fafafa';
    g.fillRect(0, 0, w, h);
    const n = this.traces.length;
    if (n === 0) return;
    const lane = h / n;
    g.font = '12px sans-serif';
    this.traces.forEach((t, k) => {
      const top = k * lane;
      // The lane's scale: at least -1..1, wider for larger signals.
      let peak = 1;
      for (let i = 0; i < t.hi.length; ++i) {
        const m = Math.max(Math.abs(t.lo[i]), Math.abs(t.hi[i]));
        if (Number.isFinite(m) && m > peak) peak = m;
      }
      const y = (v) => top + lane / 2 - (v / peak) * (lane / 2 - 4);
      g.strokeStyle = '#ddd';
      g.beginPath();
      g.moveTo(0, y(0)); g.lineTo(w, y(0));
      g.moveTo(0, top + lane); g.lineTo(w, top + lane);
      g.stroke();
      g.strokeStyle = t.colour;
      g.beginPath();
      const count = t.lo.length;
      for (let x = 0; x < w; ++x) {
        const a = Math.floor((x * count) / w), b = Math.max(a + 1, Math.floor(((x + 1) * count) / w));
        let lo = Infinity, hi = -Infinity;
        for (let i = a; i < b; ++i) {
          const j = (t.head + i) % count;
          if (t.lo[j] < lo) lo = t.lo[j];
          if (t.hi[j] > hi) hi = t.hi[j];
        }
        if (!Number.isFinite(lo) || !Number.isFinite(hi)) continue;
        g.moveTo(x + 0.5, y(hi) - 0.5);
        g.lineTo(x + 0.5, y(lo) + 0.5);
      }
      g.stroke();
      g.fillStyle = t.colour;
      g.fillText(`${t.label}  (±${Number(peak.toPrecision(3))})`, 6, top + 14);
    });
  }
}
