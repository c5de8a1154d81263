// The page: one module of the kit, its controls made from its pin
// descriptions, sources patched into its audio inputs, a scope, the queue's
// slots, and its data file kept in the browser's storage. Each module plays
// as a Web Audio Module: the page is its WAM host.
import { loadModule, addEngine, createModuleNode } from './engine/SeModule.js';
import { controlPins, audioInputs, audioOutputs, defaultValue, makeControl } from './pins.js';
import { SOURCES, PATCH_CHOICES, defaultParams, addSources, createSourceNode } from './sources.js';
import { parseQueueText, visibleWindow } from './queueText.js';
import { Scope } from './scope.js';
import * as pageStore from './pageStore.js';

const $ = (id) => document.getElementById(id);
const QUEUE_REFRESH_MS = 250;
const QUEUE_MAX_SLOTS = 64;
const SEVERITIES = ['error', 'warning', 'note'];

const state = {
  modules: [],          // modules.json
  dir: null,
  loaded: null,         // loadModule's result
  pins: {},             // pin index -> value, every control pin
  patch: {},            // audio input pin index -> source id
  params: defaultParams(),
  files: {},            // the store's files as last known: name -> Uint8Array
  stored: {},           // what the browser's storage holds
  context: null,
  live: null,           // { wam, node, audio, sources, analysers, master, mic }
  micStream: null,
  muted: false,
};

// ---- Messages ----------------------------------------------------------------

function say(text, severity = 'note') {
  const li = document.createElement('li');
  li.className = `message ${severity}`;
  li.dataset.severity = severity;
  li.textContent = text;
  const list = $('messages');
  list.prepend(li);
  while (list.children.length > 50) list.lastChild.remove();
}

function reportSeverity(s) {
  if (typeof s === 'number') return SEVERITIES[s] ?? 'note';
  return SEVERITIES.includes(s) ? s : 'note';
}

// ---- Pins ----------------------------------------------------------------------

function description() { return state.loaded.description; }

function pinByName(name) { return description().pins.find((p) => p.name === name); }

function isQueue() { return !!(pinByName('Queue Length') && pinByName('File Name')); }

function fileNamePin() {
  return description().pins.find((p) => p.kind === 'file') ?? pinByName('File Name');
}

// The store's name of the data file: the working directory is "/".
function storeName() {
  const pin = fileNamePin();
  if (!pin) return null;
  const name = String(state.pins[pin.index] ?? '');
  if (name === '') return null;
  return name.startsWith('/') ? name : `/${name}`;
}

// The pins, patch and source settings of each module, kept across reloads.
function settingsKey(dir) { return `se-page-settings-${dir}`; }

function saveSettings() {
  try {
    localStorage.setItem(settingsKey(state.dir), JSON.stringify({ pins: state.pins, patch: state.patch, params: state.params }));
  } catch { /* no storage: nothing kept */ }
}

// The kept settings of the current module, each only where it still fits
// its pin (a rebuilt module may have other pins).
function restoreSettings() {
  let kept = null;
  try { kept = JSON.parse(localStorage.getItem(settingsKey(state.dir)) ?? 'null'); } catch { kept = null; }
  if (!kept) return;
  const d = description();
  for (const pin of controlPins(d)) {
    const v = kept.pins?.[pin.index];
    const numeric = !['text', 'file'].includes(pin.kind);
    if (v !== undefined && (numeric ? typeof v === 'number' : typeof v === 'string')) state.pins[pin.index] = v;
  }
  for (const pin of audioInputs(d)) {
    const v = kept.patch?.[pin.index];
    if (PATCH_CHOICES.some((c) => c.id === v)) state.patch[pin.index] = v;
  }
  for (const src of SOURCES) {
    for (const p of src.params) {
      const v = kept.params?.[src.id]?.[p.name];
      if (typeof v === 'number' && Number.isFinite(v)) state.params[src.id][p.name] = v;
    }
  }
}

