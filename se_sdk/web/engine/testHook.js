// window.seTest: offline renders for the browser tests, through the page's
// engine or through a module's WAM as the SDK's host loads it. The page
// imports this only when its URL has ?test; a test page imports it always.
//
//   await seTest.render({ module: 'Gain', via: 'engine'|'wam', sampleRate, frames,
//                         inputs: { [pin]: samples }, pins, changes, files })
//                         actions: [{ frame, type: 'setPin'|'putFile', ... }],
//                         setState /* via 'wam': the pins and files by setState, not at creation */ })
//     -> { outputs: { [pin]: base64 of little-endian float32 },
//          files: { name: text }, fileBytes: { name: base64 }   (the store after close),
//          saved: { kept, fileBytes }                            (requestSave after the render),
//          filesSeen: [{ name: base64 }]                         (each onfiles),
//          stats: { posted, blocks }, reports: [{ severity, text }],
//          state (via 'wam': getState after the render) }
import { loadModule, addEngine, createModuleNode, audioPins } from './SeModule.js';
import { toBase64, fromBase64, decodeUtf8 } from './SeWasm.js';

const siteRoot = new URL('../', import.meta.url);

function floatBase64(samples) {
  const floats = Float32Array.from(samples);
  return toBase64(new Uint8Array(floats.buffer));
}

// Samples as numbers, a Float32Array, or base64 of little-endian float32
// bytes (exact for -0, NaN and the rest).
function samplesOf(samples) {
  if (typeof samples === 'string') return new Float32Array(fromBase64(samples).slice().buffer);
  return Float32Array.from(samples);
}

function base64Files(files) {
  const out = {};
  for (const [name, bytes] of Object.entries(files || {})) out[name] = toBase64(new Uint8Array(bytes));
  return out;
}

function textFiles(files) {
  const out = {};
  for (const [name, bytes] of Object.entries(files || {})) out[name] = decodeUtf8(new Uint8Array(bytes));
  return out;
}

// One source per given audio input into the node's input of that pin, its
// outputs merged into the destination; renders; returns every channel.
async function renderGraph(context, node, description, inputs) {
  const pins = audioPins(description);
  pins.inputs.forEach((pin, i) => {
    const samples = inputs[pin.index];
    if (samples === undefined) return;
    const buffer = context.createBuffer(1, context.length, context.sampleRate);
    buffer.copyToChannel(samplesOf(samples), 0);
    const source = new AudioBufferSourceNode(context, { buffer });
    source.connect(node, 0, i);
    source.start(0);
  });
  const merger = context.createChannelMerger(pins.outputs.length);
  pins.outputs.forEach((pin, o) => node.connect(merger, o, o));
  merger.connect(context.destination);
  const rendered = await context.startRendering();
  const outputs = {};
  pins.outputs.forEach((pin, o) => { outputs[pin.index] = floatBase64(rendered.getChannelData(o)); });
  return outputs;
}

// Live actions, as a page does them while the context runs: at each
// action's frame (a multiple of 128) the render is suspended, the node
// gets { type: 'setPin', pin, value } or { type: 'putFile', name, text },
// and a round trip (stats) makes sure the processor has them before the
// next quantum.
function scheduleActions(context, node, actions) {
  const byFrame = new Map();
  for (const action of actions || []) {
    if (action.frame % 128 !== 0) throw new Error(`an action's frame is a multiple of 128, not ${action.frame}`);
    if (!byFrame.has(action.frame)) byFrame.set(action.frame, []);
    byFrame.get(action.frame).push(action);
  }
  for (const [frame, list] of byFrame) {
    context.suspend(frame / context.sampleRate).then(async () => {
      for (const action of list) {
        if (action.type === 'setPin') await node.setPin(action.pin, action.value);
        else if (action.type === 'putFile') node.putFile(action.name, new TextEncoder().encode(action.text));
        else throw new Error(`no action ${action.type}`);
      }
      await node.stats();
      await context.resume();
    });
  }
}

// After the render: the node's stats, a save (RequestSaveData), then close.
async function finish(node, outputs, reports, filesSeen) {
  const stats = await node.stats();
  const saved = await node.requestSave();
  const closed = await node.close();
  return {
    outputs,
    files: textFiles(closed),
    fileBytes: base64Files(closed),
    saved: { kept: saved.kept, fileBytes: base64Files(saved.files) },
    filesSeen,
    stats: { posted: stats.posted, blocks: stats.blocks },
    reports,
  };
}

function watch(node) {
  const reports = [];
  const filesSeen = [];
  node.onreport = (report) => reports.push(report);
  node.onfiles = (files) => filesSeen.push(base64Files(files));
  return { reports, filesSeen };
}

