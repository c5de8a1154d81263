// AudioWorkletProcessor 'se-module': one instance of a module's wasm.
//
// processorOptions = {
//   wasm:        WebAssembly.Module (structured-cloned from the page),
//   description: the module's description (se_web_describe),
//   pins:        { [pin]: value } at frame 0,
//   changes:     [{ frame, pin, value }] at absolute frames of the context,
//   files:       { [storeName]: Uint8Array } put before the instance opens,
// }
// The node has one input per audio input pin and one mono output per audio
// output pin. Messages in: pin, file, save, close, stats. Messages out:
// report, files, fatal, and the answers (with the request's id).
//
// process() posts and allocates only when something happened: a timed pin
// change falls in the block, the module made a report, or the store's
// generation moved. A steady block is the instance's process() alone.
import { SeWasm, SeInstance, orderedPins, postNews, postFiles } from './SeWasm.js';

const QUANTUM = 128;

class SeModuleProcessor extends AudioWorkletProcessor {
  constructor(options) {
    super();
    const o = options.processorOptions;
    this.posted = 0;
    this.blocks = 0;
    this.dead = false;
    this.port.onmessage = (event) => this._onMessage(event.data);
    try {
      this.wasm = new SeWasm(o.wasm, (text) => this._post({ type: 'fatal', text }));
      for (const [name, bytes] of Object.entries(o.files || {})) this.wasm.filePut(name, bytes);
      this.instance = new SeInstance(this.wasm, o.description, sampleRate, QUANTUM);
      this.generation = this.wasm.generation();
      for (const [pin, value] of orderedPins(o.description, o.pins || {})) {
        this.instance.setPin(pin, value, 0);
      }
      // Stable by frame: changes at one frame keep the order given.
      this.changes = (o.changes || [])
        .map((c, i) => ({ frame: Math.max(0, Math.floor(c.frame)), pin: Number(c.pin), value: c.value, i }))
        .sort((a, b) => a.frame - b.frame || a.i - b.i);
      this.nextChange = 0;
    } catch (error) {
      this._die(error);
    }
  }

  process(inputs, outputs) {
    if (this.dead || this.instance.closed) return false;
    try {
      const start = currentFrame;
      if (this.nextChange < this.changes.length) this._applyChanges(start);
      this.instance.process(inputs, outputs, QUANTUM);
      this.blocks++;
      this._afterBlock();
    } catch (error) {
      this._die(error);
      return false;
    }
    return true;
  }

  // Timed changes falling in [start, start + QUANTUM), at their offsets.
  _applyChanges(start) {
    const changes = this.changes;
    while (this.nextChange < changes.length && changes[this.nextChange].frame < start + QUANTUM) {
      const change = changes[this.nextChange++];
      this.instance.setPin(change.pin, change.value, Math.max(0, change.frame - start));
    }
  }

  // Reports and store changes, posted only when there are some.
  _afterBlock() {
    postNews(this, 'type');
  }

  _postFiles() {
    postFiles(this, 'type');
  }

  _post(message, transfer) {
    this.posted++;
    this.port.postMessage(message, transfer || []);
  }

  _die(error) {
    if (this.dead) return;
    this.dead = true;
    const text = (this.wasm && this.wasm.fatalText) || String((error && error.message) || error);
    this._post({ type: 'error', text });
  }

  _onMessage(m) {
    if (this.dead) {
      if (m.id !== undefined) this._post({ type: m.type, id: m.id, error: 'the module has stopped' });
      return;
    }
    try {
      switch (m.type) {
        case 'pin':
          this.instance.setPin(Number(m.pin), m.value, 0);
          break;
        case 'file':
          this.wasm.filePut(m.name, m.bytes);
          break;
        case 'save': {
          const kept = this.instance.save();
          this._afterBlock();
          this._post({ type: 'save', id: m.id, kept, files: this.wasm.files() });
          break;
        }
        case 'close': {
          if (!this.instance.closed) {
            this._afterBlock();
            for (const report of this.instance.close())
              this._post({ type: 'report', severity: report.severity, text: report.text });
          }
          const files = this.wasm.files();
          this.generation = this.wasm.generation();
          this._post({ type: 'close', id: m.id, files });
          break;
        }
        case 'stats':
          // The count is of the messages posted before this answer.
          this._post({ type: 'stats', id: m.id, posted: this.posted, blocks: this.blocks });
          break;
        default:
          break;
      }
      if (!this.instance.closed && this.wasm.generation() !== this.generation) this._postFiles();
    } catch (error) {
      if (m.id !== undefined) this._post({ type: m.type, id: m.id, error: String(error.message || error) });
      this._die(error);
    }
  }
}

registerProcessor('se-module', SeModuleProcessor);
