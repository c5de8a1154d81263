// The WAM's GUI, as a WAM host asks for it (wam.createGui() imports this
// file and calls createElement): a panel with one control per input pin
// that is not audio, labelled with the pin's name, made by the page's
// pins.js (at the site's top). A float, int, choice or bool control sets
// the pin's WAM parameter, a text or file field the pin's text (both
// through the node's setPin). The controls start at the pins' current
// values: the parameters' values and the texts last given. The look comes
// from gui.css beside this file, a stylesheet, which a style-src 'self'
// policy allows.
import { controlPins, defaultValue, makeControl } from '../pins.js';

const styleUrl = new URL('./gui.css', import.meta.url).href;
let panels = 0;

async function describe(plugin) {
  const node = plugin.audioNode;
  if (node && node.description) return node.description;
  const response = await fetch(new URL('description.json', plugin._baseUrl).href);
  if (!response.ok) throw new Error(`description.json: HTTP ${response.status}`);
  return response.json();
}

export async function createElement(plugin) {
  const description = await describe(plugin);
  const node = plugin.audioNode;
  const current = await node.getParameterValues(false);
  const prefix = `se-wam-${++panels}-`;

  const panel = document.createElement('div');
  panel.className = 'se-wam-gui';
  const style = document.createElement('link');
  style.rel = 'stylesheet';
  style.href = styleUrl;
  const title = document.createElement('h2');
  title.textContent = description.name;
  panel.append(style, title);

  for (const pin of controlPins(description)) {
    const id = node.parameterId(pin.index);
    const text = node.pinText(pin.index);
    const value = id !== undefined && current[id] ? current[id].value : text !== undefined ? text : defaultValue(pin);
    const row = makeControl(pin, value, (v) => {
      node.setPin(pin.index, v).catch((error) => console.error(`${pin.name}: ${error}`));
    });
    // The page's ids are per pin; a document may hold several panels.
    for (const e of row.querySelectorAll('[id]')) e.id = prefix + e.id;
    for (const e of row.querySelectorAll('label')) e.htmlFor = prefix + e.htmlFor;
    panel.append(row);
  }
  return panel;
}

export default createElement;
