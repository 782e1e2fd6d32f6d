'use strict';
// "@" file references under an add input: lists the base folder's entries above the input, narrows
// them as the user types, and writes the picked entry into the text. Folders are written with a
// trailing "/" and listed at once, so the user walks down the tree.

// The page scripts that load this one declare `invoke` themselves; keep ours under its own name.
const pathCompletionApi = window.nesk;

// ---- Colours that stay legible ----
// The highlight colour is the user's pick, any colour at all; where it colours text, or lies under
// text, the pages that load this script derive colours from it that keep WCAG AA contrast
// (4.5:1 for text) in either theme.

// A little above AA's 4.5, for what the computed colours do not know of: a row's hover tint.
const TEXT_CONTRAST_AIM = 4.6;
const WHITE = [255, 255, 255];
const NEAR_BLACK = [17, 17, 17];

let colourCanvas = null;

// Any CSS colour text as [r, g, b, alpha] in sRGB (0 to 255, alpha 0 to 1), or null when it is
// no colour. The engine draws it over black and over white, which gives both colour and alpha.
function cssColorRgba(text) {
  if (typeof text !== 'string' || !CSS.supports('color', text)) return null;
  colourCanvas ??= Object.assign(document.createElement('canvas'), { width: 2, height: 1 });
  const context = colourCanvas.getContext('2d', { willReadFrequently: true });
  context.fillStyle = '#000';
  context.fillRect(0, 0, 1, 1);
  context.fillStyle = '#fff';
  context.fillRect(1, 0, 1, 1);
  context.fillStyle = text;
  context.fillRect(0, 0, 2, 1);
  const [r, g, b, , wr, wg, wb] = context.getImageData(0, 0, 2, 1).data;
  const alpha = 1 - (wr - r + wg - g + wb - b) / (3 * 255);
  if (alpha <= 0) return [0, 0, 0, 0];
  const channel = (value) => Math.min(255, value / alpha);
  return [channel(r), channel(g), channel(b), Math.min(1, alpha)];
}

// `top` at this opacity over `under`, as the engine blends: in sRGB.
function blendColours(top, under, opacity) {
  return top.slice(0, 3).map((value, i) => value * opacity + under[i] * (1 - opacity));
}

function relativeLuminance(rgb) {
  const linear = rgb.slice(0, 3).map((value) => {
    const c = value / 255;
    return c <= 0.04045 ? c / 12.92 : ((c + 0.055) / 1.055) ** 2.4;
  });
  return 0.2126 * linear[0] + 0.7152 * linear[1] + 0.0722 * linear[2];
}

function contrastRatio(a, b) {
  const [light, dark] = [relativeLuminance(a), relativeLuminance(b)].sort((x, y) => y - x);
  return (light + 0.05) / (dark + 0.05);
}

function rgbText(rgb) {
  return `rgb(${rgb.slice(0, 3).map((v) => Math.round(v)).join(', ')})`;
}

// The first of the colours from `base` to `toward`, in fifty steps, that `fits`; `toward` itself
// when none does.
function firstFitting(base, toward, fits) {
  for (let step = 0; step <= 50; step += 1) {
    const candidate = blendColours(toward, base, step / 50);
    if (fits(candidate)) return candidate;
  }
  return toward;
}

// The colour, moved toward black on a light ground or toward white on a dark one just as far as
// it takes for text in it to keep TEXT_CONTRAST_AIM on every ground. A ground is what lies under
// the text's element (`under`) and that element's own background over it (`inside`); `opacity` is
// that of a dimmed group the text is drawn in, which blends text and background with `under`.
// A text that is no colour comes back unchanged.
function readableColor(color, grounds, opacity = 1) {
  const base = cssColorRgba(color);
  if (!base || grounds.length === 0) return color;
  const opaque = blendColours(base, grounds[0].inside, base[3]);
  const toward = relativeLuminance(grounds[0].inside) > 0.18 ? [0, 0, 0] : WHITE;
  return rgbText(firstFitting(opaque, toward, (text) => grounds.every(({ under, inside }) =>
    contrastRatio(blendColours(text, under, opacity), blendColours(inside, under, opacity))
      >= TEXT_CONTRAST_AIM)));
}

