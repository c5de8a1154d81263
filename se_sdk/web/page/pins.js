// The module's pins as the page shows them: which ones get a control, their
// values at the start (from the description's default texts), and the
// control of each kind.

// Pins the page drives with a control: every input that is not audio.
export function controlPins(description) {
  return description.pins.filter((p) => p.direction === 'in' && p.kind !== 'audio');
}

export function audioInputs(description) {
  return description.pins.filter((p) => p.direction === 'in' && p.kind === 'audio');
}

export function audioOutputs(description) {
  return description.pins.filter((p) => p.direction === 'out' && p.kind === 'audio');
}

// A pin's default as the value node.setPin takes: a number for a float, int,
// choice (its index) or bool (0 or 1) pin, the text for a text or file pin.
export function defaultValue(pin) {
  const text = pin.default ?? '';
  switch (pin.kind) {
    case 'text':
    case 'file':
      return text;
    case 'choice': {
      const byName = (pin.choices ?? []).indexOf(text);
      if (byName >= 0) return byName;
      const n = parseInt(text, 10);
      return Number.isFinite(n) ? n : 0;
    }
    case 'bool':
      return text === '1' || /^(true|yes|on)$/i.test(text) ? 1 : 0;
    default: {
      const n = parseFloat(text);
      return Number.isFinite(n) ? n : 0;
    }
  }
}

// The slider's range of a float pin: the description's range, else one that
// holds the default with room either side.
export function sliderRange(pin) {
  if (pin.range && Number.isFinite(pin.range.min) && Number.isFinite(pin.range.max)) {
    return { min: pin.range.min, max: pin.range.max, integer: !!pin.range.integer };
  }
  const d = defaultValue(pin);
  return { min: Math.min(0, 2 * d, -1 * (d < 0)), max: Math.max(1, 2 * d), integer: false };
}

// A wide range of positive values (a queue of 1 to a million slots) is
// useless on a linear slider: such a slider moves over the logarithm.
export function isLogRange(r) {
  return r.min > 0 && r.max / r.min >= 1000;
}

const SLIDER_STEPS = 1000;

export function toSlider(r, value) {
  const v = Math.min(r.max, Math.max(r.min, value));
  const t = isLogRange(r) ? Math.log(v / r.min) / Math.log(r.max / r.min) : (v - r.min) / (r.max - r.min);
  return Math.round(t * SLIDER_STEPS);
}

export function fromSlider(r, position) {
  const t = position / SLIDER_STEPS;
  let v = isLogRange(r) ? r.min * Math.pow(r.max / r.min, t) : r.min + t * (r.max - r.min);
  if (r.integer) v = Math.round(v);
  else v = Number(v.toPrecision(4));
  return Math.min(r.max, Math.max(r.min, v));
}

function el(tag, props = {}, children = []) {
  const e = document.createElement(tag);
  for (const [k, v] of Object.entries(props)) {
    if (k === 'dataset') Object.assign(e.dataset, v);
    else e[k] = v;
  }
  for (const c of children) e.append(c);
  return e;
}

// One pin's control, `onChange(value)` called with the new value. The
// returned element holds data-pin (the index) and data-kind.
export function makeControl(pin, value, onChange) {
  const id = `pin-${pin.index}`;
  const row = el('div', { className: 'control', dataset: { pin: String(pin.index), kind: pin.kind } });
  const label = el('label', { htmlFor: id, textContent: pin.name });
  row.append(label);
  switch (pin.kind) {
    case 'float': {
      const r = sliderRange(pin);
      const slider = el('input', { type: 'range', min: '0', max: String(SLIDER_STEPS), step: '1', id: `${id}-slider`,
        value: String(toSlider(r, value)), className: 'slider' });
      slider.setAttribute('aria-label', `${pin.name} slider`);
      const number = el('input', { type: 'number', id, value: String(value), className: 'number',
        step: r.integer ? '1' : 'any' });
      if (pin.range) { number.min = String(r.min); number.max = String(r.max); }
      slider.addEventListener('input', () => {
        const v = fromSlider(r, Number(slider.value));
        number.value = String(v);
        onChange(v);
      });
      number.addEventListener('change', () => {
        const v = Number(number.value);
        if (number.value.trim() === '' || !Number.isFinite(v)) return;
        slider.value = String(toSlider(r, v));
        onChange(v);
      });
      row.append(slider, number);
      const span = el('span', { className: 'range', textContent: `${r.min} to ${r.max}` });
      row.append(span);
      break;
    }
    case 'int': {
      const number = el('input', { type: 'number', id, value: String(value), step: '1', className: 'number' });
      if (pin.range) { number.min = String(pin.range.min); number.max = String(pin.range.max); }
      number.addEventListener('change', () => {
        const v = Number(number.value);
        if (number.value.trim() === '' || !Number.isInteger(v)) return;
        onChange(v);
      });
      row.append(number);
      break;
    }
    case 'choice': {
      const select = el('select', { id });
      (pin.choices ?? []).forEach((name, i) => select.append(el('option', { value: String(i), textContent: name })));
      select.value = String(value);
      select.addEventListener('change', () => onChange(Number(select.value)));
      row.append(select);
      break;
    }
    case 'bool': {
      const box = el('input', { type: 'checkbox', id, checked: !!value });
      box.addEventListener('change', () => onChange(box.checked ? 1 : 0));
      row.append(box);
      break;
    }
    default: {  // text, file
      const text = el('input', { type: 'text', id, value: String(value), className: 'text' });
      text.addEventListener('change', () => onChange(text.value));
      row.append(text);
      break;
    }
  }
  return row;
}
