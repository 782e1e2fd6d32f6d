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

// Page options whose store holds this list as today's, beside the other options given.
function withDay(list, extra = {}) {
  return { ...extra, store: { ...(extra.store || {}), nesks: { [dayKey(0)]: list } } };
}

// In a page: colours as the engine draws them. `rgba` gives any CSS colour as [r, g, b, a] (drawn
// over black and over white), `over` blends a colour at its alpha (or the one given) over
// another, `ratio` is the WCAG contrast of two colours.
const COLOUR_MATH = `
  const probe = document.createElement('canvas');
  probe.width = 2;
  probe.height = 1;
  const paint = probe.getContext('2d', { willReadFrequently: true });
  const rgba = (text) => {
    paint.fillStyle = '#000'; paint.fillRect(0, 0, 1, 1);
    paint.fillStyle = '#fff'; paint.fillRect(1, 0, 1, 1);
    paint.fillStyle = text; paint.fillRect(0, 0, 2, 1);
    const d = paint.getImageData(0, 0, 2, 1).data;
    const a = 1 - (d[4] - d[0] + d[5] - d[1] + d[6] - d[2]) / 765;
    return a <= 0 ? [0, 0, 0, 0] : [d[0] / a, d[1] / a, d[2] / a, a];
  };
  const over = (top, under, alpha = top[3]) => under.map((u, i) => top[i] * alpha + u * (1 - alpha));
  const linear = (v) => (v / 255 <= 0.04045 ? v / 255 / 12.92 : ((v / 255 + 0.055) / 1.055) ** 2.4);
  const luminance = (c) => 0.2126 * linear(c[0]) + 0.7152 * linear(c[1]) + 0.0722 * linear(c[2]);
  const ratio = (a, b) => {
    const [light, dark] = [luminance(a), luminance(b)].sort((x, y) => y - x);
    return (light + 0.05) / (dark + 0.05);
  };`;

// In a page: which item's row has the keyboard focus (its text), and the ring that row shows:
// its colour as drawn (blended at the row's opacity over what is under it) and how far that stands
// off the page around the row and off the row's own ground. A ring is an outline or a box shadow.
const FOCUSED_ROW_RING = `${COLOUR_MATH}
  const active = document.activeElement;
  const row = active && active.closest('.nesk-row');
  if (!row) return { focused: active ? active.tagName : null };
  const style = getComputedStyle(row);
  let ring = null;
  if (style.outlineStyle !== 'none' && parseFloat(style.outlineWidth) > 0) ring = style.outlineColor;
  else if (style.boxShadow !== 'none') {
    // The widest of the shadows that show, each "colour x y blur spread".
    let widest = 0;
    for (const shadow of style.boxShadow.split(/,(?![^(]*\\))/)) {
      const colour = shadow.trim().match(/^[a-z]+\\([^)]*\\)|^#\\w+/);
      const lengths = shadow.replace(colour ? colour[0] : '', '').trim().split(/\\s+/).map(parseFloat);
      if (colour && rgba(colour[0])[3] > 0 && lengths[3] > widest) [widest, ring] = [lengths[3], colour[0]];
    }
  }
  const page = over(rgba(getComputedStyle(document.body).backgroundColor), [255, 255, 255]);
  const opacity = parseFloat(style.opacity);
  const inside = over(over(rgba(style.backgroundColor), page), page, opacity);
  const focused = row.children[1].textContent;
  if (!ring) return { focused, ring: null };
  const shown = over(over(rgba(ring), page), page, opacity);
  return { focused, ring: { offPage: ratio(shown, page), offRow: ratio(shown, inside) } };`;

module.exports = { dayKey, item, sampleTree, withDay, OUTLINE, COLOUR_MATH, FOCUSED_ROW_RING };