function setPin(index, value) {
  state.pins[index] = value;
  saveSettings();
  if (state.live) state.live.node.setPin(index, value);
  const fp = fileNamePin();
  if (fp && fp.index === index) {
    updateDownloadLabel();
    showFile();
  }
}

// ---- Building the panels -----------------------------------------------------

function defaultPatch() {
  const patch = {};
  const cycle = ['sine', 'random', 'ramp'];
  let k = 0;
  for (const pin of audioInputs(description())) {
    if (/^(next|clock|gate|trigger)/i.test(pin.name)) patch[pin.index] = 'clock';
    else patch[pin.index] = cycle[k++ % cycle.length];
  }
  return patch;
}

function buildControls() {
  const box = $('controls');
  box.replaceChildren();
  const pins = controlPins(description());
  if (pins.length === 0) box.textContent = 'This module has no control pins.';
  for (const pin of pins) box.append(makeControl(pin, state.pins[pin.index], (v) => setPin(pin.index, v)));
}

function buildPatch() {
  const box = $('patch');
  box.replaceChildren();
  const inputs = audioInputs(description());
  if (inputs.length === 0) box.textContent = 'This module has no audio inputs.';
  for (const pin of inputs) {
    const row = document.createElement('div');
    row.className = 'control';
    row.dataset.pin = String(pin.index);
    const label = document.createElement('label');
    label.htmlFor = `patch-${pin.index}`;
    label.textContent = pin.name;
    const select = document.createElement('select');
    select.id = `patch-${pin.index}`;
    for (const c of PATCH_CHOICES) {
      const o = document.createElement('option');
      o.value = c.id;
      o.textContent = c.label;
      if (c.id === 'mic') o.disabled = !state.micStream;
      select.append(o);
    }
    select.value = state.patch[pin.index] ?? 'none';
    select.addEventListener('change', () => {
      state.patch[pin.index] = select.value;
      saveSettings();
      if (state.live) connectInput(pin.index);
    });
    row.append(label, select);
    box.append(row);
  }
}

function buildSources() {
  const box = $('sources');
  box.replaceChildren();
  for (const s of SOURCES) {
    const fs = document.createElement('fieldset');
    fs.className = 'source';
    fs.dataset.source = s.id;
    const legend = document.createElement('legend');
    legend.textContent = s.label;
    fs.append(legend);
    for (const p of s.params) {
      const id = `source-${s.id}-${p.name}`;
      const row = document.createElement('div');
      row.className = 'control';
      const label = document.createElement('label');
      label.htmlFor = id;
      label.textContent = p.label;
      const input = document.createElement('input');
      input.type = 'number';
      input.id = id;
      input.className = 'number';
      input.min = String(p.min);
      input.max = String(p.max);
      input.step = String(p.step);
      input.value = String(state.params[s.id][p.name]);
      input.addEventListener('change', () => {
        const v = Number(input.value);
        if (input.value.trim() === '' || !Number.isFinite(v)) return;
        state.params[s.id][p.name] = v;
        saveSettings();
        state.live?.sources[s.id]?.port.postMessage({ [p.name]: v });
      });
      row.append(label, input);
      fs.append(row);
    }
    box.append(fs);
  }
}

function updateDownloadLabel() {
  const name = storeName();
  $('download').textContent = `Download ${name ? name.slice(name.lastIndexOf('/') + 1) : 'the data file'}`;
  $('download').disabled = !name;
}

function showFile() {
  const name = storeName();
  const bytes = name ? state.files[name] : null;
  const view = $('file-view');
  if (!fileNamePin()) { view.textContent = ''; return; }
  if (!bytes) { view.textContent = name ? `${name}: no such file yet.` : 'The File Name is empty.'; return; }
  const text = new TextDecoder('utf-8').decode(bytes.subarray(0, 4096));
  view.textContent = `${name}: ${bytes.length} bytes\n${text}${bytes.length > 4096 ? '\n...' : ''}`;
  if (!state.live) drawQueueFrom(bytes);
}

// ---- Files ---------------------------------------------------------------------

