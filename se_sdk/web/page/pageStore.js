// The page's data files in the browser's storage (engine/storage.js keeps
// them in IndexedDB with their exact bytes): read all at start, written on
// every change the module reports.
import * as storage from './engine/storage.js';

export async function readAll() {
  return storage.readAll();
}

// Makes the stored set equal `files` ({ name: Uint8Array }): writes the
// files whose bytes differ, deletes the names no longer there.
export async function writeAll(files, previous = {}) {
  for (const [name, bytes] of Object.entries(files)) {
    if (!sameBytes(previous[name], bytes)) await storage.writeFile(name, bytes);
  }
  for (const name of Object.keys(previous)) {
    if (!(name in files)) await storage.deleteFile(name);
  }
}

export function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}