// A selected row filled with the colour: white text where the colour is dark enough to take it,
// the colour darkened as far as that needs; otherwise near-black text on the colour as it is.
function selectedRowColors(color) {
  const base = cssColorRgba(color);
  if (!base) return { background: color, text: '#fff' };
  const opaque = blendColours(base, WHITE, base[3]);
  if (contrastRatio(WHITE, opaque) < 3) {
    return { background: rgbText(opaque), text: rgbText(NEAR_BLACK) };
  }
  const background = firstFitting(
    opaque, [0, 0, 0], (fill) => contrastRatio(WHITE, fill) >= TEXT_CONTRAST_AIM);
  return { background: rgbText(background), text: '#fff' };
}

function createPathAutocomplete(inputEl, dropdownEl, getBasePath) {
  // Rows drawn at a time: several times what the list shows, so that scrolling redraws seldom.
  const DRAWN_ROWS = 60;
  let items = [];
  let index = -1;
  let triggerPos = -1;
  let dirPrefix = '';
  let active = false;
  // Each listing call takes a ticket; an answer that arrives after a newer call, or after the list
  // was hidden, is dropped, so a slow answer never reopens a list the user has typed past.
  let ticket = 0;
  // The position in `items` of the first row drawn, and the height of one row once measured.
  let first = 0;
  let rowHeight = 0;

  // The "@" reference that the caret is in: its position and the text from after it to the caret.
  function getSegment() {
    const caret = inputEl.selectionStart ?? inputEl.value.length;
    const before = inputEl.value.slice(0, caret);
    const atPos = before.lastIndexOf('@');
    if (atPos < 0) return null;
    const segment = before.slice(atPos + 1);
    if (/\s/.test(segment)) return null;
    return { atPos, segment };
  }

  // Only "/" separates folders; a backslash belongs to a name.
  function parseSegment(segment) {
    const slash = segment.lastIndexOf('/');
    if (slash < 0) return { folder: '', filter: segment };
    return { folder: segment.slice(0, slash + 1), filter: segment.slice(slash + 1) };
  }

  function folderToList(basePath, folder) {
    const base = basePath.replace(/[/\\]+$/, '');
    return folder ? `${base}/${folder.slice(0, -1)}` : base;
  }

  async function update() {
    const basePath = getBasePath() || '';
    if (!basePath) return hide();
    const reference = getSegment();
    if (!reference) return hide();
    triggerPos = reference.atPos;
    const { folder, filter } = parseSegment(reference.segment);
    dirPrefix = folder;
    const mine = ++ticket;
    const path = folderToList(basePath, folder);
    let entries;
    try {
      entries = await pathCompletionApi.invoke('list_dir', { path });
    } catch (_) {
      if (mine === ticket) hide();
      return;
    }
    if (mine !== ticket) return;
    const wanted = filter.toLowerCase();
    const shown = (Array.isArray(entries) ? entries : []).filter(
      (entry) => !wanted || String(entry.name).toLowerCase().startsWith(wanted),
    );
    if (shown.length === 0) return hide();
    items = shown;
    index = 0;
    render();
  }

  function renderRow(entry, position) {
    const row = document.createElement('div');
    row.className = 'path-option flex items-center gap-1.5 px-2 py-1 cursor-pointer select-none rounded-sm';
    row.classList.add(...(position === index ? ['selected'] : ['hover:bg-accent/50']));
    const icon = document.createElement('span');
    icon.className = 'w-4 shrink-0 text-center text-xs text-muted-foreground';
    icon.textContent = entry.is_dir ? '▸' : '·';
    const label = document.createElement('span');
    // The page's own font is a monospace one: the kit's mono stack would fall back on a thinner
    // face, whose small strokes blur to grey.
    label.className = 'min-w-0 truncate text-xs';
    label.textContent = entry.is_dir ? `${entry.name}/` : String(entry.name);
    row.append(icon, label);
    row.addEventListener('mousedown', (e) => {
      e.preventDefault();
      select(position);
    });
    return row;
  }

  // A folder of many thousand entries is never drawn whole: the list holds a window of rows
  // around what shows, and margins on its first and last row stand in for the rest, so that it
  // scrolls as if every row were there. All rows are as high as the first one drawn.
  function drawRows(start) {
    first = Math.max(0, Math.min(start, items.length - DRAWN_ROWS));
    const end = Math.min(items.length, first + DRAWN_ROWS);
    const rows = items.slice(first, end).map((entry, i) => renderRow(entry, first + i));
    dropdownEl.replaceChildren(...rows);
    if (rows.length === 0) return;
    if (!rowHeight) rowHeight = rows[0].offsetHeight;
    rows[0].style.marginTop = `${first * rowHeight}px`;
    rows[rows.length - 1].style.marginBottom = `${(items.length - end) * rowHeight}px`;
  }

  // The rows that show at the list's scroll position are drawn, with some to spare either side.
  function drawAroundScroll() {
    if (!active || !rowHeight) return;
    const top = Math.floor(dropdownEl.scrollTop / rowHeight);
    const shown = Math.ceil(dropdownEl.clientHeight / rowHeight) + 1;
    if (top >= first && top + shown <= first + DRAWN_ROWS) return;
    drawRows(top - Math.floor((DRAWN_ROWS - shown) / 2));
  }

  // Scrolls the selected row into view by the least movement, from the offsets of the few rows
  // drawn, where scrollIntoView would lay out the whole list first.
  function revealSelected() {
    if (index < first || index >= first + DRAWN_ROWS) drawRows(index - Math.floor(DRAWN_ROWS / 2));
    else drawRows(first);
    const row = dropdownEl.children[index - first];
    if (!row) return;
    const top = row.offsetTop;
    const bottom = top + row.offsetHeight;
    if (top < dropdownEl.scrollTop) dropdownEl.scrollTop = top;
    else if (bottom > dropdownEl.scrollTop + dropdownEl.clientHeight) {
      dropdownEl.scrollTop = bottom - dropdownEl.clientHeight;
    }
  }

  function render() {
    dropdownEl.classList.remove('hidden');
    active = true;
    revealSelected();
  }

  function select(position) {
    const entry = items[position];
    if (!entry) return undefined;
    const inserted = dirPrefix + entry.name + (entry.is_dir ? '/' : '');
    const text = inputEl.value;
    const caret = inputEl.selectionStart ?? text.length;
    const head = `${text.slice(0, triggerPos)}@${inserted}`;
    inputEl.value = head + text.slice(caret);
    inputEl.setSelectionRange(head.length, head.length);
    inputEl.focus();
    if (entry.is_dir) return update();
    hide();
    return undefined;
  }

  function moveSelection(step) {
    index = (index + step + items.length) % items.length;
    render();
  }

  function handleKeydown(e) {
    if (!active) return false;
    // WebKitGTK names Shift+Tab (the ISO_Left_Tab key) "Unidentified"; its physical key is Tab.
    switch (e.code === 'Tab' ? 'Tab' : e.key) {
      case 'ArrowDown':
        moveSelection(1);
        break;
      case 'ArrowUp':
        moveSelection(-1);
        break;
      case 'Enter':
      case 'Tab':
        select(index);
        break;
      case 'Escape':
        hide();
        break;
      default:
        return false;
    }
    e.preventDefault();
    return true;
  }

  function hide() {
    ticket += 1;
    active = false;
    items = [];
    index = -1;
    first = 0;
    dropdownEl.classList.add('hidden');
    dropdownEl.replaceChildren();
  }

  // A mouse-down on a row comes before this and keeps the focus, so picking still works.
  inputEl.addEventListener('blur', () => setTimeout(hide, 150));
  dropdownEl.addEventListener('scroll', drawAroundScroll);

  return { update, handleKeydown, hide };
}