async function persist(files) {
  state.files = files;
  const before = state.stored;
  state.stored = { ...files };
  try {
    await pageStore.writeAll(files, before);
  } catch (e) {
    say(`The browser's storage refused the data file: ${e.message ?? e}`, 'error');
  }
  showFile();
}

function onFiles(files) {
  persist(files);
}

function onReport({ severity, text }) {
  const s = reportSeverity(severity);
  say(`The module reports ${s === 'error' ? 'an error' : `a ${s}`}: ${text}`, s);
}

// The kit's fatal report (a failed check, memory run out): the module has
// stopped and makes no more sound until it is started again.
function onModuleError({ fatal, text }) {
  say(fatal ? `The module stopped: ${text}` : `The module failed: ${text}`, 'error');
}

async function download() {
  const name = storeName();
  if (!name) return;
  if (state.live) {
    try {
      const { files } = await state.live.node.requestSave();
      await persist(files);
    } catch (e) {
      say(`Could not ask the module to save: ${e.message ?? e}`, 'error');
    }
  }
  const bytes = state.files[name];
  if (!bytes) { say(`There is no ${name} to download yet.`, 'warning'); return; }
  const url = URL.createObjectURL(new Blob([bytes], { type: 'application/octet-stream' }));
  const a = document.createElement('a');
  a.href = url;
  a.download = name.slice(name.lastIndexOf('/') + 1);
  document.body.append(a);
  a.click();
  a.remove();
  setTimeout(() => URL.revokeObjectURL(url), 10000);
}

async function upload(file) {
  const name = storeName();
  if (!name) { say('Give the File Name first: the file is loaded under that name.', 'warning'); return; }
  const bytes = new Uint8Array(await file.arrayBuffer());
  say(`Loading ${file.name} (${bytes.length} bytes) as ${name}.`);
  if (state.live) {
    state.live.node.putFile(name, bytes);
    // The module loads its file at a File Name change.
    const pin = fileNamePin();
    state.live.node.setPin(pin.index, state.pins[pin.index]);
  } else {
    await persist({ ...state.files, [name]: bytes });
    say('The module loads it when the sound starts.');
  }
}

// ---- The module as a Web Audio Module ------------------------------------------

// Each context's WAM host group, made once per context.
const wamHosts = new WeakMap();

function wamHost(ctx) {
  let group = wamHosts.get(ctx);
  if (!group) {
    group = import('./sdk/src/initializeWamHost.js')
      .then(({ default: initializeWamHost }) => initializeWamHost(ctx))
      .then(([groupId]) => groupId);
    group.catch(() => wamHosts.delete(ctx));
    wamHosts.set(ctx, group);
  }
  return group;
}

// The WAM's state from the page's pins and files: numbers and choices as
// pins, text and file pins as texts, the files' bytes as base64.
function wamState(pins, files) {
  const st = { pins: {}, texts: {}, files: {} };
  for (const pin of controlPins(description())) {
    const v = pins[pin.index];
    if (v === undefined) continue;
    if (['text', 'file'].includes(pin.kind)) st.texts[pin.index] = String(v);
    else st.pins[pin.index] = v;
  }
  for (const [name, bytes] of Object.entries(files)) st.files[name] = base64OfBytes(bytes);
  return st;
}

// The current module in `ctx` through its WAM (modules/<Dir>/index.js):
// { wam, node }, node being the WAM's audioNode. When the WAM cannot load,
// the page says so and the module runs on the engine's own node (wam null).
async function createModule(ctx, pins, files) {
  try {
    const groupId = await wamHost(ctx);
    const { default: WAM } = await import(new URL(`modules/${state.dir}/index.js`, document.baseURI).href);
    const wam = await WAM.createInstance(groupId, ctx, wamState(pins, files));
    return { wam, node: wam.audioNode };
  } catch (e) {
    say(`The module could not load as a Web Audio Module (${e.message ?? e}): it runs on the engine alone.`, 'warning');
    await addEngine(ctx);
    return { wam: null, node: createModuleNode(ctx, state.loaded, { pins, files }) };
  }
}

