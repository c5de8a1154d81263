// The modules' wasm through se_web.h, under node:
//   node wasm_abi.mjs --site <build/wasm/site> --counted <Module_counted.wasm>
//                     --native <native build> --work <scratch folder> --version <project version>
// Each scenario runs under the native build's `modhost run` and through the
// module's wasm with the same inputs (modhost's signals.wav), pin values at
// frame 0 and timed changes at their frames; the outputs must be equal bit
// for bit, and the queue's data file byte for byte.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { test } from 'node:test';

const args = {};
for (let i = 2; i < process.argv.length; i += 2) args[process.argv[i].replace(/^--/, '')] = process.argv[i + 1];
for (const name of ['site', 'counted', 'native', 'work', 'version']) {
  if (!args[name]) throw new Error(`wasm_abi.mjs: --${name} missing`);
}
const kBlock = 128;

// ---- A module's wasm, with the page's imports ---------------------------------

class Wasm {
  constructor(path) {
    const module = new WebAssembly.Module(readFileSync(path));
    this.fatal = null;
    const imports = {};
    for (const { module: from, name } of WebAssembly.Module.imports(module)) {
      imports[from] ??= {};
      if (from === 'env' && name === 'se_web_fatal') {
        imports[from][name] = (pointer) => { this.fatal = this.text(pointer); };
      } else if (name === 'proc_exit') {
        imports[from][name] = (code) => { throw new Error(`proc_exit(${code})`); };
      } else {
        assert.equal(from, 'wasi_snapshot_preview1', `an import of ${from}.${name}`);
        imports[from][name] = () => 52;
      }
    }
    this.x = new WebAssembly.Instance(module, imports).exports;
    this.description = JSON.parse(this.text(this.x.se_web_describe()));
  }
  get memory() { return this.x.memory.buffer; }
  text(pointer) {
    const bytes = new Uint8Array(this.memory, pointer);
    return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
  }
  // A zero-terminated copy of `text` in the module's memory; the caller frees it.
  put(text) {
    const bytes = new TextEncoder().encode(text + '\0');
    const pointer = this.x.se_web_alloc(bytes.length);
    new Uint8Array(this.memory, pointer, bytes.length).set(bytes);
    return pointer;
  }
  withText(text, call) {
    const pointer = this.put(text);
    try { return call(pointer); } finally { this.x.se_web_free(pointer); }
  }
  putFile(name, bytes) {
    const data = this.x.se_web_alloc(Math.max(bytes.length, 1));
    new Uint8Array(this.memory, data, bytes.length).set(bytes);
    const done = this.withText(name, (pointer) => this.x.se_web_file_put(pointer, data, bytes.length));
    this.x.se_web_free(data);
    return done;
  }
  getFile(name) {
    const size = this.x.se_web_alloc(4);
    const data = this.withText(name, (pointer) => this.x.se_web_file_get(pointer, size));
    const length = new Uint32Array(this.memory, size, 1)[0];
    this.x.se_web_free(size);
    return data === 0 ? null : Buffer.from(new Uint8Array(this.memory, data, length));
  }
  fileNames() {
    const names = [];
    for (let k = 0; ; ++k) {
      const pointer = this.x.se_web_file_name(k);
      if (pointer === 0) return names;
      names.push(this.text(pointer));
    }
  }
  reports(instance) {
    const slot = this.x.se_web_alloc(4);
    const taken = [];
    for (;;) {
      const severity = this.x.se_web_take_report(instance, slot);
      if (severity < 0) break;
      taken.push({ severity, text: this.text(new Uint32Array(this.memory, slot, 1)[0]) });
    }
    this.x.se_web_free(slot);
    return taken;
  }
  samples(instance, pin) {
    return new Float32Array(this.memory, this.x.se_web_samples(instance, pin), kBlock);
  }
  pin(name) {
    const pin = this.description.pins.find((p) => p.name === name);
    assert.ok(pin, `no pin ${name}`);
    return pin;
  }
  // A scenario's value for a pin, as se_web_set_value / se_web_set_text take it.
  set(instance, name, value, offset) {
    const pin = this.pin(name);
    if (pin.kind === 'text' || pin.kind === 'file') {
      return this.withText(value, (pointer) => this.x.se_web_set_text(instance, pin.index, pointer, offset));
    }
    const number = pin.kind === 'choice' && typeof value === 'string' ? pin.choices.indexOf(value)
      : typeof value === 'boolean' ? Number(value) : value;
    return this.x.se_web_set_value(instance, pin.index, number, offset);
  }
}

