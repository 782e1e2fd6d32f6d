'use strict';
// The quick-pick window: today's open items, narrowed by typing, checked off with Enter or a click.
// The window stays open after a check, so several items can be checked in a row.

const { invoke, listen } = window.nesk;

let allItems = [];
let filteredItems = [];
let selectedIndex = 0;
let currentDate = todayStr();

const filterInput = document.getElementById('filter-input');
const itemList = document.getElementById('item-list');
const checkError = document.getElementById('check-error');
// The last check on its way; the end of the program waits for it.
let pendingCheck = Promise.resolve();

// A long day's rows are drawn so many at a time, the next ones as the list is scrolled or the
// selection reaches them: drawing them all at once would hold up every window's page, which
// share one web process.
const ROWS_AT_ONCE = 200;
let rowsShown = 0;

function todayStr() {
  const now = new Date();
  const pad = (n) => String(n).padStart(2, '0');
  return `${now.getFullYear()}-${pad(now.getMonth() + 1)}-${pad(now.getDate())}`;
}

// ---- Settings ----

function applyPickerHighlightColor(color) {
  let style = document.getElementById('highlight-style');
  if (!style) {
    style = document.createElement('style');
    style.id = 'highlight-style';
    document.head.append(style);
  }
  style.textContent = `.picker-item.selected { background-color: ${color}; color: #fff; }`;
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
  if (settings.highlightColor) applyPickerHighlightColor(settings.highlightColor);
}

// ---- The list ----

async function loadItems() {
  currentDate = todayStr();
  let entries = [];
  try {
    const answer = await invoke('get_nesks_for_picker', { dateStr: currentDate });
    if (Array.isArray(answer)) entries = answer;
  } catch (_) {
    // Shown as a day without open items.
  }
  allItems = entries;
  filterItems(filterInput.value);
}

function filterItems(query) {
  const wanted = String(query).trim().toLowerCase();
  filteredItems = wanted
    ? allItems.filter((entry) => String(entry.text ?? '').toLowerCase().includes(wanted))
    : [...allItems];
  selectedIndex = 0;
  renderList();
}

function renderRow(entry, position) {
  const row = document.createElement('div');
  row.className =
    'picker-item px-2.5 py-1.5 rounded-md text-sm truncate cursor-pointer select-none';
  row.classList.add(position === selectedIndex ? 'selected' : 'hover:bg-accent');
  const depth = Number(entry.depth) || 0;
  row.style.marginLeft = `${14 * depth}px`;
  row.textContent = (depth > 0 ? '↳ ' : '') + String(entry.text ?? '');
  row.addEventListener('click', () => selectItem(position));
  return row;
}

function renderList() {
  if (filteredItems.length === 0) {
    const empty = document.createElement('div');
    empty.className = 'py-10 text-center text-sm text-muted-foreground select-none';
    empty.textContent = allItems.length === 0 ? 'No unchecked tasks for today' : 'No matches';
    itemList.replaceChildren(empty);
    rowsShown = 0;
    return;
  }
  rowsShown = Math.min(filteredItems.length, Math.max(ROWS_AT_ONCE, selectedIndex + 1));
  itemList.replaceChildren(...filteredItems.slice(0, rowsShown).map(renderRow));
  scrollSelectedIntoView();
}

function scrollSelectedIntoView() {
  const selected = itemList.children[selectedIndex];
  if (selected) selected.scrollIntoView({ block: 'nearest' });
}

// Draws the rows up to this position, and a screenful more.
function showRowsUpTo(position) {
  if (position < rowsShown || rowsShown === 0) return;
  const more = Math.min(filteredItems.length, Math.max(position + 1, rowsShown + ROWS_AT_ONCE));
  itemList.append(...filteredItems.slice(rowsShown, more).map((entry, i) => renderRow(entry, rowsShown + i)));
  rowsShown = more;
}

function showMoreWhenScrolledNearEnd() {
  if (itemList.scrollTop + 2 * itemList.clientHeight >= itemList.scrollHeight) showRowsUpTo(rowsShown);
}

// A check the store refused is said in the window, as quick-add says a refused add.
function showRefusedCheck(text, error) {
  checkError.textContent = `Not checked: "${text}" (${error})`;
  checkError.classList.remove('hidden');
}

function hideCheckError() {
  checkError.classList.add('hidden');
  checkError.textContent = '';
}

async function selectItem(index) {
  const entry = filteredItems[index];
  if (!entry) return;
  const checking = invoke('check_item', { dateStr: currentDate, itemId: entry.id });
  pendingCheck = checking.catch(() => {});
  try {
    await checking;
    hideCheckError();
  } catch (error) {
    console.error('check-item failed:', error);
    showRefusedCheck(String(entry.text ?? ''), error);
  }
  const query = filterInput.value;
  await loadItems();
  filterItems(query);
}

// The native side asks this before the program ends.
async function savePendingEdits() {
  await pendingCheck;
}

// Only the two rows whose selection changes are drawn again.
function moveSelection(step) {
  const last = Math.max(0, filteredItems.length - 1);
  const next = Math.min(last, Math.max(0, selectedIndex + step));
  if (filteredItems.length === 0 || next === selectedIndex) return;
  showRowsUpTo(next);
  const rows = itemList.children;
  const previous = selectedIndex;
  selectedIndex = next;
  rows[previous].replaceWith(renderRow(filteredItems[previous], previous));
  rows[next].replaceWith(renderRow(filteredItems[next], next));
  scrollSelectedIntoView();
}

// ---- Keys, showing and start ----

function onDocumentKeydown(e) {
  if (e.key === 'Escape') {
    invoke('hide_picker', {}).catch(() => {});
  } else if (e.key === 'ArrowDown') {
    e.preventDefault();
    moveSelection(1);
  } else if (e.key === 'ArrowUp') {
    e.preventDefault();
    moveSelection(-1);
  } else if (e.key === 'Enter') {
    e.preventDefault();
    selectItem(selectedIndex);
  }
}

function onPickerShown() {
  applySettings();
  hideCheckError();
  filterInput.value = '';
  loadItems();
  filterInput.focus();
}

document.addEventListener('keydown', onDocumentKeydown);
itemList.addEventListener('scroll', showMoreWhenScrolledNearEnd, { passive: true });
filterInput.addEventListener('input', () => filterItems(filterInput.value));
document.getElementById('close-btn').addEventListener('click', () => {
  invoke('hide_picker', {}).catch(() => {});
});

document.addEventListener('DOMContentLoaded', () => {
  applySettings();
  loadItems();
  filterInput.focus();
  listen('picker-shown', onPickerShown);
});
