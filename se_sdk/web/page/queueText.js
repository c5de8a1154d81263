// The queue's data file read for display: the first token is the write
// index, then one value per slot, each the slot's value times 10. Tokens are
// split at runs of ',', '\n', '\t', ' ' and '\r'; a zero byte ends the text,
// as the module reads it.

const TENTH = Math.fround(0.1);
const DELIMITERS = /[,\n\t \r]+/;

// The write index a token reads as: an optional sign, then digits up to the
// first other character; 0 without digits; clamped to 32 bits.
export function parseWriteIndex(token) {
  const m = /^[\t\n\v\f\r ]*([+-]?)(\d+)/.exec(token);
  if (!m) return 0;
  const n = Number(m[2]);
  const limit = m[1] === '-' ? 2 ** 31 : 2 ** 31 - 1;
  const v = Math.min(n, limit);
  return m[1] === '-' ? -v : v;
}

// A slot value from its token: "+INF", "-INF", "+NAN", "-NAN", else the
// leading decimal number times the float nearest 0.1, rounded to float, as
// the module reads it; 0 without a number.
export function parseSlot(token) {
  if (token.startsWith('+INF')) return Infinity;
  if (token.startsWith('-INF')) return -Infinity;
  if (token.startsWith('+NAN') || token.startsWith('-NAN')) return NaN;
  const m = /^[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?/.exec(token);
  if (!m) return 0;
  return Math.fround(Number(m[0]) * TENTH);
}

// { write, read, slots } of a file of a queue of `length` slots (the
// module's Queue Length); slots the file does not fill read 0, as the
// module keeps them. Null when the text has no token at all.
export function parseQueueText(text, length) {
  const cut = text.indexOf('\0');
  const tokens = (cut >= 0 ? text.slice(0, cut) : text).split(DELIMITERS).filter((t) => t !== '');
  if (tokens.length === 0) return null;
  const n = Math.max(1, Math.floor(length || (tokens.length - 1) || 1));
  const raw = parseWriteIndex(tokens[0]);
  const write = ((raw % n) + n) % n;
  const slots = new Array(n).fill(0);
  for (let i = 0; i < n && i + 1 < tokens.length; ++i) slots[i] = parseSlot(tokens[i + 1]);
  return { write, read: (write + 1) % n, slots };
}

// The slots worth drawing of a long queue: a window of at most `max`
// around the write and read markers (they are neighbours).
export function visibleWindow(length, write, max) {
  if (length <= max) return { first: 0, count: length };
  let first = write - Math.floor(max / 2);
  first = Math.max(0, Math.min(first, length - max));
  return { first, count: max };
}
