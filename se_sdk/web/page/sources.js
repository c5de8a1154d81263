// The sources of the patch panel: what each offers to set, and their nodes.

export const SOURCES = [
  { id: 'clock', label: 'Clock', params: [
    { name: 'rate', label: 'Rate (Hz)', min: 0.1, max: 50, value: 2, step: 0.1 },
    { name: 'width', label: 'Pulse width (part of a period)', min: 0.01, max: 0.99, value: 0.1, step: 0.01 },
  ] },
  { id: 'random', label: 'Slow random', params: [
    { name: 'rate', label: 'Rate (Hz)', min: 0.1, max: 50, value: 1, step: 0.1 },
    { name: 'amplitude', label: 'Amplitude', min: 0, max: 1, value: 1, step: 0.01 },
  ] },
  { id: 'ramp', label: 'Ramp', params: [
    { name: 'period', label: 'Period (s)', min: 0.1, max: 20, value: 4, step: 0.1 },
    { name: 'amplitude', label: 'Amplitude', min: 0, max: 1, value: 1, step: 0.01 },
  ] },
  { id: 'sine', label: 'Sine', params: [
    { name: 'frequency', label: 'Frequency (Hz)', min: 0.05, max: 2000, value: 0.5, step: 0.05 },
    { name: 'amplitude', label: 'Amplitude', min: 0, max: 1, value: 1, step: 0.01 },
  ] },
];

export const PATCH_CHOICES = [
  { id: 'none', label: 'none' },
  ...SOURCES.map((s) => ({ id: s.id, label: s.label })),
  { id: 'mic', label: 'Microphone' },
];

export function defaultParams() {
  const all = {};
  for (const s of SOURCES) {
    all[s.id] = {};
    for (const p of s.params) all[s.id][p.name] = p.value;
  }
  return all;
}

const added = new WeakSet();

export async function addSources(context) {
  if (added.has(context)) return;
  await context.audioWorklet.addModule(new URL('sources-processor.js', import.meta.url));
  added.add(context);
}

export function createSourceNode(context, type, params) {
  return new AudioWorkletNode(context, 'se-page-source', {
    numberOfInputs: 0, numberOfOutputs: 1, outputChannelCount: [1],
    processorOptions: { type, params: { ...params } },
  });
}