// ---- The audio graph -----------------------------------------------------------

// The AudioNode of the module's node (the WAM's audioNode is one).
function audioOf(node) {
  return node instanceof AudioNode ? node : (node.node ?? node.audioNode);
}

function sourceFor(live, id) {
  if (id === 'mic') return live.mic;
  return live.sources[id] ?? null;
}

function connectInput(index) {
  const live = state.live;
  const inputs = audioInputs(description());
  const slot = inputs.findIndex((p) => p.index === index);
  const old = live.inputSource[index];
  if (old) {
    try { old.disconnect(live.audio, 0, slot); } catch { /* was not connected */ }
    try { old.disconnect(live.analysers[index]); } catch { /* idem */ }
  }
  const id = state.patch[index] ?? 'none';
  const src = sourceFor(live, id);
  if (id === 'mic' && !src) say('Press "Use the microphone" first; until then this input is not connected.', 'warning');
  live.inputSource[index] = src;
  if (src) {
    src.connect(live.audio, 0, slot);
    src.connect(live.analysers[index]);
  }
}

async function buildLive() {
  const ctx = state.context;
  await addSources(ctx);
  const { wam, node } = await createModule(ctx, { ...state.pins }, { ...state.files });
  const audio = audioOf(node);
  node.onfiles = onFiles;
  node.onreport = onReport;
  node.onerror = onModuleError;
  const live = { wam, node, audio, dir: state.dir, sources: {}, analysers: {}, inputSource: {}, mic: null };
  for (const s of SOURCES) live.sources[s.id] = createSourceNode(ctx, s.id, state.params[s.id]);
  if (state.micStream) live.mic = ctx.createMediaStreamSource(state.micStream);
  live.master = ctx.createGain();
  live.master.gain.value = state.muted ? 0 : 1;
  live.master.connect(ctx.destination);
  const traces = [];
  for (const pin of audioInputs(description())) {
    const a = ctx.createAnalyser();
    a.fftSize = 8192;
    live.analysers[pin.index] = a;
    traces.push({ label: `${pin.name} (in)`, analyser: a });
  }
  audioOutputs(description()).forEach((pin, j) => {
    const a = ctx.createAnalyser();
    a.fftSize = 8192;
    audio.connect(a, j);
    audio.connect(live.master, j);
    live.analysers[pin.index] = a;
    traces.push({ label: `${pin.name} (out)`, analyser: a });
  });
  // Analysers are pulled only when they lead to the destination.
  const sink = ctx.createGain();
  sink.gain.value = 0;
  sink.connect(ctx.destination);
  for (const a of Object.values(live.analysers)) a.connect(sink);
  live.sink = sink;
  state.live = live;
  for (const pin of audioInputs(description())) connectInput(pin.index);
  scope.setTraces(ctx, traces);
}

async function teardownLive() {
  const live = state.live;
  if (!live) return;
  state.live = null;
  for (const s of Object.values(live.sources)) {
    s.disconnect();
    s.port.postMessage({ stop: true });
  }
  live.mic?.disconnect();
  live.audio.disconnect();
  live.master.disconnect();
  live.sink.disconnect();
  // The module saves and closes; the WAM's node is then destroyed.
  try {
    const files = await live.node.close();
    if (files) await persist(files);
  } catch (e) {
    say(`The module did not close cleanly: ${e.message ?? e}`, 'error');
  }
}

async function start() {
  try {
    if (!state.context) {
      state.context = new AudioContext({ sampleRate: 48000 });
    }
    if (!state.live) await buildLive();
    await state.context.resume();
    scope.start();
    $('mute').disabled = false;
    $('stop').disabled = false;
    $('start').disabled = true;
    setStatus();
  } catch (e) {
    say(`Could not start the sound: ${e.message ?? e}`, 'error');
  }
}

