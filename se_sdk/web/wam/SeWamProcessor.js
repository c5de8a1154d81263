// The WAM's processor, in the AudioWorkletGlobalScope: the SDK's
// WamProcessor around an instance of the module's wasm. This file only
// defines globalThis.seWamRegisterProcessor; SeWamNode.addModules calls it
// (through the SDK's addFunctionModule) with the module's id, once the
// SDK's classes for that id are in the scope.
//
// processorOptions = { groupId, moduleId, instanceId (from WamNode),
//   wasm, description, state: { pins, texts, files: { name: base64 } } | null }
//
// Parameters change the module's pins exactly at the frames of their
// events (wam-automation), with the values as sent: the SDK's interpolators
// are never run. process() allocates nothing and posts nothing unless an
// event falls in the block, the module reports, or its store changes.
import { SeWasm, SeInstance, orderedPins, postNews, postFiles, isTextPin, pinNumber, toBase64, fromBase64 } from '../engine/SeWasm.js';
import { parameterConfigs } from './parameters.js';

const QUANTUM = 128;

function register(moduleId) {
  const scope = globalThis.webAudioModules.getModuleScope(moduleId);
  if (scope.SeWamProcessor) return;
  const { WamProcessor, WamParameterInfo } = scope;

  class SeWamProcessor extends WamProcessor {
    constructor(options) {
      super(options);
      const o = options.processorOptions;
      this.posted = 0;
      this.blocks = 0;
      this.dead = false;
      this._offset = 0;
      this._description = o.description;
      this._configs = parameterConfigs(o.description);
      this._pinOfParameter = {};
      for (const c of this._configs) this._pinOfParameter[c.id] = c.pin;
      this._texts = {};
      for (const pin of o.description.pins) if (isTextPin(pin) && pin.direction !== 'out') this._texts[pin.index] = pin.default || '';
      this.port.onmessage = (event) => (event.data && event.data.se ? this._onSeMessage(event.data) : this._onMessage(event));
      try {
        this.wasm = new SeWasm(o.wasm, (text) => this._post({ se: 'fatal', text }));
        const state = o.state || {};
        this._putFiles(state.files);
        this.instance = new SeInstance(this.wasm, o.description, sampleRate, QUANTUM);
        // Ready at the first block, whenever 'initialize/processor' comes.
        this._initialize();
        this._initialized = true;
        this._setPins(state);
        this.generation = this.wasm.generation();
      } catch (error) {
        this._die(error);
      }
    }

    _initialize() {
      if (this._parametersMade) return;
      this._parametersMade = true;
      super._initialize();
    }

    _generateWamParameterInfo() {
      const info = {};
      for (const c of this._configs) info[c.id] = new WamParameterInfo(c.id, c.config);
      return info;
    }

    // Every parameter change (a message, the state, or an event at its
    // frame) goes to the module at once, at this._offset of the next block.
    _setParameterValue(update, interpolate) {
      const parameter = this._parameterState[update.id];
      if (!parameter || this.dead) return;
      if (update.normalized) parameter.normalizedValue = update.value;
      else parameter.value = update.value;
      this.instance.setPin(this._pinOfParameter[update.id], parameter.value, this._offset);
    }

    _putFiles(files) {
      for (const [name, text] of Object.entries(files || {})) this.wasm.filePut(name, fromBase64(text));
    }

    // { pins: { [pin]: value }, texts: { [pin]: text }, files: { name: base64 } },
    // the module asked to save its data first.
    _getState() {
      const pins = {};
      for (const c of this._configs) pins[c.pin] = this._parameterState[c.id].value;
      if (!this.dead && !this.instance.closed) this.instance.save();
      const files = {};
      for (const [name, bytes] of Object.entries(this.wasm.files())) files[name] = toBase64(bytes);
      this._afterBlock();
      return { pins, texts: { ...this._texts }, files };
    }

    // Files into the store, then the pins as a host gives them (parameters
    // first), then the texts: a File Name sent again reads its new file.
    _setState(state) {
      if (!state) return;
      if (state.parameterValues) super._setState(state);
      this._putFiles(state.files);
      this._setPins(state);
    }

    _setPins(state) {
      const pins = {};
      for (const [pin, value] of Object.entries(state.pins || {})) pins[pin] = value;
      for (const [pin, text] of Object.entries(state.texts || {})) pins[pin] = text;
      for (const [pin, value] of orderedPins(this._description, pins)) this._setPin(pin, value, 0);
    }

    _setPin(pin, value, offset) {
      const description = this._description.pins[pin];
      const config = description && this._configs.find((c) => c.pin === pin);
      if (config) {
        this._offset = offset;
        this._setParameterValue({ id: config.id, value: pinNumber(description, value), normalized: false }, false);
        this._offset = 0;
      } else {
        this.instance.setPin(pin, value, offset);
        if (description && isTextPin(description)) this._texts[pin] = String(value);
      }
    }

    process(inputs, outputs) {
      if (!this._initialized) return true;
      if (this._destroyed || this.dead || this.instance.closed) return false;
      try {
        if (this._eventQueue.length > 0) this._takeEvents(currentFrame);
        this.instance.process(inputs, outputs, QUANTUM);
        this.blocks++;
        this._afterBlock();
      } catch (error) {
        this._die(error);
        return false;
      }
      return true;
    }

    // The queued events that fall in this block, each at its frame; the
    // main thread hears of each as the SDK tells it.
    _takeEvents(start) {
      const queue = this._eventQueue;
      if (this._eventQueueRequiresSort) {
        queue.sort((a, b) => a.event.time - b.event.time);
        this._eventQueueRequiresSort = false;
      }
      while (queue.length > 0) {
        const { id, event } = queue[0];
        const frame = event.time > 0 ? Math.round(event.time * sampleRate) : 0;
        if (frame >= start + QUANTUM) break;
        queue.shift();
        this._offset = Math.max(0, frame - start);
        this._processEvent(event);
        this._offset = 0;
        if (id) this._post({ id, response: 'add/event' });
        else this._post({ event });
      }
    }

    _afterBlock() {
      postNews(this, 'se');
    }

    _postFiles() {
      postFiles(this, 'se');
    }

    _post(message, transfer) {
      this.posted++;
      this.port.postMessage(message, transfer || []);
    }

    _die(error) {
      if (this.dead) return;
      this.dead = true;
      const text = (this.wasm && this.wasm.fatalText) || String((error && error.message) || error);
      this._post({ se: 'error', text });
    }

    _onSeMessage(m) {
      const answer = (fields) => this._post({ se: m.se, id: m.id, ...fields });
      if (this.dead) {
        if (m.id !== undefined) answer({ error: 'the module has stopped' });
        return;
      }
      try {
        switch (m.se) {
          case 'pin':
            this._setPin(Number(m.pin), m.value, 0);
            break;
          case 'file':
            this.wasm.filePut(m.name, m.bytes);
            break;
          case 'save': {
            const kept = this.instance.save();
            this._afterBlock();
            answer({ kept, files: this.wasm.files() });
            break;
          }
          case 'close':
            if (!this.instance.closed) {
              this._afterBlock();
              for (const report of this.instance.close())
                this._post({ se: 'report', severity: report.severity, text: report.text });
            }
            this.generation = this.wasm.generation();
            answer({ files: this.wasm.files() });
            break;
          case 'stats':
            answer({ posted: this.posted, blocks: this.blocks });
            break;
          default:
            break;
        }
        if (!this.instance.closed && this.wasm.generation() !== this.generation) this._postFiles();
      } catch (error) {
        if (m.id !== undefined) answer({ error: String(error.message || error) });
        this._die(error);
      }
    }
  }

  scope.SeWamProcessor = SeWamProcessor;
  registerProcessor(moduleId, SeWamProcessor);
}

globalThis.seWamRegisterProcessor = register;
