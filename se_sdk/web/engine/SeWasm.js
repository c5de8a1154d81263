// A module's wasm instance (se_web.h) and the instances of the module in
// it. Shared by the AudioWorklet processors (engine and WAM) and the page's
// main thread, so it uses nothing that an AudioWorkletGlobalScope lacks:
// no TextEncoder/TextDecoder, no btoa/atob, no DOM.

export const ENOSYS = 52;

// Builds the import object for `module`: env.se_web_fatal and every WASI
// function it names, each failing with ENOSYS (proc_exit throws: a C
// exit() ends the instance). `owner.fatal(text)` gets the kit's fatal
// message before the module traps.
function importsFor(module, owner) {
  const imports = {};
  for (const entry of WebAssembly.Module.imports(module)) {
    if (entry.kind !== 'function') continue;
    const space = imports[entry.module] || (imports[entry.module] = {});
    if (entry.module === 'env' && entry.name === 'se_web_fatal') {
      space[entry.name] = (pointer) => owner.fatal(owner.readText(pointer));
    } else if (entry.name === 'proc_exit') {
      space[entry.name] = (code) => { throw new Error(`the module exited with status ${code}`); };
    } else {
      space[entry.name] = () => ENOSYS;
    }
  }
  return imports;
}

// ---- UTF-8 and base64, by hand --------------------------------------------

// As TextEncoder: a lone surrogate becomes U+FFFD.
export function encodeUtf8(text) {
  const bytes = [];
  for (const ch of String(text)) {
    let c = ch.codePointAt(0);
    if (c >= 0xd800 && c < 0xe000) c = 0xfffd;
    if (c < 0x80) bytes.push(c);
    else if (c < 0x800) bytes.push(0xc0 | (c >> 6), 0x80 | (c & 63));
    else if (c < 0x10000) bytes.push(0xe0 | (c >> 12), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
    else bytes.push(0xf0 | (c >> 18), 0x80 | ((c >> 12) & 63), 0x80 | ((c >> 6) & 63), 0x80 | (c & 63));
  }
  return Uint8Array.from(bytes);
}

// Decodes bytes[start, end) as TextDecoder does (the Encoding standard's
// UTF-8 decoder): each maximal ill-formed part becomes one U+FFFD.
export function decodeUtf8(bytes, start = 0, end = bytes.length) {
  let out = '';
  let needed = 0;
  let seen = 0;
  let code = 0;
  let lower = 0x80;
  let upper = 0xbf;
  for (let i = start; i < end; i++) {
    const b = bytes[i];
    if (needed === 0) {
      if (b <= 0x7f) {
        out += String.fromCharCode(b);
      } else if (b >= 0xc2 && b <= 0xdf) {
        needed = 1;
        code = b & 0x1f;
      } else if (b >= 0xe0 && b <= 0xef) {
        if (b === 0xe0) lower = 0xa0;
        if (b === 0xed) upper = 0x9f;
        needed = 2;
        code = b & 0xf;
      } else if (b >= 0xf0 && b <= 0xf4) {
        if (b === 0xf0) lower = 0x90;
        if (b === 0xf4) upper = 0x8f;
        needed = 3;
        code = b & 0x7;
      } else {
        out += '\ufffd';
      }
      continue;
    }
    if (b < lower || b > upper) {
      // The part so far is ill-formed; this byte starts afresh.
      needed = seen = code = 0;
      lower = 0x80;
      upper = 0xbf;
      out += '\ufffd';
      i--;
      continue;
    }
    lower = 0x80;
    upper = 0xbf;
    code = (code << 6) | (b & 0x3f);
    if (++seen === needed) {
      out += String.fromCodePoint(code);
      needed = seen = code = 0;
    }
  }
  if (needed !== 0) out += '\ufffd';
  return out;
}

const B64 = 'ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/';

export function toBase64(bytes) {
  let out = '';
  let i = 0;
  for (; i + 2 < bytes.length; i += 3) {
    const v = (bytes[i] << 16) | (bytes[i + 1] << 8) | bytes[i + 2];
    out += B64[v >> 18] + B64[(v >> 12) & 63] + B64[(v >> 6) & 63] + B64[v & 63];
  }
  if (i < bytes.length) {
    const v = (bytes[i] << 16) | ((i + 1 < bytes.length ? bytes[i + 1] : 0) << 8);
    out += B64[v >> 18] + B64[(v >> 12) & 63];
    out += i + 1 < bytes.length ? B64[(v >> 6) & 63] + '=' : '==';
  }
  return out;
}

export function fromBase64(text) {
  const clean = String(text).replace(/[^A-Za-z0-9+/]/g, '');
  const bytes = new Uint8Array(Math.floor((clean.length * 3) / 4));
  let bits = 0;
  let count = 0;
  let o = 0;
  for (let i = 0; i < clean.length; i++) {
    bits = (bits << 6) | B64.indexOf(clean[i]);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes[o++] = (bits >> count) & 0xff;
    }
  }
  return bytes.subarray(0, o);
}

