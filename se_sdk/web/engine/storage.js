// The page's persistent file store: IndexedDB, one record per file name,
// the bytes exactly as given (a Uint8Array in, a Uint8Array out). It
// outlives the page: a reload finds the same files.

const STORE = 'files';

function promised(request) {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result);
    request.onerror = () => reject(request.error);
  });
}

function finished(transaction) {
  return new Promise((resolve, reject) => {
    transaction.oncomplete = () => resolve();
    transaction.onerror = () => reject(transaction.error);
    transaction.onabort = () => reject(transaction.error || new Error('storage: transaction aborted'));
  });
}

function asBytes(bytes) {
  if (typeof bytes === 'string') return new TextEncoder().encode(bytes);
  if (bytes instanceof ArrayBuffer) return new Uint8Array(bytes.slice(0));
  return new Uint8Array(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + bytes.byteLength));
}

export class FileStorage {
  constructor(db) {
    this.db = db;
  }

  async _run(mode, work) {
    const transaction = this.db.transaction(STORE, mode);
    const done = finished(transaction);
    const result = await work(transaction.objectStore(STORE));
    await done;
    return result;
  }

  // The file's bytes, or null.
  async get(name) {
    const value = await this._run('readonly', (store) => promised(store.get(name)));
    return value === undefined ? null : new Uint8Array(value);
  }

  async put(name, bytes) {
    const data = asBytes(bytes);
    await this._run('readwrite', (store) => promised(store.put(data.buffer, name)));
  }

  async delete(name) {
    await this._run('readwrite', (store) => promised(store.delete(name)));
  }

  async names() {
    const keys = await this._run('readonly', (store) => promised(store.getAllKeys()));
    return keys.map(String).sort();
  }

  // Every file: { name: Uint8Array }.
  async all() {
    return this._run('readonly', async (store) => {
      const [keys, values] = await Promise.all([promised(store.getAllKeys()), promised(store.getAll())]);
      const files = {};
      keys.forEach((key, i) => { files[String(key)] = new Uint8Array(values[i]); });
      return files;
    });
  }

  // Makes the storage hold exactly `files` ({ name: bytes }): others are
  // deleted. For a module's store copied out after a change.
  async replaceAll(files) {
    await this._run('readwrite', async (store) => {
      const keys = await promised(store.getAllKeys());
      const work = [];
      for (const key of keys) if (!(key in files)) work.push(promised(store.delete(key)));
      for (const [name, bytes] of Object.entries(files)) work.push(promised(store.put(asBytes(bytes).buffer, name)));
      await Promise.all(work);
    });
  }

  close() {
    this.db.close();
  }
}

// Opens (making on first use) the storage named `name`.
export async function openStorage(name = 'se-web-files') {
  const request = indexedDB.open(name, 1);
  request.onupgradeneeded = () => {
    if (!request.result.objectStoreNames.contains(STORE)) request.result.createObjectStore(STORE);
  };
  return new FileStorage(await promised(request));
}
