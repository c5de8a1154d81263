// The WAM parameters of a module: one per float, int, choice or bool input
// pin, with the pin's name as its id, configured as WamParameterInfo takes
// it. Values go to the module as given (no normalising, no smoothing).

const FLOAT_MAX = 3.4028234663852886e38;
const INT_LIMIT = 2147483647;

function defaultNumber(pin) {
  if (pin.kind === 'choice') {
    const byName = (pin.choices || []).indexOf(pin.default);
    if (byName >= 0) return byName;
  }
  if (pin.kind === 'bool' && (pin.default === 'true' || pin.default === 'false')) return pin.default === 'true' ? 1 : 0;
  const number = Number(pin.default);
  return Number.isFinite(number) ? number : 0;
}

export function isParameterPin(pin) {
  return pin.direction !== 'out' && ['float', 'int', 'choice', 'bool'].includes(pin.kind);
}

// [{ id, pin, config }] in pin order.
export function parameterConfigs(description) {
  const out = [];
  for (const pin of description.pins) {
    if (!isParameterPin(pin)) continue;
    const defaultValue = defaultNumber(pin);
    let config;
    if (pin.kind === 'choice') {
      config = { type: 'choice', label: pin.name, defaultValue, choices: pin.choices.slice() };
    } else if (pin.kind === 'bool') {
      config = { type: 'boolean', label: pin.name, defaultValue };
    } else {
      const integer = pin.kind === 'int' || (pin.range && pin.range.integer);
      const limit = integer ? INT_LIMIT : FLOAT_MAX;
      let minValue = pin.range && Number.isFinite(pin.range.min) ? pin.range.min : -limit;
      let maxValue = pin.range && Number.isFinite(pin.range.max) ? pin.range.max : limit;
      if (integer) {
        minValue = Math.ceil(minValue);
        maxValue = Math.floor(maxValue);
      }
      // WamParameterInfo refuses a default outside the range.
      minValue = Math.min(minValue, defaultValue);
      maxValue = Math.max(maxValue, defaultValue);
      if (minValue >= maxValue) maxValue = minValue + 1;
      config = integer
        ? { type: 'int', label: pin.name, defaultValue: Math.round(defaultValue), minValue, maxValue, discreteStep: 1 }
        : { type: 'float', label: pin.name, defaultValue, minValue, maxValue, discreteStep: 0 };
    }
    out.push({ id: pin.name, pin: pin.index, config });
  }
  return out;
}
