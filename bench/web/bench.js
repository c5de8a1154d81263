// The queue's WebAssembly build timed block by block in the page's main
// thread: for each pattern of Next and for blocks of 128 and 1024 frames, an
// instance made through se_web_create with that block capacity, Input a ramp
// (frame i holds i), Next the pattern, a queue of 8 slots, Input and Next
// streaming: the signals of the native library's benchmarks
// (bench/library_block_bench.cpp), with `mixed_samples` for the check of
// Output. An AudioWorklet runs the same wasm code.
//
// Each case first gives the checksum of Output over its first 64 blocks
// (FNV-1a over the bit patterns, frame by frame, as the native benchmarks
// compute it), then is warmed up, then timed: rounds of all cases in a
// shuffled order, each a batch of se_web_process calls lasting at least
// `batchSeconds`; a case's figure is the median of its rounds (the fastest
// is given too). bench/web/web_bench.py calls prepare(), then round() in
// turn with a round of the native benchmarks, then finish(), so that both
// sides are timed under the same load of the machine.
//
// window.seBench.prepare(options) -> Promise<{ userAgent, cases: [{ pattern, frames, checksum }] }>
// window.seBench.round() -> { "<pattern>/<frames>": ns per block }
// window.seBench.finish() -> the module's reports
// window.seBench.run(options) -> Promise<{ userAgent, cases: [..., medianNs, fastestNs], reports }>

const kPatterns = ['steady_positive', 'steady_zero', 'edge_every_64', 'edge_every_2', 'mixed_samples'];
// The bit patterns that mixed_samples draws from, as library_block_bench.cpp.
const kMixedSamples = [
  0x3f800000, 0x3f800000, 0x40200000, 0x00000001, 0x7f800000, 0x00000000, 0x00000000, 0x80000000,
  0xbf800000, 0x80000001, 0xff800000, 0x7fc00000, 0xffc00001, 0x7f800001, 0x00000000, 0x3f800000,
];
const kFrameCounts = [128, 1024];
const kQueueLength = 8;
const kChecksumBlocks = 64;
const Pin = { input: 0, next: 1, queueLength: 5, output: 4 };

// `next` is a Uint32Array over the Next block: the samples go in as bits.
function fillNext(next, pattern) {
  const one = 0x3f800000;
  let state = 1;
  for (let i = 0; i < next.length; ++i) {
    switch (pattern) {
      case 'steady_positive': next[i] = one; break;
      case 'steady_zero': next[i] = 0; break;
      case 'edge_every_64': next[i] = i % 64 < 32 ? one : 0; break;
      case 'edge_every_2': next[i] = i % 2 === 0 ? one : 0; break;
      case 'mixed_samples':
        state = (Math.imul(state, 1664525) + 1013904223) >>> 0;
        next[i] = kMixedSamples[state >>> 28];
        break;
      default: throw new Error(`no pattern ${pattern}`);
    }
  }
}

function fnv1a(hash, bits) {
  for (let i = 0; i < bits.length; ++i) hash = Math.imul(hash ^ bits[i], 16777619);
  return hash >>> 0;
}

