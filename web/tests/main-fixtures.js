'use strict';
// Small builders shared by the main page's day-view test files.

function dayKey(offset = 0) {
  const date = new Date();
  date.setDate(date.getDate() + offset);
  const pad = (n) => String(n).padStart(2, '0');
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

function item(id, text, checked = false, children = []) {
  return { id, text, checked, children };
}

// A (open) with A1 (done) holding A1a (open), and A2 (open); B (open).
function sampleTree() {
  return [
    item('a', 'A', false, [item('a1', 'A1', true, [item('a1a', 'A1a')]), item('a2', 'A2')]),
    item('b', 'B'),
  ];
}

// The page's current day list, reduced to text and check marks, for comparisons.
const OUTLINE = `
  const outline = (list) => (list || []).map((i) =>
    (i.checked ? '+' : '-') + i.text +
    ((i.children || []).length ? '(' + outline(i.children).join(' ') + ')' : ''));
  return outline(arguments[0] === undefined ? getDayNesks() : state.nesks[arguments[0]]);`;

module.exports = { dayKey, item, sampleTree, OUTLINE };