// ---- A scenario under modhost and through the wasm ------------------------------

function tomlValue(value) {
  if (typeof value === 'string') return JSON.stringify(value);
  if (Array.isArray(value)) return `[${value.map(tomlValue).join(', ')}]`;
  if (typeof value === 'object') {
    return `{ ${Object.entries(value).map(([k, v]) => `${k} = ${tomlValue(v)}`).join(', ')} }`;
  }
  if (typeof value === 'number' && Number.isNaN(value)) return 'nan';
  if (Object.is(value, -0)) return '-0.0';
  return String(value);
}

function toml(scenario) {
  const lines = [`sample_rate = ${scenario.rate}`, `block_size = ${kBlock}`, `frames = ${scenario.frames}`];
  if (scenario.pinCount) lines.push(`pin_count = ${scenario.pinCount}`);
  lines.push('[pins]');
  for (const [name, value] of Object.entries(scenario.pins)) lines.push(`${JSON.stringify(name)} = ${tomlValue(value)}`);
  lines.push('[signals]');
  for (const [name, signal] of Object.entries(scenario.signals)) lines.push(`${JSON.stringify(name)} = ${tomlValue(signal)}`);
  for (const change of scenario.changes) {
    lines.push('[[changes]]', `frame = ${change.frame}`, `pin = ${JSON.stringify(change.pin)}`,
      `value = ${tomlValue(change.value)}`);
  }
  return lines.join('\n') + '\n';
}

// The float samples of a 32-bit float WAV, by channel.
function readWav(path) {
  const bytes = readFileSync(path);
  assert.equal(bytes.toString('latin1', 0, 4), 'RIFF');
  let channels = 0;
  for (let at = 12; at + 8 <= bytes.length;) {
    const id = bytes.toString('latin1', at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === 'fmt ') channels = bytes.readUInt16LE(at + 10);
    if (id === 'data') {
      const data = new Float32Array(bytes.buffer.slice(bytes.byteOffset + at + 8, bytes.byteOffset + at + 8 + size));
      const frames = data.length / channels;
      return Array.from({ length: channels }, (_, c) => Float32Array.from({ length: frames }, (_, f) => data[f * channels + c]));
    }
    at += 8 + size + (size & 1);
  }
  throw new Error(`${path}: no data chunk`);
}

