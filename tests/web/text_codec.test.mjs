// The engine's own UTF-8 and base64 (engine/SeWasm.js: an AudioWorklet
// scope has no TextEncoder, TextDecoder, btoa or atob) against node's:
// tables of the edge cases, then seeded random texts and bytes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { encodeUtf8, decodeUtf8, toBase64, fromBase64 } from '../../se_sdk/web/engine/SeWasm.js';

let seed = 12345;
function random(n) {
  seed = (seed * 1103515245 + 12345) >>> 0;
  return seed % n;
}

test('UTF-8 encoding is TextEncoder\'s', () => {
  const cases = ['', 'RukelData.txt', 'é', '\u07ff', '\u0800', '\uffff', '\u{10000}', '\u{10ffff}',
    '\ud800', 'a\udc00b', '\udbff\udfff', 'Donn\u00e9es \u2013 \u{1f3b5}.txt'];
  for (let i = 0; i < 2000; i++) {
    let s = '';
    for (let k = random(12); k > 0; k--) {
      const kind = random(4);
      s += String.fromCharCode(kind === 0 ? random(0x80) : kind === 1 ? random(0x800) : kind === 2 ? 0xd800 + random(0x800) : random(0x10000));
    }
    cases.push(s);
  }
  const encoder = new TextEncoder();
  for (const text of cases) assert.deepEqual(encodeUtf8(text), encoder.encode(text), JSON.stringify(text));
});

test('UTF-8 decoding is TextDecoder\'s, ill-formed parts included', () => {
  const cases = [[], [0x41], [0xc3, 0xa9], [0xc3], [0xc0, 0x80], [0xe0, 0x80, 0x80], [0xe0, 0xa0],
    [0xed, 0xa0, 0x80], [0xf0, 0x8f, 0xbf, 0xbf], [0xf4, 0x90, 0x80, 0x80], [0xf4, 0x8f, 0xbf, 0xbf],
    [0xe2, 0x82, 0x41], [0xf0, 0x9f, 0x8e], [0xff, 0xfe], [0x80, 0xbf], [0xf5, 0x80]];
  for (let i = 0; i < 5000; i++) {
    const bytes = [];
    for (let k = random(10); k > 0; k--) bytes.push(random(3) === 0 ? random(0x80) : 0x80 + random(0x80));
    cases.push(bytes);
  }
  const decoder = new TextDecoder();
  for (const list of cases) {
    const bytes = Uint8Array.from(list);
    assert.equal(decodeUtf8(bytes), decoder.decode(bytes), list.map((b) => b.toString(16)).join(' '));
  }
  // A range of a larger buffer, as the engine reads a text out of memory.
  const memory = Uint8Array.from([0xff, 0x52, 0xc3, 0xa9, 0x00, 0xff]);
  assert.equal(decodeUtf8(memory, 1, 4), 'R\u00e9');
});

test('base64 is node\'s, both ways', () => {
  for (let n = 0; n < 300; n++) {
    const bytes = Uint8Array.from({ length: n }, () => random(256));
    const text = Buffer.from(bytes).toString('base64');
    assert.equal(toBase64(bytes), text, `${n} bytes`);
    assert.deepEqual(fromBase64(text), bytes, `${n} bytes back`);
  }
});
