// The page's reading of the queue's data file (page/queueText.js), against
// texts whose reading the module's own loader fixes.
import { test } from 'node:test';
import assert from 'node:assert/strict';
import { parseQueueText, parseWriteIndex, parseSlot, visibleWindow } from '../../se_sdk/web/page/queueText.js';

test('the queue text gives write index, read position and slots', () => {
  const cases = [
    // text, length (null: as many slots as the file holds), write, slots
    ['2, 10.000000, 20.000000, 30.000000, 40.000000\r\n', null, 2, [1, 2, 3, 4]],
    ['-1, 10, 20, 30', null, 2, [1, 2, 3]],                // counted up from the end
    ['7, 10, 20, 30', null, 1, [1, 2, 3]],                  // reduced modulo the length
    // Runs of delimiters; 10.5 times the float nearest 0.1 rounds to the
    // float above 1.05, not the one nearest it, as in the module.
    ['1,,\t 10.5\r\n\r\n  -20', null, 1, [1.0500000715255737, -2]],
    ['0, 10', 3, 0, [1, 0, 0]],                             // slots the file leaves are 0
    ['0, 10, 20, 30', 2, 0, [1, 2]],                        // values beyond the length ignored
    ['1, 10\0, 20', 2, 1, [1, 0]],                          // a zero byte ends the text
    ['x, abc, +INF, -INF, 5e1', null, 0, [0, Infinity, -Infinity, 5]],
    ['99999999999, 10, 20', null, 2147483647 % 2, [1, 2]],   // clamped to 32 bits first
  ];
  for (const [text, length, write, slots] of cases) {
    const q = parseQueueText(text, length);
    assert.equal(q.write, write, text);
    assert.equal(q.read, (write + 1) % slots.length, text);
    assert.deepEqual(q.slots, slots.map((v) => Math.fround(v)), text);
  }
  assert.equal(parseQueueText(' ,\r\n', null), null);
});

test('slot tokens read as the module reads them', () => {
  assert.ok(Number.isNaN(parseSlot('-NAN')));
  assert.equal(parseSlot('inf'), 0);                        // capitals and a sign required
  assert.equal(parseSlot('3.000000'), Math.fround(3 * Math.fround(0.1)));
  assert.equal(parseWriteIndex('-2147483649'), -2147483648);
  assert.equal(parseWriteIndex('12abc'), 12);
});

test('a long queue shows a window around the markers', () => {
  assert.deepEqual(visibleWindow(10, 3, 64), { first: 0, count: 10 });
  assert.deepEqual(visibleWindow(1000, 500, 64), { first: 468, count: 64 });
  assert.deepEqual(visibleWindow(1000, 999, 64), { first: 936, count: 64 });
  assert.deepEqual(visibleWindow(1000, 0, 64), { first: 0, count: 64 });
});