function modhostRun(module, scenario, folder) {
  rmSync(folder, { recursive: true, force: true });
  mkdirSync(folder, { recursive: true });
  for (const [name, text] of Object.entries(scenario.files ?? {})) writeFileSync(join(folder, name.replace(/^\//, '')), text);
  writeFileSync(join(folder, 'scenario.toml'), toml(scenario));
  const modhost = join(args.native, 'modhost');
  const library = join(args.native, `${module}.so`);
  for (const needed of [modhost, library]) {
    if (!existsSync(needed)) throw new Error(`${needed} is missing: build the native preset first`);
  }
  execFileSync(modhost, ['run', library, 'scenario.toml', '-o', '.', '--no-plot', '--raw-output', 'out.raw'],
    { cwd: folder, stdio: ['ignore', 'ignore', 'inherit'] });
  const raw = readFileSync(join(folder, 'out.raw'));
  return {
    signals: readWav(join(folder, 'signals.wav')),
    outputs: new Uint32Array(raw.buffer.slice(raw.byteOffset, raw.byteOffset + raw.length)),
    file: (name) => (existsSync(join(folder, name)) ? readFileSync(join(folder, name)) : null),
  };
}

// The scenario through the wasm: the inputs fed block by block from
// modhost's signals, the named ones streaming, the others not connected.
function wasmRun(wasm, scenario, signals) {
  const audio = wasm.description.pins.filter((pin) => pin.kind === 'audio');
  const inputs = audio.filter((pin) => pin.direction === 'in');
  const outputs = audio.filter((pin) => pin.direction === 'out');
  for (const [name, text] of Object.entries(scenario.files ?? {})) assert.equal(wasm.putFile(name, Buffer.from(text)), 1);
  const instance = wasm.x.se_web_create(scenario.rate, kBlock);
  assert.notEqual(instance, 0);
  for (const pin of inputs) {
    if (pin.name in scenario.signals) assert.equal(wasm.x.se_web_connect(instance, pin.index, 1, 0), 1);
  }
  for (const [name, value] of Object.entries(scenario.pins)) assert.equal(wasm.set(instance, name, value, 0), 1);
  const produced = outputs.map(() => new Float32Array(scenario.frames));
  const changes = [...scenario.changes];
  for (let frame = 0; frame < scenario.frames; frame += kBlock) {
    const frames = Math.min(kBlock, scenario.frames - frame);
    while (changes.length > 0 && changes[0].frame < frame + frames) {
      const change = changes.shift();
      assert.equal(wasm.set(instance, change.pin, change.value, change.frame - frame), 1);
    }
    for (const pin of inputs) {
      // An input not connected is static at 0, whatever its block held.
      if (pin.name in scenario.signals) {
        wasm.samples(instance, pin.index).set(signals[audio.indexOf(pin)].subarray(frame, frame + frames));
      } else {
        wasm.samples(instance, pin.index).fill(12345);
      }
    }
    wasm.x.se_web_process(instance, frames);
    outputs.forEach((pin, k) => produced[k].set(wasm.samples(instance, pin.index).subarray(0, frames), frame));
  }
  const reports = wasm.reports(instance);
  const blockCalls = wasm.x.se_web_test_block_calls?.(instance);
  wasm.x.se_web_close(instance);
  assert.equal(wasm.fatal, null);
  return { outputs: produced, reports, blockCalls };
}

// The outputs interleaved as modhost's raw output holds them, as bits.
function interleaved(outputs) {
  const frames = outputs[0].length;
  const bits = new Uint32Array(frames * outputs.length);
  outputs.forEach((samples, k) => {
    const view = new Uint32Array(samples.buffer, samples.byteOffset, frames);
    for (let f = 0; f < frames; ++f) bits[f * outputs.length + k] = view[f];
  });
  return bits;
}

function firstDifference(expected, actual) {
  for (let k = 0; k < expected.length; ++k) {
    if (expected[k] !== actual[k]) return `first at ${k}: modhost ${expected[k].toString(16)}, wasm ${actual[k]?.toString(16)}`;
  }
  return expected.length === actual.length ? null : `lengths ${expected.length} and ${actual.length}`;
}

const scenarios = [
  {
    module: 'Module',
    title: 'the queue: a file loaded, noise stepped by an irregular Next, resized, cleared',
    rate: 48000,
    frames: 5000,
    pins: { 'Queue Length': 5, 'File Name': 'RukelData.txt' },
    files: { '/RukelData.txt': '3, 10.5, -3, 7, 1e3, 0.25\r\n' },
    signals: {
      Input: { type: 'noise', amplitude: 100.0, seed: 7 },
      // Three frames a value: rises from +0, -0 and NaN step, one from a
      // negative value does not, several in one stretch of frames; between
      // them, long stretches high and low.
      Next: {
        type: 'steps',
        values: [...Array(12).fill(1), 0, 1, 0, NaN, 1, -0, 2, -1, 1, 0, 0.5, -0, 3, ...Array(14).fill(0)],
        hold: 0.0000625,
        loop: true,
      },
    },
    changes: [
      { frame: 1500, pin: 'Queue Length', value: 9 },
      { frame: 2702, pin: 'Clear', value: 'Yes' },
      { frame: 2703, pin: 'Clear', value: 'No' },
      { frame: 4001, pin: 'Queue Length', value: 3 },
    ],
    dataFile: 'RukelData.txt',
  },
  {
    module: 'Gain',
    title: 'the template: a sine through changing levels',
    rate: 44100,
    frames: 3000,
    pins: { Level: 0.5 },
    signals: { Input: { type: 'sine', frequency: 441, amplitude: 0.9 } },
    changes: [{ frame: 1000, pin: 'Level', value: -2 }, { frame: 1001, pin: 'Level', value: -0 }, { frame: 2999, pin: 'Level', value: 3 }],
  },
  {
    module: 'Steps',
    title: 'the sequencer, nine pins: three steps streaming, one not connected',
    rate: 48000,
    frames: 4000,
    pinCount: 9,
    pins: { Order: 'Ping-pong', Threshold: 0.25 },
    signals: {
      Clock: { type: 'pulse', rate: 300, width: 0.001 },
      Step: { type: 'sine', frequency: 50, amplitude: 1.0 },
      'Step 2': { type: 'noise', amplitude: 2.0, seed: 3 },
      'Step 3': { type: 'ramp', from: -1, to: 1, period: 0.01 },
    },
    changes: [{ frame: 900, pin: 'Hold', value: true }, { frame: 2100, pin: 'Order', value: 'Backward' },
      { frame: 3333, pin: 'Threshold', value: 0.9 }],
  },
  {
    module: 'Module',
    title: 'the queue started on another file: the default one is never read',
    rate: 48000,
    frames: 2000,
    pins: { 'File Name': 'Other.txt', 'Queue Length': 4 },
    files: { '/RukelData.txt': '1, 5, 6, 7, 8\r\n' },
    signals: {
      Input: { type: 'sine', frequency: 700, amplitude: 3.0 },
      Next: { type: 'pulse', rate: 1000, width: 0.0002 },
    },
    changes: [],
    dataFile: 'Other.txt',
    unchanged: ['/RukelData.txt'],
  },
  {
    module: 'Module',
    wasm: 'counted',
    title: 'the queue with its inputs not connected: asleep between the changes',
    rate: 48000,
    frames: 6000,
    pins: { 'Queue Length': 3, 'File Name': 'RukelData.txt' },
    files: { '/RukelData.txt': '2, 10.5, -3, 7\r\n' },
    signals: {},
    changes: [
      { frame: 2500, pin: 'Queue Length', value: 4 },
      { frame: 4000, pin: 'File Name', value: 'Other.txt' },
      { frame: 4001, pin: 'Clear', value: 'Yes' },
    ],
    dataFile: 'RukelData.txt',
    // A block to count down, one to ask, then asleep, as after each change.
    blockCalls: (calls) => calls > 0 && calls <= 12,
  },
];

for (const [index, scenario] of scenarios.entries()) {
  test(`${scenario.module}: ${scenario.title}, as modhost run`, () => {
    const reference = modhostRun(scenario.module, scenario, join(args.work, `${index}-${scenario.module}`));
    const wasm = new Wasm(scenario.wasm === 'counted' ? args.counted
      : join(args.site, 'modules', scenario.module, 'module.wasm'));
    const audio = wasm.description.pins.filter((pin) => pin.kind === 'audio');
    assert.equal(reference.signals.length, audio.length, 'signals.wav has every audio pin');
    const { outputs, reports, blockCalls } = wasmRun(wasm, scenario, reference.signals);
    // modhost's outputs as signals.wav has them too: the channels read right.
    const wavOutputs = audio.flatMap((pin, k) => (pin.direction === 'out' ? [reference.signals[k]] : []));
    assert.equal(firstDifference(reference.outputs, interleaved(wavOutputs)), null, 'signals.wav against out.raw');
    assert.equal(firstDifference(reference.outputs, interleaved(outputs)), null, 'wasm outputs against modhost');
    assert.deepEqual(reports, []);
    if (scenario.blockCalls) assert.ok(scenario.blockCalls(blockCalls), `${blockCalls} block calls`);
    if (scenario.dataFile) {
      const saved = wasm.getFile('/' + scenario.dataFile);
      assert.ok(saved, 'the store holds the data file after se_web_close');
      assert.equal(saved.toString('latin1'), reference.file(scenario.dataFile).toString('latin1'));
    }
    for (const name of scenario.unchanged ?? []) assert.equal(wasm.getFile(name).toString(), scenario.files[name]);
  });
}

// The pins as `modhost info` reads them through host/, apart from the kit:
// index, name, direction, datatype, default, choices, flags.
function modhostPins(module) {
  const text = execFileSync(join(args.native, 'modhost'), ['info', join(args.native, `${module}.so`)], { encoding: 'utf8' });
  const rows = text.slice(text.indexOf('\nPins (')).split('\n').slice(3).filter((line) => /^\s+\d+\s/.test(line));
  return rows.map((line) => {
    const [index, name, direction, datatype, shown, extra, flags] = line.trim().split(/\s{2,}/);
    return {
      index: Number(index), name, direction, datatype,
      default: shown === '(null)' ? '' : JSON.parse(shown),
      choices: datatype === 'choice' ? extra.split(' ').map((choice) => choice.replace(/^\d+=/, '')) : undefined,
      flags: Number.parseInt(flags, 16),
    };
  });
}

test('the site: each module\'s descriptions, as its wasm and modhost info give them; the list of modules', () => {
  const kinds = { audio: ['audio'], float: ['float', 'int'], choice: ['choice'], bool: ['bool'], text: ['text', 'file'] };
  const pinCounts = { Module: 6, Gain: 3, Steps: 9 };
  const list = JSON.parse(readFileSync(join(args.site, 'modules', 'modules.json'), 'utf8'));
  assert.deepEqual(list.map((entry) => entry.dir), ['Module', 'Gain', 'Steps']);
  for (const { dir, name } of list) {
    const folder = join(args.site, 'modules', dir);
    const wasm = new Wasm(join(folder, 'module.wasm'));
    const description = JSON.parse(readFileSync(join(folder, 'description.json'), 'utf8'));
    assert.deepEqual(description, wasm.description, `${dir}: description.json is se_web_describe's`);
    assert.equal(name, description.name);
    assert.equal(description.version, args.version);
    assert.equal(description.pins.length, pinCounts[dir], `${dir}: the host's pin count`);
    const described = modhostPins(dir);
    for (const pin of description.pins) {
      // A pin beyond the descriptions repeats the last, named "<name> <n>".
      const last = described[described.length - 1];
      const source = described[pin.index] ?? { ...last, name: `${last.name} ${pin.index - last.index + 1}` };
      assert.equal(pin.name, source.name);
      assert.equal(pin.direction, source.direction === 'output' ? 'out' : 'in', `${dir} ${pin.name}`);
      assert.ok(kinds[source.datatype].includes(pin.kind), `${dir} ${pin.name}: ${pin.kind} for ${source.datatype}`);
      assert.equal(pin.default, source.default, `${dir} ${pin.name}`);
      assert.deepEqual(pin.choices, source.choices, `${dir} ${pin.name}`);
      assert.equal(pin.flags, source.flags, `${dir} ${pin.name}`);
    }
    const descriptor = JSON.parse(readFileSync(join(folder, 'descriptor.json'), 'utf8'));
    const audio = (direction) => description.pins.some((pin) => pin.kind === 'audio' && pin.direction === direction);
    assert.equal(descriptor.name, description.name);
    assert.equal(descriptor.version, args.version);
    assert.equal(descriptor.apiVersion, '2.0.0');
    assert.match(descriptor.identifier, /^urn:se-kit:[A-Za-z0-9._%-]+$/);
    assert.equal(decodeURIComponent(descriptor.identifier.slice('urn:se-kit:'.length)), description.id);
    assert.equal(descriptor.hasAudioInput, audio('in'));
    assert.equal(descriptor.hasAudioOutput, audio('out'));
    assert.ok(descriptor.vendor.length > 0 && descriptor.description.length > 0);
    assert.ok(!/\t| {2}/.test(descriptor.description), `${dir}: the description without the about text's layout`);
    assert.ok(existsSync(join(folder, 'index.js')));
  }
  // The queue's integer range; Steps' float one.
  const queue = JSON.parse(readFileSync(join(args.site, 'modules', 'Module', 'description.json'), 'utf8'));
  assert.deepEqual(queue.pins.find((pin) => pin.name === 'Queue Length').range, { min: 1, max: 1048576, integer: true });
  assert.equal(queue.pins.find((pin) => pin.name === 'Queue Length').kind, 'int');
  assert.equal(queue.pins.find((pin) => pin.name === 'File Name').kind, 'file');
  const steps = JSON.parse(readFileSync(join(args.site, 'modules', 'Steps', 'description.json'), 'utf8'));
  assert.deepEqual(steps.pins.find((pin) => pin.name === 'Threshold').range, { min: -1, max: 1, integer: false });
});

test('Module: a file that cannot be read is reported; a save answers and writes', () => {
  const wasm = new Wasm(join(args.site, 'modules', 'Module', 'module.wasm'));
  const instance = wasm.x.se_web_create(48000, kBlock);
  assert.equal(wasm.set(instance, 'File Name', '/no/such/folder/RukelData.txt', 0), 1);
  wasm.x.se_web_process(instance, 64);
  assert.deepEqual(wasm.reports(instance), [{
    severity: 0,
    text: 'could not read /no/such/folder/RukelData.txt: No such file or directory',
  }]);
  // A file that is not there yet needs no word, and a save makes it.
  assert.equal(wasm.set(instance, 'File Name', 'saved.txt', 3), 1);
  assert.equal(wasm.set(instance, 'Queue Length', 3, 3), 1);
  wasm.x.se_web_process(instance, 64);
  assert.deepEqual(wasm.reports(instance), []);
  const generation = wasm.x.se_web_file_generation();
  assert.equal(wasm.x.se_web_save(instance), 1);
  assert.ok(wasm.x.se_web_file_generation() > generation);
  assert.equal(wasm.getFile('saved.txt').toString(), '0, 0.000000, 0.000000, 0.000000\r\n');
  assert.deepEqual(wasm.fileNames(), ['/saved.txt']);
  // A name in no folder of the store cannot be saved either.
  assert.equal(wasm.set(instance, 'File Name', '/no/such/folder/x.txt', 0), 1);
  wasm.x.se_web_process(instance, 1);
  wasm.reports(instance);
  assert.equal(wasm.x.se_web_save(instance), 0);
  assert.equal(wasm.reports(instance)[0].text.startsWith('could not save the queue to /no/such/folder/x.txt'), true);
  // The save at close fails the same way; its report outlives the instance.
  wasm.x.se_web_close(instance);
  const closing = wasm.reports(0);
  assert.equal(closing.length, 1);
  assert.equal(closing[0].severity, 0);
  assert.equal(closing[0].text.startsWith('could not save the queue to /no/such/folder/x.txt'), true);
  assert.deepEqual(wasm.reports(0), []);
  assert.equal(wasm.x.se_web_file_delete(wasm.put('/saved.txt')), 1);
  assert.deepEqual(wasm.fileNames(), []);
  assert.equal(wasm.fatal, null);
});

test('Module: steady se_web_process calls allocate nothing; a pin change may', () => {
  const wasm = new Wasm(args.counted);
  const count = () => wasm.x.se_test_allocations();
  const instance = wasm.x.se_web_create(48000, kBlock);
  for (const name of ['Input', 'Next']) assert.equal(wasm.x.se_web_connect(instance, wasm.pin(name).index, 1, 0), 1);
  wasm.set(instance, 'Queue Length', 64, 0);
  wasm.set(instance, 'File Name', 'steady.txt', 0);
  const input = wasm.samples(instance, wasm.pin('Input').index);
  const next = wasm.samples(instance, wasm.pin('Next').index);
  for (let f = 0; f < kBlock; ++f) {
    input[f] = f * 0.5;
    next[f] = f % 8 < 3 ? 1 : 0;  // a step every eight frames
  }
  wasm.x.se_web_process(instance, kBlock);
  const before = count();
  const bytes = wasm.memory.byteLength;
  for (let block = 0; block < 500; ++block) wasm.x.se_web_process(instance, kBlock);
  assert.equal(count() - before, 0, 'allocations in 500 steady blocks');
  assert.equal(wasm.memory.byteLength, bytes);
  // The count is live: a pin change queues an event, which the kit allocates.
  wasm.set(instance, 'Queue Length', 65, 7);
  wasm.x.se_web_process(instance, kBlock);
  assert.ok(count() > before, 'a pin change counted');
  wasm.x.se_web_close(instance);
});
