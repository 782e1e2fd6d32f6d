'use strict';
// The quick-add window: today's list for context, an add target chosen with Tab or a click, and an
// add input whose items go straight into the store, after which the main window is told to reload.

const { invoke, listen } = window.nesk;

let allNesks = [];
let addItemParentPath = [];
let currentDate = todayStr();
let basePath = '';
// Adds run one after another, so each reads the stored map after the previous one was written.
let pendingAdds = Promise.resolve();

const neskList = document.getElementById('nesk-list');
const addInput = document.getElementById('add-input');
const addDepth = document.getElementById('add-depth');
const addError = document.getElementById('add-error');
const pathAutocomplete = createPathAutocomplete(
  addInput,
  document.getElementById('path-dropdown'),
  () => basePath,
);

// ---- Small helpers ----

function todayStr() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

function generateId() {
  if (typeof crypto !== 'undefined' && typeof crypto.randomUUID === 'function') {
    return crypto.randomUUID();
  }
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

function escHtml(s) {
  return String(s).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function renderInlineCode(html) {
  return html.replace(/`([^`\r\n]+)`/g, '<code class="inline-code">$1</code>');
}

// A stored day may hold elements that are not items: they are not drawn and cannot be targets.
function isItem(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function childrenOf(item) {
  return isItem(item) && Array.isArray(item.children) ? item.children : [];
}

function getAllItemPaths(items, parentPath = []) {
  return items.flatMap((item, i) => {
    if (!isItem(item)) return [];
    const path = [...parentPath, i];
    return [path, ...getAllItemPaths(childrenOf(item), path)];
  });
}

// The path of the first item (in pre-order) with this id, or null.
function pathOfId(items, id, parentPath = []) {
  for (let i = 0; i < items.length; i += 1) {
    if (!isItem(items[i])) continue;
    const path = [...parentPath, i];
    if (items[i].id === id) return path;
    const inner = pathOfId(childrenOf(items[i]), id, path);
    if (inner) return inner;
  }
  return null;
}

// Follows an item path through a tree; null when a step finds no item.
function itemAtPathIn(items, path) {
  let list = items;
  let item = null;
  for (const i of path) {
    if (!Array.isArray(list) || !isItem(list[i])) return null;
    item = list[i];
    list = item.children;
  }
  return item;
}

function getItemAtPath(path) {
  return itemAtPathIn(allNesks, path);
}

const samePath = (a, b) => JSON.stringify(a) === JSON.stringify(b);

// ---- Settings ----

function applyHighlightColor(color) {
  const style = document.getElementById('highlight-style');
  if (!style) return;
  const selected = selectedRowColors(color);
  style.textContent =
    `.parent-highlight { border-left-color: ${color} !important; ` +
    `background-color: ${color}18 !important; }\n` +
    // The kit draws its own check boxes from its primary colour, which accent-color alone does
    // not reach.
    `input[type="checkbox"] { accent-color: ${color}; --color-primary: ${color}; ` +
    '--color-primary-foreground: #fff; }\n' +
    `.path-option.selected { background-color: ${selected.background}; color: ${selected.text}; }`;
}

async function applySettings() {
  let settings;
  try {
    settings = await invoke('read_settings', {});
  } catch (_) {
    return;
  }
  if (settings == null) return;
  document.documentElement.classList.toggle('dark', settings.theme === 'dark');
  if (settings.highlightColor) applyHighlightColor(settings.highlightColor);
  basePath = typeof settings.basePath === 'string' ? settings.basePath : '';
}

// ---- Today's list ----

async function loadNesks() {
  currentDate = todayStr();
  const day = currentDate;
  let list = [];
  try {
    const map = await invoke('read_nesks', { days: [day] });
    if (map && Array.isArray(map[day])) list = map[day];
  } catch (_) {
    // An empty list is shown.
  }
  allNesks = list;
  addItemParentPath = [];
  renderList();
  updateDepthIndicator();
}

// A long day's rows are drawn so many at a time (at least up to the add target), the next ones as
// the list is scrolled: drawing them all at once would hold up every window's page, which share
// one web process.
const ROWS_AT_ONCE = 200;
let rowPaths = [];
let rowsShown = 0;

function renderList() {
  neskList.replaceChildren();
  rowPaths = [];
  rowsShown = 0;
  if (allNesks.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'py-10 text-center text-sm text-muted-foreground select-none';
    empty.textContent = 'No tasks for today — add one below!';
    neskList.append(empty);
    return;
  }
  renderItems(allNesks, neskList, []);
}

// The rows of the tree in pre-order, each item's children right after it.
function renderItems(items, container, parentPath) {
  rowPaths = getAllItemPaths(items, parentPath);
  const target = rowPaths.findIndex((path) => samePath(path, addItemParentPath));
  showRows(container, Math.max(ROWS_AT_ONCE, target + 1));
}

function showRows(container, upTo) {
  const end = Math.min(rowPaths.length, upTo);
  for (; rowsShown < end; rowsShown += 1) {
    const path = rowPaths[rowsShown];
    container.append(renderRow(getItemAtPath(path), path));
  }
}

function showMoreWhenScrolledNearEnd() {
  if (neskList.scrollTop + 2 * neskList.clientHeight >= neskList.scrollHeight) {
    showRows(neskList, rowsShown + ROWS_AT_ONCE);
  }
}

function renderRow(item, path) {
  const depth = path.length - 1;
  const row = document.createElement('div');
  row.className =
    'flex items-center gap-2 py-1 pr-2 rounded-sm text-sm cursor-pointer select-none ' +
    'border-l-2 border-transparent';
  row.classList.add(item.checked ? 'opacity-50' : 'hover:bg-accent/40');
  if (samePath(path, addItemParentPath)) row.classList.add('parent-highlight');
  row.style.paddingLeft = `${8 + 14 * depth}px`;

  const box = document.createElement('input');
  box.type = 'checkbox';
  box.checked = Boolean(item.checked);
  box.tabIndex = -1;
  box.className = 'input pointer-events-none shrink-0';

  const label = document.createElement('span');
  label.className = 'flex-1 min-w-0 truncate';
  if (item.checked) label.classList.add('line-through', 'text-muted-foreground');
  label.innerHTML = (depth > 0 ? '↳ ' : '') + renderInlineCode(escHtml(item.text ?? ''));

  row.append(box, label);
  row.addEventListener('click', () => {
    addItemParentPath = path;
    renderList();
    updateDepthIndicator();
    addInput.focus();
  });
  return row;
}

function updateDepthIndicator() {
  if (addItemParentPath.length > 0) {
    const target = getItemAtPath(addItemParentPath);
    if (target) {
      addDepth.textContent = `↳ sub-task of "${target.text ?? ''}"`;
      addDepth.classList.remove('hidden');
      return;
    }
  }
  addItemParentPath = [];
  addDepth.classList.add('hidden');
}

function cycleTarget(step) {
  const candidates = [[], ...getAllItemPaths(allNesks)];
  const at = Math.max(
    0,
    candidates.findIndex((path) => samePath(path, addItemParentPath)),
  );
  addItemParentPath = candidates[(at + step + candidates.length) % candidates.length];
  renderList();
  updateDepthIndicator();
}

// ---- Adding ----

// The target as chosen: the item's id, found again in a fresh list wherever it moved meanwhile,
// and its path for items without a text id.
function targetOf(path) {
  const item = path.length > 0 ? getItemAtPath(path) : null;
  return item ? { id: item.id, path } : null;
}

function findTarget(list, target) {
  if (!target) return null;
  if (typeof target.id === 'string' && target.id !== '') {
    const path = pathOfId(list, target.id);
    return path ? itemAtPathIn(list, path) : null;
  }
  const item = itemAtPathIn(list, target.path);
  return item && item.id === target.id ? item : null;
}

// A day is stored as JSON text, which the store reads back to 127 levels of nesting; each item
// takes two (itself and its list of sub-tasks) below the day's own list, so sub-tasks go 63
// items deep at most. A deeper one would make the whole day unreadable.
const MAX_ITEM_DEPTH = 63;
const TOO_DEEP = `sub-tasks go ${MAX_ITEM_DEPTH} levels deep at most`;

// Puts the item under the target in a freshly read list; the top level when the target is gone.
function insertAtTarget(list, target, item) {
  const parent = findTarget(list, target);
  if (parent) {
    if (pathOfItem(list, parent).length + 1 > MAX_ITEM_DEPTH) throw TOO_DEEP;
    if (!Array.isArray(parent.children)) parent.children = [];
    parent.children.push(item);
  } else {
    list.push(item);
  }
}

// The path of this very item in the list.
function pathOfItem(items, wanted, parentPath = []) {
  for (let i = 0; i < items.length; i += 1) {
    if (!isItem(items[i])) continue;
    const path = [...parentPath, i];
    if (items[i] === wanted) return path;
    const inner = pathOfItem(childrenOf(items[i]), wanted, path);
    if (inner) return inner;
  }
  return null;
}

// The store's text for a write based on a day that another writer stored meanwhile.
function isStaleDayError(error) {
  return String(error).startsWith('changed in the store meanwhile');
}

// Only today's list goes back, named with the stored value it was made on: when another window
// stored the day between the read and the write, the write is refused and made again on a fresh
// read.
async function storeItem(item, day, target) {
  for (let attempt = 1; ; attempt += 1) {
    // Only the day the item goes to: ten years of days would cross for the one.
    const map = (await invoke('read_nesks', { days: [day] })) ?? {};
    const stored = map[day] === undefined ? null : map[day];
    // A copy: the stored value itself goes along unchanged, as what the change was made on.
    const list = Array.isArray(stored) ? JSON.parse(JSON.stringify(stored)) : [];
    insertAtTarget(list, target, item);
    try {
      await invoke('write_nesks', { data: { [day]: list }, base: { [day]: stored } });
    } catch (error) {
      if (isStaleDayError(error) && attempt < 5) continue;
      throw error;
    }
    await invoke('refresh_main', {});
    if (day === currentDate) {
      allNesks = list;
      renderList();
    }
    return;
  }
}

// A refused add is not lost: its text goes back into the empty input and the error is shown.
function showRefusedAdd(text, error) {
  console.error('Failed to add item:', error);
  if (addInput.value === '') addInput.value = text;
  addError.textContent = `Not added: "${text}" (${error})`;
  addError.classList.remove('hidden');
}

function hideAddError() {
  addError.classList.add('hidden');
  addError.textContent = '';
}

function addItem(text) {
  const trimmed = String(text).trim();
  if (!trimmed) return pendingAdds;
  if (addItemParentPath.length + 1 > MAX_ITEM_DEPTH) {
    showRefusedAdd(trimmed, TOO_DEEP);
    return pendingAdds;
  }
  const item = { id: generateId(), text: trimmed, checked: false, children: [] };
  const day = currentDate;
  const target = targetOf(addItemParentPath);
  hideAddError();
  pendingAdds = pendingAdds
    .then(() => storeItem(item, day, target))
    .catch((error) => showRefusedAdd(trimmed, error));
  return pendingAdds;
}

// The native side asks this before the program ends: an add on its way is waited for.
async function savePendingEdits() {
  await pendingAdds;
}

// ---- Keys, showing and start ----

function onAddKeydown(e) {
  if (pathAutocomplete.handleKeydown(e)) return;
  if (e.key === 'Enter') {
    e.preventDefault();
    // Emptied first: a refused add puts its text back.
    const text = addInput.value;
    addInput.value = '';
    addItem(text);
  } else if (e.key === 'Escape') {
    e.preventDefault();
    addInput.value = '';
    addItemParentPath = [];
    updateDepthIndicator();
    invoke('hide_adder', {}).catch(() => {});
  } else if (e.key === 'Tab' || e.code === 'Tab') {
    // WebKitGTK names Shift+Tab (the ISO_Left_Tab key) "Unidentified"; its physical key is Tab.
    e.preventDefault();
    cycleTarget(e.shiftKey ? -1 : 1);
  }
}

function onAdderShown() {
  applySettings();
  addInput.value = '';
  hideAddError();
  pathAutocomplete.hide();
  loadNesks();
  addInput.focus();
}

addInput.addEventListener('input', () => pathAutocomplete.update());
neskList.addEventListener('scroll', showMoreWhenScrolledNearEnd, { passive: true });
addInput.addEventListener('keydown', onAddKeydown);
document.getElementById('close-btn').addEventListener('click', () => {
  invoke('hide_adder', {}).catch(() => {});
});

document.addEventListener('DOMContentLoaded', () => {
  applySettings();
  loadNesks();
  addInput.focus();
  listen('adder-shown', onAdderShown);
});