async function stop() {
  if (!state.context) return;
  await state.context.suspend();
  scope.stop();
  $('start').disabled = false;
  $('stop').disabled = true;
  setStatus();
}

function toggleMute() {
  state.muted = !state.muted;
  if (state.live) state.live.master.gain.value = state.muted ? 0 : 1;
  $('mute').textContent = state.muted ? 'Unmute' : 'Mute';
  setStatus();
}

function setStatus() {
  const running = state.context?.state === 'running';
  $('status').textContent = running
    ? (state.muted ? 'Running, muted: the scope and the queue go on, the speakers are silent.' : 'Running: the module\'s output is on the speakers.')
    : 'Stopped: press Start sound to run the module.';
  document.body.dataset.running = running ? 'yes' : 'no';
}

async function useMicrophone() {
  try {
    state.micStream = await navigator.mediaDevices.getUserMedia({
      audio: { echoCancellation: false, noiseSuppression: false, autoGainControl: false },
    });
    $('mic-status').textContent = 'The microphone is on: choose "Microphone" for an input.';
    $('mic').disabled = true;
    for (const o of document.querySelectorAll('#patch option[value="mic"]')) o.disabled = false;
    if (state.live) {
      state.live.mic = state.context.createMediaStreamSource(state.micStream);
      for (const [pin, id] of Object.entries(state.patch)) if (id === 'mic') connectInput(Number(pin));
    }
  } catch (e) {
    $('mic-status').textContent = `No microphone: ${e.message ?? e}`;
  }
}

// ---- The queue's slots ---------------------------------------------------------

let queueVisible = false;
let queueBusy = false;

function drawQueue(q) {
  const box = $('queue');
  if (!q) {
    box.replaceChildren();
    $('queue-info').textContent = 'No data file yet: the queue is all zeros.';
    return;
  }
  const n = q.slots.length;
  const { first, count } = visibleWindow(n, q.write, QUEUE_MAX_SLOTS);
  let peak = 0;
  for (let i = first; i < first + count; ++i) if (Number.isFinite(q.slots[i])) peak = Math.max(peak, Math.abs(q.slots[i]));
  const cells = [];
  for (let i = first; i < first + count; ++i) {
    const v = q.slots[i];
    const cell = document.createElement('div');
    cell.className = 'slot';
    cell.dataset.index = String(i);
    cell.dataset.value = String(v);
    if (i === q.write) cell.classList.add('write');
    if (i === q.read) cell.classList.add('read');
    const bar = document.createElement('div');
    bar.className = v < 0 ? 'bar negative' : 'bar';
    bar.style.height = `${peak > 0 && Number.isFinite(v) ? Math.round((Math.abs(v) / peak) * 100) : 0}%`;
    const num = document.createElement('span');
    num.className = 'value';
    num.textContent = Number.isFinite(v) ? String(Number(v.toPrecision(4))) : String(v);
    const idx = document.createElement('span');
    idx.className = 'index';
    idx.textContent = `${i}${i === q.write ? ' W' : ''}${i === q.read ? ' R' : ''}`;
    cell.append(bar, num, idx);
    cells.push(cell);
  }
  box.replaceChildren(...cells);
  box.dataset.write = String(q.write);
  box.dataset.read = String(q.read);
  box.dataset.length = String(n);
  $('queue-info').textContent = `${n} slots; write position ${q.write}, read position ${q.read}` +
    (count < n ? `; showing slots ${first} to ${first + count - 1}` : '');
}

function drawQueueFrom(bytes) {
  if (!isQueue()) return;
  drawQueue(bytes ? parseQueueText(new TextDecoder('latin1').decode(bytes)) : null);
}

// Every SAVE_EVERY ticks the module is asked to save even when the view is
// not shown, so that the browser's storage is never far behind the module
// (a save at page hide may not finish before the page is gone).
const SAVE_EVERY = 8;
let ticks = 0;

