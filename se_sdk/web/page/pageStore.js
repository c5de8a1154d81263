// The page's data files in the browser's storage (engine/storage.js keeps
// them in IndexedDB with their exact bytes): read all at start, written on
// every change the module reports.
import { openStorage } from './engine/storage.js';

let opened = null;
function storage() {
  opened ??= openStorage();
  return opened;
}

export async function readAll() {
  return (await storage()).all();
}

// Makes the stored set equal `files` ({ name: Uint8Array }), unless it is
// already the same.
export async function writeAll(files, previous = {}) {
  const names = Object.keys(files);
  const same = names.length === Object.keys(previous).length &&
    names.every((n) => sameBytes(previous[n], files[n]));
  if (!same) await (await storage()).replaceAll(files);
}

export function sameBytes(a, b) {
  if (!a || !b || a.length !== b.length) return false;
  for (let i = 0; i < a.length; ++i) if (a[i] !== b[i]) return false;
  return true;
}