// ---- The wasm instance ----------------------------------------------------

export class SeWasm {
  // `module`: a compiled WebAssembly.Module of se_web.h. Instantiated
  // synchronously (an AudioWorklet has no time to wait).
  constructor(module, onfatal = null) {
    this.onfatal = onfatal;
    this.fatalText = null;
    this.instance = new WebAssembly.Instance(module, importsFor(module, this));
    this.exports = this.instance.exports;
    this.memory = this.exports.memory;
    this._buffer = null;
    this._viewUsers = [];
    if (typeof this.exports._initialize === 'function') this.exports._initialize();
    this.refresh();
  }

  fatal(text) {
    this.fatalText = text;
    if (this.onfatal) this.onfatal(text);
    throw new Error(`module fatal: ${text}`);
  }

  // Re-makes the views over memory when it has grown (memory.buffer is a
  // new ArrayBuffer then); otherwise does nothing and allocates nothing.
  refresh() {
    const buffer = this.memory.buffer;
    if (buffer === this._buffer) return;
    this._buffer = buffer;
    this.u8 = new Uint8Array(buffer);
    this.u32 = new Uint32Array(buffer);
    this.f32 = new Float32Array(buffer);
    for (let i = 0; i < this._viewUsers.length; i++) this._viewUsers[i].remakeViews();
  }

  // `user.remakeViews()` runs whenever the views change.
  addViewUser(user) {
    this._viewUsers.push(user);
    user.remakeViews();
  }

  removeViewUser(user) {
    const i = this._viewUsers.indexOf(user);
    if (i >= 0) this._viewUsers.splice(i, 1);
  }

  readText(pointer) {
    if (!pointer) return null;
    this.refresh();
    const u8 = this.u8;
    let end = pointer;
    while (u8[end] !== 0) end++;
    return decodeUtf8(u8, pointer, end);
  }

  // Copies `bytes` into memory from se_web_alloc (with a zero after them);
  // the caller frees the pointer.
  allocBytes(bytes) {
    const pointer = this.exports.se_web_alloc(bytes.length + 1);
    if (!pointer) throw new Error('the module is out of memory');
    this.refresh();
    this.u8.set(bytes, pointer);
    this.u8[pointer + bytes.length] = 0;
    return pointer;
  }

  // fn(pointer, byteCount) with `text` (a string or its UTF-8 bytes) in
  // memory, zero-terminated, for the length of the call.
  withText(text, fn) {
    const bytes = typeof text === 'string' ? encodeUtf8(text) : text;
    const pointer = this.allocBytes(bytes);
    try {
      return fn(pointer, bytes.length);
    } finally {
      this.exports.se_web_free(pointer);
    }
  }

  describe() {
    return JSON.parse(this.readText(this.exports.se_web_describe()));
  }

  // ---- The file store ----

  generation() {
    return this.exports.se_web_file_generation() >>> 0;
  }

  filePut(name, bytes) {
    const data = typeof bytes === 'string' ? encodeUtf8(bytes) : bytes;
    return this.withText(name, (namePointer) => {
      const dataPointer = this.allocBytes(data);
      try {
        return this.exports.se_web_file_put(namePointer, dataPointer, data.length) === 1;
      } finally {
        this.exports.se_web_free(dataPointer);
      }
    });
  }

