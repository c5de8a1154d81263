// window.seTest: offline renders for the browser tests, through the page's
// engine or through a module's WAM as the SDK's host loads it. The page
// imports this only when its URL has ?test; a test page imports it always.
//
//   await seTest.render({ module: 'Gain', via: 'engine'|'wam', sampleRate, frames,
//                         inputs: { [pin]: samples }, pins, changes, files })
//     -> { outputs: { [pin]: base64 of little-endian float32 }, files: { name: text },
//          fileBytes: { name: base64 }, stats: { posted, blocks }, reports: [{ severity, text }] }
// (via 'wam' also stateFiles: the files of the WAM's getState after the render).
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

async function renderEngine(request, context, loaded) {
  await addEngine(context);
  const reports = [];
  const node = createModuleNode(context, loaded, {
    pins: request.pins || {},
    changes: request.changes || [],
    files: request.files || {},
  });
  node.onreport = (report) => reports.push(report);
  const outputs = await renderGraph(context, node, loaded.description, request.inputs || {});
  const stats = await node.stats();
  const files = await node.close();
  return { outputs, files: textFiles(files), fileBytes: base64Files(files), stats: { posted: stats.posted, blocks: stats.blocks }, reports };
}

async function renderWam(request, context, loaded) {
  const sdk = await import(new URL('sdk/src/initializeWamHost.js', siteRoot).href);
  const [hostGroupId] = await sdk.default(context);
  const { default: WAM } = await import(new URL(`modules/${request.module}/index.js`, siteRoot).href);
  const files = {};
  for (const [name, text] of Object.entries(request.files || {})) files[name] = toBase64(new TextEncoder().encode(text));
  const wam = await WAM.createInstance(hostGroupId, context, { pins: request.pins || {}, files });
  const node = wam.audioNode;
  const reports = [];
  node.onreport = (report) => reports.push(report);
  for (const change of request.changes || []) node.schedulePin(change.pin, change.value, change.frame / context.sampleRate);
  const outputs = await renderGraph(context, node, loaded.description, request.inputs || {});
  const stats = await node.stats();
  const state = await node.getState();
  const stateFiles = {};
  for (const [name, text] of Object.entries(state.files || {})) stateFiles[name] = text;
  const closed = await node.close();
  return { outputs, files: textFiles(closed), fileBytes: base64Files(closed), stateFiles, stats: { posted: stats.posted, blocks: stats.blocks }, reports };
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

window.seTest = { render, ready: true };