function text(memory, pointer) {
  const bytes = new Uint8Array(memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
}

// The module's imports: the kit's fatal report, and every WASI function
// the C library names answered as failing (52, ENOSYS), but for
// fd_prestat_get, whose 8 (EBADF) tells the C library's start-up that no
// directory is open to it.
async function instantiate(url) {
  const compiled = await WebAssembly.compileStreaming(fetch(url));
  let memory = null;
  const imports = {};
  for (const { module, name, kind } of WebAssembly.Module.imports(compiled)) {
    if (kind !== 'function') throw new Error(`unexpected import ${module}.${name} (${kind})`);
    imports[module] ??= {};
    if (module === 'env' && name === 'se_web_fatal') {
      imports[module][name] = (pointer) => { throw new Error(`module fatal: ${text(memory, pointer)}`); };
    } else if (module === 'wasi_snapshot_preview1') {
      if (name === 'proc_exit') imports[module][name] = (code) => { throw new Error(`proc_exit(${code})`); };
      else imports[module][name] = name === 'fd_prestat_get' ? () => 8 : () => 52;
    } else {
      throw new Error(`unexpected import ${module}.${name}`);
    }
  }
  const instance = await WebAssembly.instantiate(compiled, imports);
  const exports = instance.exports;
  memory = exports.memory;
  if (typeof exports._initialize === 'function') exports._initialize();
  return exports;
}

function takeReports(w, handle, into) {
  const slot = w.se_web_alloc(4);
  for (;;) {
    const severity = w.se_web_take_report(handle, slot);
    if (severity < 0) break;
    into.push({ severity, text: text(w.memory, new Uint32Array(w.memory.buffer, slot, 1)[0]) });
  }
  w.se_web_free(slot);
}

function makeCase(w, pattern, frames, reports) {
  const handle = w.se_web_create(48000, frames);
  if (!handle) throw new Error(`se_web_create(48000, ${frames}) failed`);
  const pointers = {
    input: w.se_web_samples(handle, Pin.input),
    next: w.se_web_samples(handle, Pin.next),
    output: w.se_web_samples(handle, Pin.output),
  };
  if (!pointers.input || !pointers.next || !pointers.output) throw new Error('no sample block');
  if (!w.se_web_connect(handle, Pin.input, 1, 0) || !w.se_web_connect(handle, Pin.next, 1, 0) ||
      !w.se_web_set_value(handle, Pin.queueLength, kQueueLength, 0)) {
    throw new Error('pin refused');
  }
  const input = new Float32Array(w.memory.buffer, pointers.input, frames);
  for (let i = 0; i < frames; ++i) input[i] = i;
  fillNext(new Uint32Array(w.memory.buffer, pointers.next, frames), pattern);

  // Views are made anew after every block: the first one handles the pin
  // changes and may grow the memory.
  let checksum = 2166136261;
  for (let b = 0; b < kChecksumBlocks; ++b) {
    w.se_web_process(handle, frames);
    checksum = fnv1a(checksum, new Uint32Array(w.memory.buffer, pointers.output, frames));
    takeReports(w, handle, reports);
  }
  return { pattern, frames, handle, checksum, rounds: [] };
}

// `count` blocks, in milliseconds.
function batch(process, handle, frames, count) {
  const start = performance.now();
  for (let k = 0; k < count; ++k) process(handle, frames);
  return performance.now() - start;
}

function shuffle(items) {
  for (let i = items.length - 1; i > 0; --i) {
    const j = Math.floor(Math.random() * (i + 1));
    [items[i], items[j]] = [items[j], items[i]];
  }
  return items;
}

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = sorted.length >> 1;
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// The cases made and warmed up, for round() and finish().
let session = null;

// Instantiates the module, makes every case with its checksum, warms them
// up: until the engine's optimising tier has taken the code, and to learn
// how many blocks fill a batch of `batchSeconds`. Answers the cases.
async function prepare({ wasmUrl = '../modules/Module/module.wasm', batchSeconds = 0.2,
                         warmUpSeconds = 1 } = {}) {
  if (session) finish();
  const w = await instantiate(new URL(wasmUrl, document.baseURI));
  const reports = [];
  const cases = [];
  for (const frames of kFrameCounts) {
    for (const pattern of kPatterns) cases.push(makeCase(w, pattern, frames, reports));
  }
  const process = w.se_web_process;
  for (const c of cases) {
    let count = 1000;
    let spent = 0;
    while (spent < warmUpSeconds * 1000 / cases.length) {
      const ms = batch(process, c.handle, c.frames, count);
      spent += ms;
      if (ms < 10) count *= 2;
      c.count = Math.max(1, Math.ceil(count * (batchSeconds * 1000) / Math.max(ms, 1e-3)));
    }
  }
  session = { w, cases, reports };
  return {
    userAgent: navigator.userAgent,
    cases: cases.map(({ pattern, frames, checksum, count }) => ({ pattern, frames, checksum, blocksPerBatch: count })),
  };
}

// One batch of every case, in a shuffled order: ns per block by case,
// "<pattern>/<frames>".
function round() {
  const { w, cases } = session;
  const times = {};
  for (const c of shuffle([...cases])) {
    const ns = batch(w.se_web_process, c.handle, c.frames, c.count) * 1e6 / c.count;
    c.rounds.push(ns);
    times[`${c.pattern}/${c.frames}`] = ns;
  }
  return times;
}

// Closes the cases; answers the module's reports.
function finish() {
  const { w, cases, reports } = session;
  for (const c of cases) {
    takeReports(w, c.handle, reports);
    w.se_web_close(c.handle);
  }
  session = null;
  return reports;
}

// All of it, for the page's own button: the median and the fastest round
// of each case.
async function run({ rounds = 12, ...options } = {}) {
  const prepared = await prepare(options);
  const { cases } = session;
  for (let r = 0; r < rounds; ++r) {
    round();
    // Lets the page breathe between rounds.
    await new Promise((resolve) => setTimeout(resolve, 0));
  }
  const times = cases.map((c) => c.rounds);
  const reports = finish();
  return {
    userAgent: prepared.userAgent,
    cases: prepared.cases.map((c, i) => ({ ...c, medianNs: median(times[i]), fastestNs: Math.min(...times[i]) })),
    reports,
  };
}

window.seBench = { prepare, round, finish, run };

const button = document.getElementById('run');
if (button) {
  button.addEventListener('click', async () => {
    const out = document.getElementById('out');
    out.textContent = 'running...';
    button.disabled = true;
    try {
      const result = await run();
      out.textContent = result.cases.map((c) =>
        `${c.pattern} ${c.frames} frames: ${c.medianNs.toFixed(1)} ns/block (fastest ${c.fastestNs.toFixed(1)}), checksum ${c.checksum}`)
        .join('\n');
    } catch (error) {
      out.textContent = String(error);
    } finally {
      button.disabled = false;
    }
  });
}