  // A copy of the file's bytes, or null.
  fileGet(name) {
    return this.withText(name, (namePointer) => {
      const sizePointer = this.exports.se_web_alloc(4);
      try {
        const data = this.exports.se_web_file_get(namePointer, sizePointer);
        this.refresh();
        if (!data) return null;
        const size = this.u32[sizePointer >>> 2];
        return this.u8.slice(data, data + size);
      } finally {
        this.exports.se_web_free(sizePointer);
      }
    });
  }

  fileDelete(name) {
    return this.withText(name, (namePointer) => this.exports.se_web_file_delete(namePointer) === 1);
  }

  fileNames() {
    const names = [];
    for (let i = 0; ; i++) {
      const pointer = this.exports.se_web_file_name(i);
      if (!pointer) return names;
      names.push(this.readText(pointer));
    }
  }

  // Every file of the store: { name: Uint8Array }.
  files() {
    const files = {};
    for (const name of this.fileNames()) files[name] = this.fileGet(name);
    return files;
  }
}

// ---- Pins -----------------------------------------------------------------

const NUMERIC = new Set(['float', 'int', 'choice', 'bool']);
const TEXTUAL = new Set(['text', 'file']);

// A processor's news after a block or a request, posted only when there is
// some: the module's reports waiting, then the store's files when its
// generation moved since the processor's last post of them. `processor`
// has wasm, instance, generation and _post(message, transfer); `key` names
// the field of a message's kind. Allocates nothing when there is no news.
export function postNews(processor, key) {
  let report = processor.instance.takeReport();
  while (report !== null) {
    processor._post({ [key]: 'report', severity: report.severity, text: report.text });
    report = processor.instance.takeReport();
  }
  if (processor.wasm.generation() !== processor.generation) postFiles(processor, key);
}

// The store's files, posted with their buffers moved.
export function postFiles(processor, key) {
  processor.generation = processor.wasm.generation();
  const files = processor.wasm.files();
  processor._post({ [key]: 'files', files }, Object.values(files).map((b) => b.buffer));
}

export function isNumericPin(pin) {
  return NUMERIC.has(pin.kind);
}

export function isTextPin(pin) {
  return TEXTUAL.has(pin.kind);
}

// The number that se_web_set_value takes for `value` on `pin`: a choice by
// index or by name, a bool from true/false/"true"/numbers, others as
// numbers. Throws for a value that means nothing on the pin.
export function pinNumber(pin, value) {
  if (pin.kind === 'choice' && typeof value === 'string' && (pin.choices || []).includes(value)) {
    return pin.choices.indexOf(value);
  }
  if (pin.kind === 'bool' && (value === true || value === 'true')) return 1;
  if (pin.kind === 'bool' && (value === false || value === 'false')) return 0;
  if (typeof value === 'number') return value;
  if (typeof value === 'string' && value.trim() !== '' && !Number.isNaN(Number(value))) return Number(value);
  throw new Error(`pin ${pin.index} (${pin.name}) takes no value ${JSON.stringify(value)}`);
}

// The pins of frame 0 in the order a host gives them: parameters first,
// then the other pins, each group in index order.
export function orderedPins(description, pins) {
  const entries = Object.entries(pins).map(([pin, value]) => [Number(pin), value]);
  const isParameter = (index) => (description.pins[index] || {}).direction === 'parameter';
  return entries.sort((a, b) => (isParameter(b[0]) - isParameter(a[0])) || a[0] - b[0]);
}

// ---- One instance of the module ----------------------------------------------

export class SeInstance {
  constructor(wasm, description, sampleRate, blockCapacity = 128) {
    this.wasm = wasm;
    this.description = description;
    this.pins = description.pins;
    this.capacity = blockCapacity;
    this.handle = wasm.exports.se_web_create(sampleRate, blockCapacity);
    if (!this.handle) throw new Error('the module could not make an instance');
    this.audioIn = this.pins.filter((p) => p.kind === 'audio' && p.direction === 'in').map((p) => p.index);
    this.audioOut = this.pins.filter((p) => p.kind === 'audio' && p.direction === 'out').map((p) => p.index);
    this.connected = new Uint8Array(this.audioIn.length);
    this._inPointers = this.audioIn.map((pin) => wasm.exports.se_web_samples(this.handle, pin));
    this._outPointers = this.audioOut.map((pin) => wasm.exports.se_web_samples(this.handle, pin));
    this._reportPointer = wasm.exports.se_web_alloc(4);
    this.inViews = new Array(this.audioIn.length);
    this.outViews = new Array(this.audioOut.length);
    this.closed = false;
    wasm.addViewUser(this);
  }