async function refreshQueue() {
  if (queueBusy || !state.live || state.context.state !== 'running' || !fileNamePin()) return;
  const shown = isQueue() && queueVisible && document.visibilityState === 'visible';
  if (!shown) {
    if (++ticks % SAVE_EVERY === 0) state.live.node.requestSave().catch(() => {});
    return;
  }
  queueBusy = true;
  try {
    const { files } = await state.live.node.requestSave();
    const name = storeName();
    drawQueueFrom(name ? files[name] : null);
  } catch (e) {
    say(`Could not read the queue: ${e.message ?? e}`, 'error');
  } finally {
    queueBusy = false;
  }
}

// ---- Choosing a module ---------------------------------------------------------

async function chooseModule(dir, fresh = false) {
  const entry = state.modules.find((m) => m.dir === dir) ?? state.modules[0];
  await teardownLive();
  state.loaded = await loadModule(new URL(`modules/${entry.dir}/`, document.baseURI).href);
  state.dir = entry.dir;
  $('module-select').value = entry.dir;
  const d = description();
  document.title = `${d.name}: module kit in the browser`;
  $('module-title').textContent = d.name;
  $('about').textContent = d.about ?? '';
  state.pins = {};
  for (const pin of controlPins(d)) state.pins[pin.index] = defaultValue(pin);
  state.patch = defaultPatch();
  state.params = defaultParams();
  if (!fresh) restoreSettings();
  buildControls();
  buildSources();
  buildPatch();
  $('queue-box').hidden = !isQueue();
  $('file-box').hidden = !fileNamePin();
  updateDownloadLabel();
  scope.setTraces(null, [...audioInputs(d).map((p) => ({ label: `${p.name} (in)`, analyser: null })),
    ...audioOutputs(d).map((p) => ({ label: `${p.name} (out)`, analyser: null }))]);
  showFile();
  if (state.context) {
    await buildLive();
  }
  try { localStorage.setItem('se-page-module', entry.dir); } catch { /* no storage */ }
}

// ---- Offline render of the page's current state -------------------------------

function base64OfFloats(f32) {
  const bytes = new Uint8Array(f32.buffer, f32.byteOffset, f32.byteLength);
  let s = '';
  for (let i = 0; i < bytes.length; i += 0x8000) s += String.fromCharCode(...bytes.subarray(i, i + 0x8000));
  return btoa(s);
}

function base64OfBytes(bytes) { return base64OfFloats({ buffer: bytes.buffer, byteOffset: bytes.byteOffset, byteLength: bytes.byteLength }); }

// Renders `frames` frames of the current module, pins and patch in an
// OfflineAudioContext, every source as it starts (its parameters as set;
// the microphone as a silent stream). Answers the samples of every audio
// input (as fed; 0 when not connected) and output as base64 of float32,
// the store's files before and after (base64), and the WAM's moduleId (null
// when the module ran on the engine alone).
async function renderOffline(frames, sampleRate = 48000) {
  const d = description();
  const ins = audioInputs(d), outs = audioOutputs(d);
  const channels = Math.max(1, outs.length + ins.length);
  const ctx = new OfflineAudioContext({ numberOfChannels: channels, length: frames, sampleRate });
  await addSources(ctx);
  const before = { ...state.files };
  const { wam, node } = await createModule(ctx, { ...state.pins }, before);
  const audio = audioOf(node);
  const merger = ctx.createChannelMerger(channels);
  ctx.destination.channelInterpretation = 'discrete';
  merger.connect(ctx.destination);
  outs.forEach((_, j) => audio.connect(merger, j, j));
  const made = {};
  ins.forEach((pin, k) => {
    const id = state.patch[pin.index] ?? 'none';
    if (id === 'none') return;
    let src = made[id];
    if (!src) {
      if (id === 'mic') {
        src = ctx.createConstantSource();
        src.offset.value = 0;
        src.start();
      } else {
        src = createSourceNode(ctx, id, state.params[id]);
      }
      made[id] = src;
    }
    src.connect(audio, 0, k);
    src.connect(merger, 0, outs.length + k);
  });
  const buffer = await ctx.startRendering();
  let after = {};
  try { after = (await node.close()) ?? {}; } catch { /* nothing to give */ }
  const result = { sampleRate, frames, inputs: {}, outputs: {}, patch: { ...state.patch }, pins: { ...state.pins },
    filesBefore: {}, filesAfter: {}, moduleId: wam?.moduleId ?? null };
  outs.forEach((pin, j) => { result.outputs[pin.index] = base64OfFloats(buffer.getChannelData(j)); });
  ins.forEach((pin, k) => { result.inputs[pin.index] = base64OfFloats(buffer.getChannelData(outs.length + k)); });
  for (const [n, b] of Object.entries(before)) result.filesBefore[n] = base64OfBytes(b);
  for (const [n, b] of Object.entries(after)) result.filesAfter[n] = base64OfBytes(b);
  return result;
}

