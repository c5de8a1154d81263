// The page's side of the engine: a module loaded once, the worklet added
// once per context, and nodes that run an instance of the module each.
//
//   const loaded = await loadModule(new URL('modules/Module/', document.baseURI));
//   await addEngine(context);
//   const node = createModuleNode(context, loaded, { pins, changes, files });
//   node.setPin(3, 1); node.putFile('/RukelData.txt', bytes);
//   const { files } = await node.requestSave(); await node.close();

import { NodeMessages } from './NodeMessages.js';

const loadedModules = new Map();
const engines = new WeakMap();

async function fetchOk(url) {
  const response = await fetch(url);
  if (!response.ok) throw new Error(`${url}: ${response.status} ${response.statusText}`);
  return response;
}

// { baseUrl, description, wasm }: the description parsed and the wasm
// compiled once per baseUrl (a WebAssembly.Module goes to every worklet).
export function loadModule(baseUrl) {
  const base = new URL(String(baseUrl).endsWith('/') ? String(baseUrl) : `${baseUrl}/`, globalThis.location?.href).href;
  if (!loadedModules.has(base)) {
    const loading = (async () => {
      const [description, bytes] = await Promise.all([
        fetchOk(new URL('description.json', base)).then((r) => r.json()),
        fetchOk(new URL('module.wasm', base)).then((r) => r.arrayBuffer()),
      ]);
      const wasm = await WebAssembly.compile(bytes);
      return { baseUrl: base, description, wasm };
    })();
    loadedModules.set(base, loading);
    loading.catch(() => loadedModules.delete(base));
  }
  return loadedModules.get(base);
}

// Adds engine/processor.js to the context's worklet, once per context.
export function addEngine(audioContext) {
  if (!engines.has(audioContext)) {
    const adding = audioContext.audioWorklet.addModule(new URL('./processor.js', import.meta.url).href);
    engines.set(audioContext, adding);
    adding.catch(() => engines.delete(audioContext));
  }
  return engines.get(audioContext);
}

export function audioPins(description) {
  return {
    inputs: description.pins.filter((p) => p.kind === 'audio' && p.direction === 'in'),
    outputs: description.pins.filter((p) => p.kind === 'audio' && p.direction === 'out'),
  };
}

function copyFiles(files) {
  const out = {};
  for (const [name, bytes] of Object.entries(files || {})) {
    out[name] = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : new Uint8Array(bytes);
  }
  return out;
}

export class SeModuleNode extends AudioWorkletNode {
  constructor(audioContext, loaded, options = {}) {
    const { inputs, outputs } = audioPins(loaded.description);
    super(audioContext, 'se-module', {
      numberOfInputs: inputs.length,
      numberOfOutputs: outputs.length,
      outputChannelCount: outputs.map(() => 1),
      channelCount: 1,
      channelCountMode: 'explicit',
      channelInterpretation: 'speakers',
      processorOptions: {
        wasm: loaded.wasm,
        description: loaded.description,
        pins: options.pins || {},
        changes: options.changes || [],
        files: copyFiles(options.files),
      },
    });
    this.loaded = loaded;
    this.description = loaded.description;
    this.onfiles = null;
    this.onreport = null;
    this.onerror = null;
    this.closed = false;
    this._messages = new NodeMessages(this, 'type', { rejectOnError: true });
    this.port.onmessage = (event) => this._messages.take(event.data);
  }

  // The pin's new value, at the next render quantum.
  setPin(pin, value) {
    this.port.postMessage({ type: 'pin', pin: Number(pin), value });
  }

  // Puts a file into the instance's store (an upload); the page then sends
  // the File Name pin again for the module to read it.
  putFile(name, bytes) {
    const copy = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : new Uint8Array(bytes);
    this.port.postMessage({ type: 'file', name, bytes: copy }, [copy.buffer]);
  }

  // RequestSaveData, then the store's files: { kept, files }.
  requestSave() {
    return this._messages.request('save');
  }

  // Closes the module (the queue saves its file), then the store's files.
  async close() {
    const answer = await this._messages.request('close');
    this.closed = true;
    this.disconnect();
    return answer.files;
  }

  // { posted, blocks }: the messages the processor has posted so far and
  // the blocks it has run (for tests of its quiet steady state).
  stats() {
    return this._messages.request('stats');
  }
}

export function createModuleNode(audioContext, loaded, options = {}) {
  return new SeModuleNode(audioContext, loaded, options);
}