  remakeViews() {
    const buffer = this.wasm.memory.buffer;
    for (let i = 0; i < this._inPointers.length; i++) {
      this.inViews[i] = new Float32Array(buffer, this._inPointers[i], this.capacity);
    }
    for (let i = 0; i < this._outPointers.length; i++) {
      this.outViews[i] = new Float32Array(buffer, this._outPointers[i], this.capacity);
    }
  }

  pin(index) {
    const pin = this.pins[index];
    if (!pin || pin.index !== index) throw new Error(`the module has no pin ${index}`);
    return pin;
  }

  // A pin's new value at frame `offset` of the next process(). Text and
  // file pins take strings; the others numbers (choices also by name).
  setPin(index, value, offset = 0) {
    const pin = this.pin(index);
    const e = this.wasm.exports;
    if (isNumericPin(pin)) {
      if (!e.se_web_set_value(this.handle, index, pinNumber(pin, value), offset)) {
        throw new Error(`pin ${index} (${pin.name}) refused the value ${value}`);
      }
    } else if (isTextPin(pin)) {
      const done = this.wasm.withText(value == null ? '' : value, (pointer) =>
        e.se_web_set_text(this.handle, index, pointer, offset));
      if (!done) throw new Error(`pin ${index} (${pin.name}) refused its text`);
    } else {
      throw new Error(`pin ${index} (${pin.name}) takes no value`);
    }
  }

  // One block: audio inputs connected or not as `inputs` shows them
  // (inputs[i].length), connected ones copied in, the module run, the
  // outputs copied out to outputs[o][0]. Allocates nothing.
  process(inputs, outputs, frames) {
    const e = this.wasm.exports;
    const handle = this.handle;
    this.wasm.refresh();
    for (let i = 0; i < this.audioIn.length; i++) {
      const input = inputs[i];
      const streams = input !== undefined && input.length > 0 ? 1 : 0;
      if (streams !== this.connected[i]) {
        this.connected[i] = streams;
        e.se_web_connect(handle, this.audioIn[i], streams, 0);
        if (!streams) this.inViews[i].fill(0);
      }
      if (streams) this.inViews[i].set(input[0]);
    }
    e.se_web_process(handle, frames);
    this.wasm.refresh();
    for (let o = 0; o < this.audioOut.length; o++) {
      const output = outputs[o];
      if (output !== undefined && output.length > 0) {
        const view = this.outViews[o];
        for (let c = 0; c < output.length; c++) output[c].set(view);
      }
    }
  }

  // The next report, { severity, text }, or null when none waits.
  takeReport() {
    const severity = this.wasm.exports.se_web_take_report(this.handle, this._reportPointer);
    if (severity < 0) return null;
    this.wasm.refresh();
    return { severity, text: this.wasm.readText(this.wasm.u32[this._reportPointer >>> 2]) || '' };
  }

  // RequestSaveData, between two blocks; true when the data is kept.
  save() {
    return this.wasm.exports.se_web_save(this.handle) === 1;
  }

  // Closes the module; answers its reports not yet taken and those of the
  // close (a save that failed), [{ severity, text }].
  close() {
    if (this.closed) return [];
    this.closed = true;
    this.wasm.exports.se_web_close(this.handle);
    const reports = [];
    for (;;) {
      const severity = this.wasm.exports.se_web_take_report(0, this._reportPointer);
      if (severity < 0) break;
      this.wasm.refresh();
      reports.push({ severity, text: this.wasm.readText(this.wasm.u32[this._reportPointer >>> 2]) || '' });
    }
    this.wasm.exports.se_web_free(this._reportPointer);
    this.wasm.removeViewUser(this);
    return reports;
  }
}
