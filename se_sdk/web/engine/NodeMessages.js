// The main thread's side of a module processor's messages, for the engine's
// node and the WAM's alike: requests answered by id, and the module's news
// (files, reports, a fatal stop) handed to the node's onfiles, onreport and
// onerror. `key` names the field that holds a message's kind: 'type' for
// the engine, 'se' beside the SDK's own messages for the WAM.
export class NodeMessages {
  // With `rejectOnError`, a processor that stops answers the requests still
  // waiting with its error.
  constructor(node, key, { rejectOnError = false } = {}) {
    this.node = node;
    this.key = key;
    this.rejectOnError = rejectOnError;
    this.nextId = 1;
    this.pending = new Map();
  }

  // Posts a request of `kind`; resolves with the processor's answer.
  request(kind) {
    const id = this.nextId++;
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject });
      this.node.port.postMessage({ [this.key]: kind, id });
    });
  }

  // One message of the processor's.
  take(m) {
    if (m.id !== undefined && this.pending.has(m.id)) {
      const { resolve, reject } = this.pending.get(m.id);
      this.pending.delete(m.id);
      if (m.error) reject(new Error(m.error));
      else resolve(m);
      return;
    }
    const node = this.node;
    const kind = m[this.key];
    if (kind === 'files') {
      if (node.onfiles) node.onfiles(m.files);
    } else if (kind === 'report') {
      if (node.onreport) node.onreport({ severity: m.severity, text: m.text });
    } else if (kind === 'fatal' || kind === 'error') {
      node.lastError = m.text;
      if (node.onerror) node.onerror({ fatal: kind === 'fatal', text: m.text });
      if (kind === 'error' && this.rejectOnError) {
        for (const { reject } of this.pending.values()) reject(new Error(m.text));
        this.pending.clear();
      }
    }
  }
}