async function renderEngine(request, context, loaded) {
  await addEngine(context);
  const node = createModuleNode(context, loaded, {
    pins: request.pins || {},
    changes: request.changes || [],
    files: request.files || {},
  });
  const { reports, filesSeen } = watch(node);
  scheduleActions(context, node, request.actions);
  const outputs = await renderGraph(context, node, loaded.description, request.inputs || {});
  return finish(node, outputs, reports, filesSeen);
}

async function renderWam(request, context, loaded) {
  const sdk = await import(new URL('sdk/src/initializeWamHost.js', siteRoot).href);
  const [hostGroupId] = await sdk.default(context);
  const { default: WAM } = await import(new URL(`modules/${request.module}/index.js`, siteRoot).href);
  const files = {};
  for (const [name, text] of Object.entries(request.files || {})) files[name] = toBase64(new TextEncoder().encode(text));
  const state = { pins: request.pins || {}, files };
  // The state at creation, or (setState: true) given after it, as a host
  // restores a saved project.
  const wam = await WAM.createInstance(hostGroupId, context, request.setState ? undefined : state);
  const node = wam.audioNode;
  if (request.setState) await node.setState(state);
  const { reports, filesSeen } = watch(node);
  for (const change of request.changes || []) node.schedulePin(change.pin, change.value, change.frame / context.sampleRate);
  // The events go to the processor as messages: a round trip on the same
  // port makes sure it has them all before the render starts.
  await node.stats();
  scheduleActions(context, node, request.actions);
  const outputs = await renderGraph(context, node, loaded.description, request.inputs || {});
  const after = await node.getState();
  const result = await finish(node, outputs, reports, filesSeen);
  result.state = after;
  return result;
}

async function render(request) {
  const loaded = await loadModule(new URL(`modules/${request.module}/`, siteRoot));
  const context = new OfflineAudioContext({
    numberOfChannels: Math.max(1, audioPins(loaded.description).outputs.length),
    length: request.frames,
    sampleRate: request.sampleRate,
  });
  if (request.via === 'wam') return renderWam(request, context, loaded);
  if (request.via === 'engine' || request.via === undefined) return renderEngine(request, context, loaded);
  throw new Error(`no way to render via ${request.via}`);
}

// The WAM parameters of a module as a WAM host sees them
// (getParameterInfo of a new instance).
async function wamParameters(module) {
  const context = new OfflineAudioContext({ numberOfChannels: 1, length: 128, sampleRate: 48000 });
  const sdk = await import(new URL('sdk/src/initializeWamHost.js', siteRoot).href);
  const [hostGroupId] = await sdk.default(context);
  const { default: WAM } = await import(new URL(`modules/${module}/index.js`, siteRoot).href);
  const wam = await WAM.createInstance(hostGroupId, context);
  const info = await wam.audioNode.getParameterInfo();
  await wam.audioNode.close();
  return { descriptor: wam.descriptor, info };
}

// A module's WAM GUI mounted in this page, under its policy, the WAM made
// with `state`: the controls' labels and values, the panel's border style
// once its stylesheet loaded, and the directives of the policy violations
// seen meanwhile.
async function wamGui(module, state) {
  const violations = [];
  const record = (e) => violations.push(e.effectiveDirective);
  document.addEventListener('securitypolicyviolation', record);
  const context = new OfflineAudioContext({ numberOfChannels: 1, length: 128, sampleRate: 48000 });
  const sdk = await import(new URL('sdk/src/initializeWamHost.js', siteRoot).href);
  const [hostGroupId] = await sdk.default(context);
  const { default: WAM } = await import(new URL(`modules/${module}/index.js`, siteRoot).href);
  const wam = await WAM.createInstance(hostGroupId, context, state);
  const gui = await wam.createGui();
  const style = gui.querySelector('link[rel=stylesheet]');
  const loaded = new Promise((resolve) => {
    style.addEventListener('load', resolve, { once: true });
    style.addEventListener('error', resolve, { once: true });
  });
  document.body.append(gui);
  await loaded;
  await new Promise((resolve) => setTimeout(resolve, 50));
  const result = {
    labels: [...gui.querySelectorAll('.control label')].map((l) => l.textContent),
    values: [...gui.querySelectorAll('.control')].map((row) => {
      const input = row.querySelector('select, input.number, input.text, input[type=checkbox]');
      return input.type === 'checkbox' ? Number(input.checked) : input.value;
    }),
    border: getComputedStyle(gui).borderTopStyle,
    violations,
  };
  gui.remove();
  document.removeEventListener('securitypolicyviolation', record);
  await wam.audioNode.close();
  return result;
}

window.seTest = { render, wamParameters, wamGui, ready: true };
