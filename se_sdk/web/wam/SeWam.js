// A module of the kit as a Web Audio Module 2: the SDK's WebAudioModule
// and WamNode around the module's wasm (the engine's SeWasm in the
// processor, wam/SeWamProcessor.js). Each site/modules/<Dir>/index.js
// (wam/entry.js) subclasses SeWam with its folder as baseUrl; a WAM host
// loads it as any WAM:
//
//   const [hostGroupId] = await initializeWamHost(audioContext);
//   const { default: WAM } = await import('modules/Module/index.js');
//   const wam = await WAM.createInstance(hostGroupId, audioContext, state);
//
// The node has one input per audio input pin and one mono output per
// audio output pin. State: { pins: {[pin]: value}, texts: {[pin]: text},
// files: { name: base64 } } — pin values, texts and the data file's bytes.
// wam.createGui() gives a panel of the module's controls (wam/gui.js).
import WebAudioModule from '../sdk/src/WebAudioModule.js';
import WamNode from '../sdk/src/WamNode.js';
import addFunctionModule from '../sdk/src/addFunctionModule.js';
import { loadModule, audioPins } from '../engine/SeModule.js';
import { NodeMessages } from '../engine/NodeMessages.js';
import { isTextPin } from '../engine/SeWasm.js';
import { parameterConfigs } from './parameters.js';

const processorUrl = new URL('./SeWamProcessor.js', import.meta.url).href;
const guiUrl = new URL('./gui.js', import.meta.url).href;
const added = new WeakMap();

export class SeWamNode extends WamNode {
  // The SDK's processor classes, ours, then the module's processor
  // registered under its id; once per context and module.
  static addModules(audioContext, moduleId) {
    let modules = added.get(audioContext);
    if (!modules) added.set(audioContext, (modules = new Map()));
    if (!modules.has(moduleId)) {
      modules.set(moduleId, (async () => {
        await WamNode.addModules(audioContext, moduleId);
        await audioContext.audioWorklet.addModule(processorUrl);
        await addFunctionModule(audioContext.audioWorklet, (id) => globalThis.seWamRegisterProcessor(id), moduleId);
      })());
    }
    return modules.get(moduleId);
  }

  constructor(module, options) {
    super(module, options);
    this.description = options.processorOptions.description;
    this._parameterOfPin = {};
    for (const c of parameterConfigs(this.description)) this._parameterOfPin[c.pin] = c.id;
    // The text and file pins' texts as last given, for the GUI (the
    // parameters' values the node asks the processor for).
    this._texts = {};
    for (const pin of this.description.pins) {
      if (isTextPin(pin) && pin.direction !== 'out') this._texts[pin.index] = pin.default || '';
    }
    this._keepTexts(options.processorOptions.state);
    this.onfiles = null;
    this.onreport = null;
    this.onerror = null;
    this._messages = new NodeMessages(this, 'se');
    this.port.onmessage = (event) => (event.data && event.data.se ? this._messages.take(event.data) : this._onMessage(event));
  }

  // The WAM parameter id of a pin, or undefined for a pin that is none.
  parameterId(pin) {
    return this._parameterOfPin[pin];
  }

  // A text or file pin's text as last set (at creation, by setPin or
  // setState); undefined for another pin.
  pinText(pin) {
    return this._texts[pin];
  }

  _keepTexts(state) {
    if (!state) return;
    for (const values of [state.pins, state.texts]) {
      for (const [pin, value] of Object.entries(values || {})) {
        if (pin in this._texts) this._texts[pin] = String(value);
      }
    }
  }

  // A pin's value at the next block: a parameter through the SDK, a text
  // or file pin by a message of ours.
  setPin(pin, value) {
    const id = this.parameterId(pin);
    if (id !== undefined && typeof value === 'number') {
      return this.setParameterValues({ [id]: { id, value, normalized: false } });
    }
    if (pin in this._texts) this._texts[pin] = String(value);
    this.port.postMessage({ se: 'pin', pin: Number(pin), value });
    return Promise.resolve();
  }

  async setState(state) {
    this._keepTexts(state);
    return super.setState(state);
  }

  // A parameter pin's value from `time` (seconds of the context), exact to
  // the frame: a wam-automation event.
  schedulePin(pin, value, time) {
    const id = this.parameterId(pin);
    if (id === undefined) throw new Error(`pin ${pin} is no WAM parameter`);
    const info = this.description.pins[pin];
    const number = info.kind === 'choice' && typeof value === 'string' ? info.choices.indexOf(value)
      : info.kind === 'bool' && typeof value === 'boolean' ? Number(value) : Number(value);
    this.scheduleEvents({ type: 'wam-automation', time, data: { id, value: number, normalized: false } });
  }

  putFile(name, bytes) {
    const copy = typeof bytes === 'string' ? new TextEncoder().encode(bytes) : new Uint8Array(bytes);
    this.port.postMessage({ se: 'file', name, bytes: copy }, [copy.buffer]);
  }

  requestSave() {
    return this._messages.request('save');
  }

  // The module closes (the queue saves), its store's files come back, and
  // the node leaves the graph.
  async close() {
    const answer = await this._messages.request('close');
    this.destroy();
    return answer.files;
  }

  stats() {
    return this._messages.request('stats');
  }
}

export class SeWam extends WebAudioModule {
  // The module's folder (site/modules/<Dir>/), set by its entry.
  static baseUrl = undefined;

  constructor(groupId, audioContext) {
    super(groupId, audioContext);
    const base = this.constructor.baseUrl;
    if (!base) throw new Error('SeWam: a module entry gives baseUrl');
    this._baseUrl = base;
    this._descriptorUrl = new URL('descriptor.json', base).href;
    // wam.createGui(): a panel of the module's controls (wam/gui.js).
    this._guiModuleUrl = guiUrl;
  }

  async initialize(state) {
    await this._loadDescriptor();
    this.loaded = await loadModule(this._baseUrl);
    this.audioNode = await this.createAudioNode(state);
    this.initialized = true;
    return this;
  }

  async createAudioNode(initialState) {
    const { description, wasm } = this.loaded || (this.loaded = await loadModule(this._baseUrl));
    await SeWamNode.addModules(this.audioContext, this.moduleId);
    const { inputs, outputs } = audioPins(description);
    const node = new SeWamNode(this, {
      numberOfInputs: inputs.length,
      numberOfOutputs: outputs.length,
      outputChannelCount: outputs.map(() => 1),
      channelCount: 1,
      channelCountMode: 'explicit',
      channelInterpretation: 'speakers',
      processorOptions: { wasm, description, state: initialState || null },
    });
    await node._initialize();
    return node;
  }
}

export default SeWam;