// ---- Start -----------------------------------------------------------------------

const scope = new Scope($('scope'), $('scope-legend'));

async function init() {
  const params = new URLSearchParams(location.search);
  if (params.has('test')) await import('./engine/testHook.js');
  if ('serviceWorker' in navigator && !params.has('nosw')) {
    navigator.serviceWorker.register('sw.js').catch((e) => say(`Offline use is not available: ${e.message ?? e}`, 'warning'));
  }
  try {
    state.files = await pageStore.readAll();
    state.stored = { ...state.files };
  } catch (e) {
    say(`The browser's storage cannot be read: ${e.message ?? e}`, 'warning');
  }
  const res = await fetch('modules/modules.json');
  state.modules = await res.json();
  const select = $('module-select');
  for (const m of state.modules) {
    const o = document.createElement('option');
    o.value = m.dir;
    o.textContent = m.name;
    select.append(o);
  }
  let first = params.get('module');
  if (!first) { try { first = localStorage.getItem('se-page-module'); } catch { /* none */ } }
  await chooseModule(first ?? state.modules[0].dir);
  select.addEventListener('change', () => runExclusive(() => chooseModule(select.value)));
  $('start').addEventListener('click', () => runExclusive(start));
  $('stop').addEventListener('click', () => runExclusive(stop));
  $('mute').addEventListener('click', toggleMute);
  $('defaults').addEventListener('click', () => runExclusive(() => chooseModule(state.dir, true).then(saveSettings)));
  $('mic').addEventListener('click', useMicrophone);
  $('download').addEventListener('click', download);
  $('upload').addEventListener('change', (e) => {
    const f = e.target.files[0];
    if (f) upload(f).finally(() => { e.target.value = ''; });
  });
  new IntersectionObserver((entries) => {
    for (const en of entries) queueVisible = en.isIntersecting;
  }).observe($('queue-box'));
  setInterval(refreshQueue, QUEUE_REFRESH_MS);
  // At page hide the module is asked to save, and the file goes to storage.
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden' && state.live) {
      state.live.node.requestSave().then(({ files }) => persist(files)).catch(() => {});
    }
  });
  setStatus();
}

// One module change, start or stop at a time.
let chain = Promise.resolve();
function runExclusive(f) {
  chain = chain.then(f).catch((e) => say(String(e.message ?? e), 'error'));
  return chain;
}

window.sePage = {
  get dir() { return state.dir; },
  get description() { return state.loaded?.description; },
  get node() { return state.live?.node ?? null; },
  get wam() { return state.live?.wam ?? null; },
  get context() { return state.context; },
  get pins() { return { ...state.pins }; },
  get patch() { return { ...state.patch }; },
  get params() { return structuredClone(state.params); },
  get files() { return { ...state.files }; },
  get microphone() { return !!state.micStream; },
  async storedFiles() { return pageStore.readAll(); },
  chooseModule: (dir) => runExclusive(() => chooseModule(dir)),
  renderOffline,
  idle: () => chain,
};
window.sePage.ready = init().then(() => chain).catch((e) => { say(`The page could not start: ${e.message ?? e}`, 'error'); throw e; });
