// Writes a module's descriptions for the web site from its built wasm:
//   node describe.mjs <module.wasm> <folder> [--version V] [--description TEXT] [--maintainer NAME]
// into <folder>: description.json (se_web_describe's JSON, as the module
// gives it) and descriptor.json (its Web Audio Module descriptor). The
// module's index.js, its Web Audio Module's entry, is the wrapper's
// entry.js copied by the build.
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const [wasmPath, folder, ...rest] = process.argv.slice(2);
if (!wasmPath || !folder) {
  console.error('usage: describe.mjs <module.wasm> <folder> [--version V] [--description TEXT] [--maintainer NAME]');
  process.exit(2);
}
const options = {};
for (let i = 0; i < rest.length; i += 2) {
  if (!rest[i].startsWith('--') || i + 1 >= rest.length) {
    console.error(`describe.mjs: ${rest[i]}: an option and its value expected`);
    process.exit(2);
  }
  options[rest[i].slice(2)] = rest[i + 1];
}

// The module's imports answered as the page answers them: every WASI
// function fails with ENOSYS (52), proc_exit ends, the fatal report throws.
const module = new WebAssembly.Module(readFileSync(wasmPath));
let memory = null;
const text = (pointer) => {
  const bytes = new Uint8Array(memory.buffer, pointer);
  return new TextDecoder().decode(bytes.subarray(0, bytes.indexOf(0)));
};
const imports = {};
for (const { module: name, name: field } of WebAssembly.Module.imports(module)) {
  imports[name] ??= {};
  if (name === 'env' && field === 'se_web_fatal') {
    imports[name][field] = (pointer) => { throw new Error(`the module's fatal report: ${text(pointer)}`); };
  } else if (field === 'proc_exit') {
    imports[name][field] = (code) => { throw new Error(`the module ended with exit code ${code}`); };
  } else {
    imports[name][field] = () => 52;
  }
}
const instance = new WebAssembly.Instance(module, imports);
memory = instance.exports.memory;
const json = text(instance.exports.se_web_describe());
const description = JSON.parse(json);

// The plug-in's identifier from the module's unique id, which never
// changes, as the LV2 bundle makes its URI.
const identifier = 'urn:se-kit:' + [...new TextEncoder().encode(description.id)]
  .map((byte) => /[A-Za-z0-9._-]/.test(String.fromCharCode(byte)) ? String.fromCharCode(byte)
    : '%' + byte.toString(16).toUpperCase().padStart(2, '0'))
  .join('');
// The about text without its layout: lines trimmed, tabs and runs of spaces
// as one space, empty lines dropped.
const plainAbout = description.about.split(/\r?\n/)
  .map((line) => line.replace(/[\t ]+/g, ' ').trim())
  .filter((line) => line !== '')
  .join('\n');
const holder = /^Copyright (?:\(c\) |\(C\) )?[0-9, -]*(.+)$/m.exec(plainAbout);
const maintainer = options.maintainer
  ?? (holder ? holder[1][0].toUpperCase() + holder[1].slice(1) : 'The ZR Rukel authors');
const audio = (direction) => description.pins.some((pin) => pin.kind === 'audio' && pin.direction === direction);
const descriptor = {
  identifier,
  name: description.name,
  vendor: maintainer,
  version: options.version ?? description.version,
  apiVersion: '2.0.0',
  thumbnail: '',
  keywords: [],
  isInstrument: false,
  website: '',
  description: options.description ?? plainAbout,
  hasAudioInput: audio('in'),
  hasAudioOutput: audio('out'),
  hasAutomationInput: false,
  hasAutomationOutput: false,
  hasMidiInput: false,
  hasMidiOutput: false,
  hasMpeInput: false,
  hasMpeOutput: false,
  hasOscInput: false,
  hasOscOutput: false,
  hasSysexInput: false,
  hasSysexOutput: false,
};

writeFileSync(join(folder, 'description.json'), json + '\n');
writeFileSync(join(folder, 'descriptor.json'), JSON.stringify(descriptor, null, 2) + '\n');
