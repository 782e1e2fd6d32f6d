'use strict';
// The main window: the day view with its item tree, the notes view and the settings dialog.

const { invoke, listen } = window.nesk;
// Hands the native side a report of what the page holds that the store lacks, so that any end of
// the program can store it, also one that takes this page's process down with it. Without the
// native side's channel (a page test's own API object) the reports go nowhere.
const keepUnsaved = typeof window.nesk.keepUnsaved === 'function' ? window.nesk.keepUnsaved : () => {};

// ---- Settings: defaults, loading, the look, the dialog and hotkey recording ----

const DEFAULT_SETTINGS = {
  hotkeys: {
    showMain: 'CommandOrControl+Shift+N',
    showPicker: 'CommandOrControl+Shift+Space',
    showAdder: 'CommandOrControl+Shift+A',
    showNotes: 'CommandOrControl+Shift+M',
  },
  theme: 'light',
  highlightColor: '#6366f1',
  copyToNextDayIncludeChecked: false,
  autoCheckParent: true,
  basePath: '',
  editorCommand: 'code -r',
};

const DEFAULT_HIGHLIGHT_COLOR = '#6366f1';

// The dialog's hotkey rows, in display order, with the member of `hotkeys` each one records.
const HOTKEY_ROWS = { main: 'showMain', picker: 'showPicker', adder: 'showAdder', notes: 'showNotes' };

// Copies hold JSON values only, like everything that travels to the store.
function copySettings(value) {
  return JSON.parse(JSON.stringify(value));
}

let settings = copySettings(DEFAULT_SETTINGS);
let pendingSettings = null;
let recordingHotkey = null;

// Every stored key counts, also those this page does not know, so that Save writes them back;
// the hotkeys merge one level deeper, so that a record missing a member keeps its default.
function mergeStoredSettings(stored) {
  return copySettings({
    ...DEFAULT_SETTINGS,
    ...stored,
    hotkeys: { ...DEFAULT_SETTINGS.hotkeys, ...(stored.hotkeys || {}) },
  });
}

async function loadSettings() {
  try {
    const stored = await invoke('read_settings');
    if (stored != null) settings = mergeStoredSettings(stored);
  } catch (_) {
    // Nothing to show: the page runs with what it has, the defaults at start.
  }
  withoutTransitions(() => applySettings(settings));
}

// The stored look takes the place of the default one at start at once: the kit's transitions
// would fade the controls through grey, as if they were disabled while the page loads.
function withoutTransitions(change) {
  const root = document.documentElement;
  root.classList.add('no-transitions');
  change();
  // The styles are taken now, without transitions; taking the class away changes no colour.
  getComputedStyle(document.body).color;
  root.classList.remove('no-transitions');
}

function applySettings(s) {
  document.documentElement.classList.toggle('dark', s.theme === 'dark');
  applyHighlightColor(s.highlightColor || DEFAULT_HIGHLIGHT_COLOR);
}

// What an "@" reference's text lies on: the page, and the add target's tinted row.
function referenceGrounds(tint) {
  const page = cssColorRgba(getComputedStyle(document.body).backgroundColor) || WHITE;
  const grounds = [{ under: page, inside: page }];
  const tinted = cssColorRgba(tint);
  if (tinted) grounds.push({ under: page, inside: blendColours(tinted, page, tinted[3]) });
  return grounds;
}

function applyHighlightColor(color) {
  const style = document.getElementById('highlight-style');
  if (!style) return;
  // "18" appended to a six-digit colour is that colour at about 9 % opacity.
  const tint = `${color}18`;
  const grounds = referenceGrounds(tint);
  const selected = selectedRowColors(color);
  const reference = readableColor(color, grounds);
  const dimmedReference = readableColor(color, grounds, 0.6);
  style.textContent = [
    `#item-count { background-color: ${color}; color: #fff; border-color: ${color}; }`,
    `header { border-bottom-color: ${color}; }`,
    // The kit draws its own check boxes from its primary colour, which accent-color alone does
    // not reach.
    `input[type="checkbox"] { accent-color: ${color}; --color-primary: ${color}; --color-primary-foreground: #fff; }`,
    `.tab-btn.tab-active { border-bottom-color: ${color} !important; }`,
    `.notes-divider { border-right-color: ${color}; }`,
    `.parent-highlight { border-left-color: ${color} !important; background-color: ${tint} !important; }`,
    // References are links in the colour, made as dark (or light) as legible text needs; a
    // checked item's row is drawn at 60 %, which its references must outlast.
    `.file-ref { color: ${reference}; }`,
    `.opacity-60 .file-ref { color: ${dimmedReference}; }`,
    // The keyboard focus ring of a row lies on the same grounds, and is dimmed with a checked row.
    `.nesk-row { --row-focus-ring: ${reference}; }`,
    `.nesk-row.opacity-60 { --row-focus-ring: ${dimmedReference}; }`,
    `.path-option.selected { background-color: ${selected.background}; color: ${selected.text}; }`,
  ].join('\n');
}

function formatAccelerator(acc) {
  return String(acc ?? '')
    .replace('CommandOrControl', 'Ctrl')
    .replace('Command', 'Ctrl')
    .replace('Control', 'Ctrl')
    .split('+')
    .join(' + ');
}

function updateHotkeyDisplay(which, acc) {
  const display = document.getElementById(`hotkey-${which}-display`);
  if (display) display.textContent = formatAccelerator(acc);
}

// Marks one of a pair of buttons as the chosen one; `outlineExtras` are classes that only the
// unchosen look carries.
function markChosenButton(button, chosen, ...outlineExtras) {
  button.classList.toggle('btn-primary', chosen);
  button.classList.toggle('btn-outline', !chosen);
  for (const name of outlineExtras) button.classList.toggle(name, !chosen);
}

function updateThemeButtons(theme) {
  const light = document.getElementById('theme-btn-light');
  const dark = document.getElementById('theme-btn-dark');
  if (!light || !dark) return;
  markChosenButton(dark, theme === 'dark');
  markChosenButton(light, theme !== 'dark');
}

function settingsField(id) {
  return document.getElementById(id);
}

function listenOn(id, type, handler) {
  document.getElementById(id).addEventListener(type, handler);
}

function openSettingsModal() {
  pendingSettings = copySettings(settings);
  for (const [which, key] of Object.entries(HOTKEY_ROWS)) {
    updateHotkeyDisplay(which, pendingSettings.hotkeys[key]);
  }
  updateThemeButtons(pendingSettings.theme);
  settingsField('highlight-color-input').value = pendingSettings.highlightColor;
  settingsField('highlight-color-label').textContent = pendingSettings.highlightColor;
  settingsField('copy-include-checked').checked = pendingSettings.copyToNextDayIncludeChecked === true;
  settingsField('auto-check-parent').checked = pendingSettings.autoCheckParent !== false;
  settingsField('base-path-input').value = pendingSettings.basePath || '';
  settingsField('editor-cmd-input').value = pendingSettings.editorCommand || 'code -r';
  settingsField('settings-overlay').classList.remove('hidden');
}

function closeSettingsModal(revert) {
  stopRecording();
  if (revert) applySettings(settings);
  pendingSettings = null;
  settingsField('settings-overlay').classList.add('hidden');
}

async function saveSettings() {
  if (!pendingSettings) return;
  // The grabs come back as they were before the new record is sent, so that a failed store
  // leaves the hotkeys in force that the store still holds.
  stopRecording();
  // The new settings are in force from here on, whatever the store answers.
  settings = copySettings(pendingSettings);
  try {
    await invoke('write_settings', { data: settings });
    await sendHotkeys(settings.hotkeys);
  } catch (error) {
    console.error('Failed to save settings:', error);
  }
  closeSettingsModal(false);
}

// The program's own grabs take their keys before the page sees them, so while the recorder
// listens they are released (an empty record unregisters all four) and afterwards the hotkeys in
// force are registered again. The calls go one after the other, in the order they were made.
const NO_HOTKEYS = { showMain: '', showPicker: '', showAdder: '', showNotes: '' };
let hotkeyCalls = Promise.resolve();

function sendHotkeys(hotkeys) {
  const call = hotkeyCalls.then(() => invoke('update_hotkeys', { hotkeys: copySettings(hotkeys) }));
  hotkeyCalls = call.catch(() => {});
  return call;
}

function startRecording(which) {
  const grabsReleased = recordingHotkey !== null;
  endRecorder();
  recordingHotkey = which;
  const button = document.getElementById(`hotkey-${which}-record`);
  if (button) button.textContent = 'Press keys…';
  // In the capture phase on the document, the recorder sees each key before any element does.
  document.addEventListener('keydown', handleRecordKeydown, true);
  document.addEventListener('keyup', handleRecordKeyup, true);
  if (!grabsReleased) sendHotkeys(NO_HOTKEYS).catch(() => {});
}

function stopRecording() {
  if (recordingHotkey === null) return;
  endRecorder();
  sendHotkeys(settings.hotkeys).catch(() => {});
}

function endRecorder() {
  if (recordingHotkey === null) return;
  const button = document.getElementById(`hotkey-${recordingHotkey}-record`);
  if (button) button.textContent = 'Record';
  document.removeEventListener('keydown', handleRecordKeydown, true);
  document.removeEventListener('keyup', handleRecordKeyup, true);
  recordingHotkey = null;
  superHeld = false;
}

// WebKitGTK gives the modifier keys these values too, and reports a held Super key only through
// its own key events, with metaKey false.
const MODIFIER_KEY_VALUES = new Set([
  'Control', 'Alt', 'Shift', 'Meta', 'Command', 'Super', 'Hyper', 'OS', 'AltGraph',
]);
const SUPER_KEY_VALUES = new Set(['Super', 'OS']);
let superHeld = false;

const ACCELERATOR_KEY_NAMES = {
  ' ': 'Space',
  ArrowUp: 'Up',
  ArrowDown: 'Down',
  ArrowLeft: 'Left',
  ArrowRight: 'Right',
  Enter: 'Return',
};

// The named keys that the shortcut service registers; a key of another name would be stored and
// then refused at Save, leaving its action without a hotkey.
const REGISTRABLE_KEY_NAMES = new Set([
  'Space', 'Return', 'Tab', 'Escape', 'Backspace', 'Delete', 'Insert', 'Home', 'End', 'PageUp',
  'PageDown', 'Up', 'Down', 'Left', 'Right',
  ...Array.from({ length: 24 }, (_, i) => `F${i + 1}`),
  'CapsLock', 'NumLock', 'ScrollLock', 'PrintScreen', 'Pause', 'ContextMenu', 'Help',
  'MediaPlayPause', 'MediaPlay', 'MediaPause', 'MediaStop', 'MediaTrackNext',
  'MediaTrackPrevious', 'MediaFastForward', 'MediaRewind', 'MediaRecord',
  'AudioVolumeUp', 'AudioVolumeDown', 'AudioVolumeMute',
  'BrowserBack', 'BrowserForward', 'BrowserRefresh', 'BrowserStop', 'BrowserSearch',
  'BrowserFavorites', 'BrowserHome', 'LaunchMail',
]);

// One printable character: ASCII from "!" to "~", or any character from U+00A0 on.
function isRegistrableCharacter(text) {
  const chars = [...text];
  if (chars.length !== 1) return false;
  const code = chars[0].codePointAt(0);
  return (code > 0x20 && code < 0x7f) || code >= 0xa0;
}

// The key's name in an accelerator, or null when the shortcut service would refuse it.
function acceleratorKeyName(e) {
  const key = isTabKey(e) ? 'Tab' : e.key;
  if (key in ACCELERATOR_KEY_NAMES) return ACCELERATOR_KEY_NAMES[key];
  if (REGISTRABLE_KEY_NAMES.has(key)) return key;
  // Some characters upper-case to more than one ("ß" to "SS"); they stand as typed.
  const upper = key.toUpperCase();
  if (isRegistrableCharacter(upper)) return upper;
  return isRegistrableCharacter(key) ? key : null;
}

function recordedAccelerator(e, keyName) {
  const parts = [];
  if (e.ctrlKey || e.metaKey || superHeld) parts.push('CommandOrControl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  parts.push(keyName);
  return parts.join('+');
}

function handleRecordKeyup(e) {
  if (SUPER_KEY_VALUES.has(e.key)) superHeld = false;
}

function handleRecordKeydown(e) {
  e.preventDefault();
  e.stopImmediatePropagation();
  if (e.key === 'Escape') {
    stopRecording();
    return;
  }
  if (SUPER_KEY_VALUES.has(e.key)) superHeld = true;
  if (MODIFIER_KEY_VALUES.has(e.key)) return;
  // A hotkey needs Ctrl, Meta or Alt, so that it never steals plain typing; function keys are
  // free of typing and may stand alone.
  const functionKey = /^F\d+$/.test(e.key);
  if (!functionKey && !(e.ctrlKey || e.metaKey || superHeld || e.altKey)) return;
  const keyName = acceleratorKeyName(e);
  if (keyName === null) return;
  const accelerator = recordedAccelerator(e, keyName);
  if (pendingSettings) {
    pendingSettings.hotkeys[HOTKEY_ROWS[recordingHotkey]] = accelerator;
    updateHotkeyDisplay(recordingHotkey, accelerator);
  }
  stopRecording();
}

// Each control writes into the working copy only, and only while the dialog is open.
function onPendingSettings(change) {
  return (event) => {
    if (pendingSettings) change(pendingSettings, event.target);
  };
}

function chooseTheme(theme) {
  return onPendingSettings((pending) => {
    pending.theme = theme;
    updateThemeButtons(theme);
    applySettings(pending);
  });
}

function wireSettingsDialog() {
  listenOn('btn-settings', 'click', openSettingsModal);
  for (const id of ['settings-close', 'settings-cancel', 'settings-backdrop']) {
    listenOn(id, 'click', () => closeSettingsModal(true));
  }
  listenOn('settings-save', 'click', saveSettings);
  listenOn('theme-btn-light', 'click', chooseTheme('light'));
  listenOn('theme-btn-dark', 'click', chooseTheme('dark'));
  listenOn('highlight-color-input', 'input', onPendingSettings((pending, input) => {
    pending.highlightColor = input.value;
    settingsField('highlight-color-label').textContent = input.value;
    applyHighlightColor(input.value);
  }));
  listenOn('copy-include-checked', 'change', onPendingSettings((pending, box) => {
    pending.copyToNextDayIncludeChecked = box.checked;
  }));
  listenOn('auto-check-parent', 'change', onPendingSettings((pending, box) => {
    pending.autoCheckParent = box.checked;
  }));
  listenOn('base-path-input', 'input', onPendingSettings((pending, input) => {
    pending.basePath = input.value.trim();
  }));
  listenOn('editor-cmd-input', 'input', onPendingSettings((pending, input) => {
    pending.editorCommand = input.value.trim();
  }));
  for (const which of Object.keys(HOTKEY_ROWS)) {
    listenOn(`hotkey-${which}-record`, 'click', () => startRecording(which));
  }
}

// ---- Day view: day keys, counting, drawing, mark-up, file references, toast, tabs ----

const state = { currentDate: todayStr(), nesks: {} };
let addItemParentPath = [];
let dragSrcPath = null;
let currentTab = 'nesk';
let pathAutocomplete = null;

// A save must never replace stored days the page has not read, so until one read of the store
// has succeeded the changes are only kept here and the read is retried.
let nesksRead = false;
// The last failure of a read of the store, said in the list while the first read is tried again.
let nesksReadError = null;
// Each day's stored value as this page last read or wrote it: every save names it, and the store
// refuses the save when another window (or another copy of the program) has stored the day since.
const storedDays = new Map();
// The changes of each day that the store does not hold yet, naming items by id, so that they can
// be made again on a fresher copy of the day whatever moved meanwhile.
const pendingChanges = new Map();
// Reads and saves of the day map run one after another, so that none is based on a copy that an
// earlier one of this page is about to replace.
let dayMapTurn = Promise.resolve();

// A failed read or save of the store is tried again after 1 s, then after twice as long each
// time, up to 30 s; `retry` runs at each turn. Scheduling while a turn is pending changes nothing;
// once the store has taken it, the next failure starts again from 1 s.
function makeRetry(retry) {
  let timer = null;
  let delay = 1000;
  return {
    schedule() {
      if (timer !== null) return;
      timer = setTimeout(() => {
        timer = null;
        retry();
      }, delay);
      delay = Math.min(delay * 2, 30000);
    },
    succeeded() {
      clearTimeout(timer);
      timer = null;
      delay = 1000;
    },
    pending: () => timer !== null,
  };
}

function pad2(n) {
  return String(n).padStart(2, '0');
}

function dayKeyOf(date) {
  return `${date.getFullYear()}-${pad2(date.getMonth() + 1)}-${pad2(date.getDate())}`;
}

// setFullYear keeps years below 100 as written, which the Date constructor would not.
function dateOfKey(key, dayOffset = 0) {
  const [y, m, d] = key.split('-').map(Number);
  const date = new Date(2000, 0, 1);
  date.setFullYear(y, m - 1, d + dayOffset);
  return date;
}

function todayStr() {
  return dayKeyOf(new Date());
}

function offsetDate(key, n) {
  return dayKeyOf(dateOfKey(key, n));
}

function formatDate(key) {
  const long = dateOfKey(key).toLocaleDateString(undefined, {
    weekday: 'long',
    year: 'numeric',
    month: 'long',
    day: 'numeric',
  });
  const today = todayStr();
  if (key === today) return `Today — ${long}`;
  if (key === offsetDate(today, -1)) return `Yesterday — ${long}`;
  if (key === offsetDate(today, 1)) return `Tomorrow — ${long}`;
  return long;
}

function generateId() {
  if (window.crypto && typeof window.crypto.randomUUID === 'function') {
    return window.crypto.randomUUID();
  }
  return `${Date.now()}-${Math.random().toString(36).slice(2)}`;
}

// A stored day that is not a list shows as an empty day.
function getDayNesks() {
  const list = state.nesks[state.currentDate];
  return Array.isArray(list) ? list : [];
}

// Stored days may hold elements that are not items (null, a text, a number): they are drawn as
// nothing and counted as nothing, and stay in the day as they are.
function isItem(value) {
  return value !== null && typeof value === 'object' && !Array.isArray(value);
}

function childrenOf(item) {
  return isItem(item) && Array.isArray(item.children) ? item.children : [];
}

function getItemAtPath(path) {
  if (path.length === 0) return null;
  let list = getDayNesks();
  for (const index of path.slice(0, -1)) list = list[index].children;
  return list[path[path.length - 1]];
}

function countAll(list) {
  let n = 0;
  for (const item of list) if (isItem(item)) n += 1 + countAll(childrenOf(item));
  return n;
}

function countUnchecked(list) {
  let n = 0;
  for (const item of list) {
    if (isItem(item) && item.checked !== true) n += 1 + countUnchecked(childrenOf(item));
  }
  return n;
}

function getAllItemPaths(list, parentPath = []) {
  const paths = [];
  list.forEach((item, i) => {
    if (!isItem(item)) return;
    const path = [...parentPath, i];
    paths.push(path, ...getAllItemPaths(childrenOf(item), path));
  });
  return paths;
}

function escHtml(text) {
  return String(text).replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function escAttr(text) {
  return String(text).replace(/&/g, '&amp;').replace(/"/g, '&quot;');
}

// Code spans win over a file reference that starts at the same place.
const NESK_MARKUP = /`([^`\r\n]+)`|@(\S+)/g;

function renderNeskText(text) {
  const raw = String(text ?? '');
  let html = '';
  let last = 0;
  for (const m of raw.matchAll(NESK_MARKUP)) {
    html += escHtml(raw.slice(last, m.index));
    if (m[1] !== undefined) {
      html += `<code class="inline-code">${escHtml(m[1])}</code>`;
    } else {
      html += `<span class="file-ref" data-path="${escAttr(m[2])}">@${escHtml(m[2])}</span>`;
    }
    last = m.index + m[0].length;
  }
  return html + escHtml(raw.slice(last));
}

async function openFileRef(refPath) {
  const base = String(settings.basePath || '')
    .replace(/\\/g, '/')
    .replace(/\/+$/, '');
  const command = String(settings.editorCommand || '').trim() || 'code -r';
  if (!base) {
    showToast('Set a base path in Settings first');
    return;
  }
  const withLine = /^(.+):(\d+)$/.exec(refPath);
  const filePart = withLine ? withLine[1] : refPath;
  const fullPath = `${base}/${filePart}`.replace(/\\/g, '/');
  const file = withLine ? `${fullPath}:${withLine[2]}` : fullPath;
  const editorCmd = withLine ? `${command} --goto` : command;
  try {
    await invoke('open_in_editor', { editorCmd, file });
  } catch (e) {
    showToast(`Could not open file: ${e}`);
  }
}

function showToast(message) {
  const el = document.createElement('div');
  el.className = 'toast';
  el.textContent = message;
  el.style.borderColor = settings.highlightColor || '#6366f1';
  document.body.appendChild(el);
  void el.offsetWidth; // lay it out hidden first, so that showing it fades in
  el.classList.add('toast-show');
  setTimeout(() => {
    el.classList.replace('toast-show', 'toast-hide');
    setTimeout(() => el.remove(), 200);
  }, 2200);
}

function copyJson(value) {
  return value === undefined ? null : JSON.parse(JSON.stringify(value));
}

// ---- Changes by id, made on the page's copy now and again on a fresher copy after a conflict ----

// The path of the first item (in pre-order) with this id, or null.
function pathOfId(list, id, parentPath = []) {
  for (let i = 0; i < list.length; i += 1) {
    if (!isItem(list[i])) continue;
    const path = [...parentPath, i];
    if (list[i].id === id) return path;
    const inner = pathOfId(childrenOf(list[i]), id, path);
    if (inner) return inner;
  }
  return null;
}

function itemAtPathIn(list, path) {
  let items = list;
  let item = null;
  for (const index of path) {
    item = Array.isArray(items) ? items[index] : undefined;
    if (!isItem(item)) return null;
    items = item.children;
  }
  return item;
}

// How a change names an item: by its id when it has a text one, else (old or hand-made data) by
// where it stood, as long as the item found there has the same id.
function itemRef(path) {
  const item = itemAtPathIn(getDayNesks(), path);
  return item ? { id: item.id, path } : null;
}

// An element that is not an item has no id either: it is named by its place only.
function positionRef(path) {
  return { path, byPosition: true };
}

function locate(list, ref) {
  if (!ref) return null;
  if (ref.byPosition) {
    const parent = ref.path.length > 1 ? itemAtPathIn(list, ref.path.slice(0, -1)) : null;
    const siblings = ref.path.length > 1 ? childrenOf(parent) : list;
    return ref.path[ref.path.length - 1] < siblings.length ? ref.path : null;
  }
  if (typeof ref.id === 'string' && ref.id !== '') return pathOfId(list, ref.id);
  const item = itemAtPathIn(list, ref.path);
  return item && item.id === ref.id ? ref.path : null;
}

function containerIn(list, path) {
  return path.length === 1 ? list : itemAtPathIn(list, path.slice(0, -1)).children;
}

const CHANGES = {
  // Made twice (the store already held it when the copy was read), an add changes nothing.
  add(list, change) {
    if (pathOfId(list, change.item.id)) return;
    const parentPath = change.parent ? locate(list, change.parent) : null;
    const parent = parentPath ? itemAtPathIn(list, parentPath) : null;
    if (!parent) {
      list.push(copyJson(change.item));
      return;
    }
    if (!Array.isArray(parent.children)) parent.children = [];
    parent.children.push(copyJson(change.item));
  },
  check(list, change) {
    const path = locate(list, change.target);
    if (!path) return;
    itemAtPathIn(list, path).checked = change.checked;
    propagateChecked(path, list);
  },
  edit(list, change) {
    const path = locate(list, change.target);
    if (path) itemAtPathIn(list, path).text = change.text;
  },
  delete(list, change) {
    const path = locate(list, change.target);
    if (path) containerIn(list, path).splice(path[path.length - 1], 1);
  },
  // Puts the item directly before (or after) a sibling; nothing when they are no longer siblings.
  place(list, change) {
    const path = locate(list, change.target);
    const besidePath = locate(list, change.beside);
    if (!path || !besidePath || parentKey(path) !== parentKey(besidePath)) return;
    const siblings = containerIn(list, path);
    const beside = siblings[besidePath[besidePath.length - 1]];
    const [moved] = siblings.splice(path[path.length - 1], 1);
    // Elements that are not items are told apart by nothing but their value, so any equal one
    // will do.
    const at = siblings.indexOf(beside);
    siblings.splice(change.after ? at + 1 : at, 0, moved);
  },
};

function applyChange(list, change) {
  CHANGES[change.kind](list, change);
}

// Makes the change on the page's copy of the day and keeps it until the store holds it. A day as
// read is shared with its stored value until its first change, so that a read of years of days
// copies none of them.
function makeChange(day, change) {
  if (!Array.isArray(state.nesks[day])) state.nesks[day] = [];
  else if (state.nesks[day] === storedDays.get(day)) state.nesks[day] = copyJson(state.nesks[day]);
  applyChange(state.nesks[day], change);
  if (!pendingChanges.has(day)) pendingChanges.set(day, []);
  pendingChanges.get(day).push(change);
  reportDay(day);
}

function replayChanges(stored, changes) {
  const list = Array.isArray(stored) ? copyJson(stored) : [];
  for (const change of changes) applyChange(list, change);
  return list;
}

// ---- Reading and saving the day map ----

function inDayMapTurn(task) {
  const run = dayMapTurn.then(task);
  dayMapTurn = run.catch(() => {});
  return run;
}

// The store's text for a save based on a day that was stored anew meanwhile.
function isStaleDayError(error) {
  return String(error).startsWith('changed in the store meanwhile');
}

// Each day with changes the store does not hold yet goes in a write of its own, with the stored
// value it was made on, so that a day the store refuses holds up no other. When another writer
// stored the day meanwhile, the map is read again, the changes are made on the fresh day and the
// write is tried again.
async function writePendingDays() {
  let refusal = null;
  for (const day of [...pendingChanges.keys()]) {
    try {
      await writePendingDay(day);
    } catch (error) {
      if (refusal === null) refusal = error;
    }
  }
  if (refusal !== null) throw refusal;
}

async function writePendingDay(day) {
  for (let attempt = 1; ; attempt += 1) {
    if (!pendingChanges.has(day)) return;
    const data = { [day]: state.nesks[day] };
    const base = { [day]: storedDays.has(day) ? storedDays.get(day) : null };
    const sentCount = pendingChanges.get(day).length;
    const sent = copyJson(data[day]);
    try {
      await invoke('write_nesks', { data, base });
    } catch (error) {
      if (!isStaleDayError(error) || attempt >= 5) throw error;
      await readAndAdoptNesks({ throwOnFailure: true });
      continue;
    }
    storedDays.set(day, sent);
    const left = pendingChanges.get(day).slice(sentCount);
    if (left.length > 0) pendingChanges.set(day, left);
    else pendingChanges.delete(day);
    reportDay(day);
    return;
  }
}

// A save that failed is tried again on its own; the next change, a "refresh" and a showing of
// the window try it at once.
const daySaveRetry = makeRetry(() => retryDaySave());

function saveNesks() {
  if (!nesksRead) return Promise.resolve();
  return inDayMapTurn(writePendingDays).then(
    () => daySaveRetry.succeeded(),
    (error) => {
      daySaveRetry.schedule();
      throw error;
    },
  );
}

// Counts the reads taken in, so that a retry redraws the day only when one came in meanwhile:
// a redraw would close an editor the user is typing in.
let dayMapReads = 0;

async function retryDaySave() {
  if (pendingChanges.size === 0) return;
  const reads = dayMapReads;
  try {
    await saveNesks();
  } catch (_) {
    // Scheduled again by saveNesks; the toast was shown when the change was made.
  }
  if (dayMapReads !== reads) renderDay();
}

// Every day read takes the stored value, with the changes not stored yet made again on it; before
// the first read those are all the page's own, so its new items come after the stored ones. A
// read of only the days written since the last one leaves the others as they are.
function adoptStoredNesks(stored, whole = true) {
  if (whole) storedDays.clear();
  const days = whole ? {} : { ...state.nesks };
  for (const [day, value] of Object.entries(stored)) {
    storedDays.set(day, value);
    days[day] = value;
  }
  for (const [day, changes] of pendingChanges) {
    if (whole || Object.prototype.hasOwnProperty.call(stored, day)) {
      days[day] = replayChanges(stored[day], changes);
    }
  }
  state.nesks = days;
  nesksRead = true;
  dayMapReads += 1;
  for (const day of pendingChanges.keys()) reportDay(day);
}

// The store's count of writes at this page's last read: the next read asks only for the days
// written since (all of them the first time, or when another program wrote meanwhile).
let nesksReadVersion = 0;

async function readAndAdoptNesks({ throwOnFailure = false } = {}) {
  let answer;
  try {
    answer = await invoke('read_nesks', { since: nesksReadVersion });
  } catch (e) {
    console.error('loadNesks failed:', e);
    nesksReadError = String(e);
    if (!nesksRead) nesksReadRetry.schedule();
    if (throwOnFailure) throw e;
    return;
  }
  const changed = answer && typeof answer === 'object' && Number.isSafeInteger(answer.version)
    && answer.days && typeof answer.days === 'object';
  if (!changed) {
    adoptStoredNesks(answer && typeof answer === 'object' ? answer : {});
    return;
  }
  adoptStoredNesks(answer.days, !nesksRead);
  nesksReadVersion = answer.version;
}

// A save nobody waits for: its failure is shown all the same.
function saveInBackground() {
  saveNesks().catch((error) => {
    renderDay();
    showNotStoredYet(error);
  });
}

function showNotStoredYet(error) {
  showToast(`Not stored yet: ${error}. It goes with the next save.`);
}

const nesksReadRetry = makeRetry(async () => {
  if (nesksRead) return;
  await loadNesks();
  if (nesksRead) renderDay();
});

// After a read, changes that were held back or whose save failed go to the store at once, made
// on the days just read.
async function loadNesks() {
  await inDayMapTurn(() => readAndAdoptNesks());
  if (nesksRead && pendingChanges.size > 0) saveInBackground();
  offerUnsavedOnceRead();
}

// ---- What the store lacks, reported to the native side as it changes ----

// The inline editor that is open, with what it holds now: at the end of the program its text is
// stored as if Enter had been pressed.
let openEditor = null;

// The day as the store would have it with the page's unstored changes, and the open editor's
// text, made; or that nothing of it is unstored.
function reportDay(day) {
  const changes = pendingChanges.get(day) || [];
  const edit = openEditor && openEditor.day === day ? openEditor.change() : null;
  if (changes.length === 0 && !edit) {
    keepUnsaved({ day });
    return;
  }
  let value = Array.isArray(state.nesks[day]) ? state.nesks[day] : [];
  const all = edit ? [...changes, edit] : changes;
  if (edit) {
    value = copyJson(value);
    applyChange(value, edit);
  }
  const header = { day, value, changes: all };
  // Before the first read the page does not know what its changes were made on: then only the
  // page can make them again on the stored day, and the base is left out.
  if (nesksRead) header.base = storedDays.has(day) ? storedDays.get(day) : null;
  keepUnsaved(header);
}

function showTab(tab) {
  currentTab = tab;
  const nesk = tab === 'nesk';
  document.getElementById('view-nesk').classList.toggle('hidden', !nesk);
  document.getElementById('view-notes').classList.toggle('hidden', nesk);
  document.getElementById('tab-nesk').classList.toggle('tab-active', nesk);
  document.getElementById('tab-notes').classList.toggle('tab-active', !nesk);
}

// ---- Drawing the day: whole on a change of day, in slices for a long one; after a change of
// items only the rows it touched, their ancestors' counts and the badge ----

// What the list shows: the day and the stored value it was drawn from, the done counts of the
// top level, the row that carries the add target's highlight, and the top-level items still to
// draw of a long day.
const drawn = {
  day: null,
  value: undefined,
  kidsAll: 0,
  kidsOpen: 0,
  highlighted: null,
  job: null,
};
// Per drawn row: its item's check mark and text as drawn, and the counts of its children's trees,
// so that a change counts only along its path up to the top.
const rowStates = new WeakMap();

// The rows drawn before the page is given back: more than a tall window shows. The rest follow
// one slice a frame, each of about this many rows or milliseconds of the page's own work (the
// engine then styles and lays out those rows), so that a long day holds up neither this page nor
// the other windows' pages, which share its web process and its event loop. Beyond the rows
// drawn ahead, the next slices come as the list is scrolled or the keyboard focus reaches them.
const ROWS_FIRST_DRAWN = 80;
const SLICE_ROWS = 150;
const SLICE_MS = 8;
const ROWS_DRAWN_AHEAD = 3000;

function dayList() {
  return document.getElementById('nesk-list');
}

function isWrapper(el) {
  return el !== null && el.classList.contains('nesk-item-wrapper');
}

// The top-level rows stand in chunks, one per slice of drawing, so that the engine lays out and
// paints only the chunks near the view, and each slice adds one element to the list's layout
// instead of hundreds; a child list holds its rows itself.
function isChunk(el) {
  return el !== null && el.classList.contains('day-chunk');
}

function makeChunk() {
  const chunk = document.createElement('div');
  chunk.className = 'day-chunk';
  return chunk;
}

// The list that holds a row among its siblings: the day's list for a top-level row.
function rowsContainerOf(wrapper) {
  return isChunk(wrapper.parentElement) ? dayList() : wrapper.parentElement;
}

// The next (or, backwards, the previous) row of the same list, across chunks.
function siblingWrapper(wrapper, forwards) {
  const step = forwards ? 'nextElementSibling' : 'previousElementSibling';
  const end = forwards ? 'firstElementChild' : 'lastElementChild';
  const sibling = wrapper[step];
  if (sibling || !isChunk(wrapper.parentElement)) return sibling;
  for (let chunk = wrapper.parentElement[step]; chunk; chunk = chunk[step]) {
    if (isChunk(chunk) && chunk[end]) return chunk[end];
  }
  return null;
}

function nextWrapper(wrapper) {
  return siblingWrapper(wrapper, true);
}

function previousWrapper(wrapper) {
  return siblingWrapper(wrapper, false);
}

function firstWrapperIn(container) {
  if (container.id !== 'nesk-list') return container.firstElementChild;
  for (const chunk of container.children) if (isChunk(chunk) && chunk.firstElementChild) return chunk.firstElementChild;
  return null;
}

function childBoxOf(wrapper) {
  const box = wrapper.children[1];
  return box && !box.classList.contains('inline-add-row') ? box : null;
}

function parentWrapperOf(wrapper) {
  const container = wrapper.parentElement;
  return container && !isChunk(container) ? container.parentElement : null;
}

function removeRow(wrapper) {
  const chunk = wrapper.parentElement;
  wrapper.remove();
  if (isChunk(chunk) && !chunk.firstElementChild) chunk.remove();
}

function pathOfWrapper(wrapper) {
  return JSON.parse(wrapper.dataset.path);
}

function wrapperAtPath(path) {
  return dayList().querySelector(`.nesk-item-wrapper[data-path="${JSON.stringify(path)}"]`);
}

// How a row names its item for a change: by the id it was drawn with, else by its place.
function rowRef(wrapper) {
  const path = pathOfWrapper(wrapper);
  if (wrapper.dataset.id !== undefined) return { id: wrapper.dataset.id, path };
  const item = itemAtPathIn(getDayNesks(), path);
  return item ? { id: item.id, path } : null;
}

// Where an item stands now: the day may have been read anew since it was found at `path`.
function currentPath(item, path) {
  return locate(getDayNesks(), { id: item.id, path });
}

// Where the row's item stands now.
function rowPath(wrapper) {
  return locate(getDayNesks(), rowRef(wrapper));
}

// The counts of a row's whole tree: itself and everything below it, and of those the open ones;
// below a checked item nothing is open.
function treeCounts(rowState) {
  return { all: 1 + rowState.kidsAll, open: rowState.checked ? 0 : 1 + rowState.kidsOpen };
}

function countsOf(list) {
  let all = 0;
  let open = 0;
  for (const item of list) {
    if (!isItem(item)) continue;
    const below = countsOf(childrenOf(item));
    all += 1 + below.all;
    if (item.checked !== true) open += 1 + below.open;
  }
  return { all, open };
}

const ROW_CLASS =
  'nesk-row group flex items-center gap-2 px-2 py-1 rounded-md border-l-2 border-transparent ' +
  'select-none outline-none ';

function rowClass(highlighted, checked) {
  return ROW_CLASS + (highlighted ? 'parent-highlight' : 'hover:bg-muted/60') + (checked ? ' opacity-60' : '');
}

function textClass(checked) {
  return 'flex-1 min-w-0 truncate text-sm' + (checked ? ' line-through text-muted-foreground' : '');
}

const ROW_BUTTON_LOOK = {
  add: 'nesk-add-sign text-muted-foreground hover:text-green-600 hover:bg-green-500/10',
  del: 'text-muted-foreground hover:text-destructive hover:bg-destructive/10',
  '': 'text-muted-foreground hover:text-foreground hover:bg-accent',
};

// A row's button; its click runs the action of that name (ROW_ACTIONS) on the row's item.
function makeBtn(label, tooltip, variant, action) {
  const btn = document.createElement('button');
  btn.type = 'button';
  btn.tabIndex = -1;
  btn.title = tooltip;
  btn.textContent = label;
  btn.dataset.action = action;
  btn.className =
    'w-6 h-6 inline-flex items-center justify-center rounded text-sm leading-none ' +
    'transition-colors ' +
    (ROW_BUTTON_LOOK[variant] || ROW_BUTTON_LOOK['']);
  return btn;
}

// One row made once and copied for every item: copying a tree of elements is much cheaper than
// making each of its parts.
let rowTemplate = null;

function makeRowTemplate() {
  const wrapper = document.createElement('div');
  wrapper.className = 'nesk-item-wrapper';
  const row = document.createElement('div');
  row.tabIndex = 0;
  row.draggable = true;
  const box = document.createElement('input');
  box.type = 'checkbox';
  box.className = 'input shrink-0';
  const text = document.createElement('span');
  const actions = document.createElement('div');
  actions.className =
    'shrink-0 h-6 flex items-center gap-0.5 opacity-0 group-hover:opacity-100 transition-opacity';
  actions.append(
    makeBtn('＋', 'Add sub-task', 'add', 'add-child'),
    makeBtn('↑', 'Move up (Alt+↑)', '', 'up'),
    makeBtn('↓', 'Move down (Alt+↓)', '', 'down'),
    makeBtn('→', 'Copy to next day', '', 'next-day'),
    makeBtn('×', 'Delete (Del)', 'del', 'delete'),
  );
  row.append(box, text, actions);
  wrapper.appendChild(row);
  return wrapper;
}

function makeChildBox() {
  const box = document.createElement('div');
  box.className = 'ml-5 pl-3 border-l border-border/40';
  return box;
}

// Rows of a long day's later slices are made without their buttons, which cost the engine more
// than all the rest of a row; their chunk gets them once it comes near the view.
let bareRowTemplate = null;
let chunkWatcher = null;

function rowButtons(topLevel) {
  const buttons = [...rowTemplate.firstElementChild.lastElementChild.children].map((b) => b.cloneNode(true));
  return topLevel ? buttons : buttons.filter((b) => b.dataset.action !== 'next-day');
}

function giveRowsTheirButtons(chunk) {
  for (const row of chunk.querySelectorAll('.nesk-row')) {
    const actions = row.lastElementChild;
    if (!actions.firstElementChild) actions.append(...rowButtons(row.parentElement.parentElement === chunk));
  }
}

function buttonsWhenNearView(chunk) {
  if (typeof IntersectionObserver !== 'function') {
    giveRowsTheirButtons(chunk);
    return;
  }
  if (!chunkWatcher) {
    chunkWatcher = new IntersectionObserver((entries) => {
      for (const entry of entries) {
        if (!entry.isIntersecting) continue;
        chunkWatcher.unobserve(entry.target);
        giveRowsTheirButtons(entry.target);
      }
    }, { root: dayList(), rootMargin: '100% 0px' });
  }
  chunkWatcher.observe(chunk);
}

// The one place where an item's element is made: its row and, below it, its children's.
function createItemEl(item, path, withButtons = true) {
  if (!rowTemplate) {
    rowTemplate = makeRowTemplate();
    bareRowTemplate = rowTemplate.cloneNode(true);
    bareRowTemplate.firstElementChild.lastElementChild.replaceChildren();
  }
  const wrapper = (withButtons ? rowTemplate : bareRowTemplate).cloneNode(true);
  const key = JSON.stringify(path);
  wrapper.dataset.path = key;
  if (typeof item.id === 'string') wrapper.dataset.id = item.id;
  if (withButtons && path.length !== 1) wrapper.querySelector('[data-action="next-day"]').remove();
  if (key === JSON.stringify(addItemParentPath)) drawn.highlighted = wrapper;
  const rowState = { checked: false, kidsAll: 0, kidsOpen: 0, text: undefined };
  rowStates.set(wrapper, rowState);
  const kids = childrenOf(item);
  if (kids.length > 0) {
    const childBox = makeChildBox();
    const below = renderItems(kids, childBox, path, withButtons);
    rowState.kidsAll = below.all;
    rowState.kidsOpen = below.open;
    wrapper.appendChild(childBox);
  }
  drawRowLook(wrapper, item);
  return wrapper;
}

// The one place where a row goes into a list: before `before`, or at the end (of the day's last
// chunk for a top-level row).
function insertRow(wrapper, container, before = null) {
  if (before) {
    before.parentElement.insertBefore(wrapper, before);
    return;
  }
  if (container.id !== 'nesk-list') {
    container.appendChild(wrapper);
    return;
  }
  let chunk = container.lastElementChild;
  if (!isChunk(chunk)) {
    chunk = makeChunk();
    container.appendChild(chunk);
  }
  chunk.appendChild(wrapper);
}

// Appends the element of every item of the list; answers the counts of their trees.
function renderItems(list, container, parentPath, withButtons = true) {
  const counts = { all: 0, open: 0 };
  list.forEach((item, i) => {
    if (!isItem(item)) return;
    const wrapper = createItemEl(item, [...parentPath, i], withButtons);
    insertRow(wrapper, container);
    const tree = treeCounts(rowStates.get(wrapper));
    counts.all += tree.all;
    counts.open += tree.open;
  });
  return counts;
}

// Brings a row's own look in line with its item and its counts, touching only what differs.
function drawRowLook(wrapper, item) {
  const rowState = rowStates.get(wrapper);
  const checked = item.checked === true;
  rowState.checked = checked;
  const row = wrapper.firstElementChild;
  const look = rowClass(wrapper === drawn.highlighted, checked);
  if (row.className !== look) row.className = look;
  const [box, text] = row.children;
  if (box.checked !== checked) box.checked = checked;
  if (!text.isContentEditable) {
    const textLook = textClass(checked);
    if (text.className !== textLook) text.className = textLook;
  }
  if (rowState.text !== item.text) {
    rowState.text = item.text;
    text.title = item.text ?? '';
    text.innerHTML = renderNeskText(item.text);
  }
  drawChildCount(wrapper, item, rowState);
}

function drawChildCount(wrapper, item, rowState) {
  const row = wrapper.firstElementChild;
  let count = row.children[2].classList.contains('tabular-nums') ? row.children[2] : null;
  const hasKids = childrenOf(item).length > 0;
  if (!hasKids) {
    if (count) count.remove();
    const box = childBoxOf(wrapper);
    if (box) box.remove();
    return;
  }
  if (!count) {
    count = document.createElement('span');
    count.className = 'shrink-0 text-xs text-muted-foreground tabular-nums';
    row.insertBefore(count, row.children[2]);
  }
  const shown = `(${rowState.kidsAll - rowState.kidsOpen}/${rowState.kidsAll})`;
  if (count.textContent !== shown) count.textContent = shown;
}

function restyleRow(wrapper) {
  const row = wrapper.firstElementChild;
  row.className = rowClass(wrapper === drawn.highlighted, rowStates.get(wrapper).checked);
}

// Moves the add target's highlight to the row at its path.
function drawHighlight() {
  const wrapper = addItemParentPath.length > 0 ? wrapperAtPath(addItemParentPath) : null;
  const old = drawn.highlighted;
  if (wrapper === old) return;
  drawn.highlighted = wrapper;
  if (old && rowStates.has(old)) restyleRow(old);
  if (wrapper) restyleRow(wrapper);
}

// Until the store has been read, the day's counts are only those of items added meanwhile.
function drawBadge() {
  const badge = document.getElementById('item-count');
  const total = drawn.kidsAll;
  badge.classList.toggle('hidden', total === 0 || !nesksRead);
  if (total > 0) badge.textContent = `${total - drawn.kidsOpen} / ${total} done`;
}

// What the list says above its rows: while the store is being read, or could not be read, that
// the day is not known yet (items added meanwhile stand below it); once read, that it is empty.
function dayMessage() {
  if (!nesksRead && nesksReadError !== null) {
    // Said instead of "No tasks", which would read as if the stored ones were gone.
    return { text: `The stored tasks could not be read: ${nesksReadError}. Trying again…`, failed: true };
  }
  if (!nesksRead) return { text: 'Loading…', failed: false };
  return getDayNesks().length === 0 ? { text: 'No tasks for this day. Add one below!', failed: false } : null;
}

function drawDayMessage() {
  const listEl = dayList();
  const said = dayMessage();
  let message = listEl.querySelector(':scope > p');
  if (!said) {
    if (message) message.remove();
    return;
  }
  if (!message) {
    message = document.createElement('p');
    message.setAttribute('role', 'status');
    listEl.prepend(message);
  }
  const look = 'text-sm text-center mt-10 ' +
    (said.failed ? 'text-destructive select-text' : 'text-muted-foreground select-none');
  if (message.className !== look) message.className = look;
  if (message.textContent !== said.text) message.textContent = said.text;
}

// A change of counts at a row goes to its ancestors, each of which also takes its item's check
// mark anew (the parent rule may have changed it), and on to the badge.
function updateCountsUpFrom(wrapper, addAll, addOpen) {
  const day = getDayNesks();
  let dAll = addAll;
  let dOpen = addOpen;
  for (let w = wrapper; w; w = parentWrapperOf(w)) {
    const rowState = rowStates.get(w);
    const before = treeCounts(rowState);
    rowState.kidsAll += dAll;
    rowState.kidsOpen += dOpen;
    const item = itemAtPathIn(day, pathOfWrapper(w));
    if (item) drawRowLook(w, item);
    const after = treeCounts(rowState);
    dAll = after.all - before.all;
    dOpen = after.open - before.open;
  }
  drawn.kidsAll += dAll;
  drawn.kidsOpen += dOpen;
  drawBadge();
}

// Sets the paths of a row and of every row below it.
function setPathDeep(wrapper, path) {
  const old = wrapper.dataset.path;
  const key = JSON.stringify(path);
  if (old === key) return;
  const depth = path.length;
  wrapper.dataset.path = key;
  for (const inner of wrapper.querySelectorAll('.nesk-item-wrapper')) {
    inner.dataset.path = JSON.stringify([...path, ...pathOfWrapper(inner).slice(depth)]);
  }
}

// After items of one list moved or went, its rows take their new places' paths, in order.
function renumberRows(container, list, parentPath) {
  let wrapper = firstWrapperIn(container);
  for (let i = 0; i < list.length && wrapper; i += 1) {
    if (!isItem(list[i])) continue;
    setPathDeep(wrapper, [...parentPath, i]);
    wrapper = nextWrapper(wrapper);
  }
}

// A DOM move of a focused row takes the focus away; it goes back to the same row.
function keepingFocus(move) {
  const focused = document.activeElement;
  move();
  if (focused && focused !== document.activeElement && focused.isConnected) focused.focus();
}

// The row drawn for an item just added at its path.
function drawAdded(path) {
  const day = getDayNesks();
  const item = itemAtPathIn(day, path);
  if (!item) return;
  let container = dayList();
  let parent = null;
  if (path.length > 1) {
    parent = wrapperAtPath(path.slice(0, -1));
    if (!parent) return;
    container = childBoxOf(parent);
    if (!container) {
      container = makeChildBox();
      parent.insertBefore(container, parent.children[1] || null);
    }
  }
  const wrapper = createItemEl(item, path);
  insertRow(wrapper, container);
  const tree = treeCounts(rowStates.get(wrapper));
  if (parent) updateCountsUpFrom(parent, tree.all, tree.open);
  else updateCountsUpFrom(null, tree.all, tree.open);
  revealRow(wrapper);
}

// Scrolls the list just as far as it takes for the row itself (not its children) to show whole,
// clear of the list's edges. A long day's chunks of rows that come near the view are laid out at
// the next frames, and may then take another height than the room they were given: the row is
// brought into view again at each frame until it has shown at two in a row, unless the user
// scrolls the list meanwhile.
let revealing = null;

function revealRow(wrapper) {
  if (revealing) revealing();
  const listEl = dayList();
  const row = wrapper.firstElementChild;
  const userScrolls = ['wheel', 'pointerdown', 'keydown'];
  let frame = null;
  let frames = 0;
  let shownBefore = false;
  const stop = () => {
    if (frame !== null) cancelAnimationFrame(frame);
    for (const type of userScrolls) listEl.removeEventListener(type, stop);
    if (revealing === stop) revealing = null;
  };
  const step = () => {
    frame = null;
    const shown = row.isConnected && scrollToShow(listEl, row);
    frames += 1;
    if (!row.isConnected || (shown && shownBefore) || frames > 30) {
      stop();
      return;
    }
    shownBefore = shown;
    frame = requestAnimationFrame(step);
  };
  for (const type of userScrolls) listEl.addEventListener(type, stop, { passive: true });
  revealing = stop;
  step();
}

// Answers whether the row showed whole already.
function scrollToShow(listEl, row) {
  const box = row.getBoundingClientRect();
  const view = listEl.getBoundingClientRect();
  const margin = parseFloat(getComputedStyle(listEl).paddingBottom) || 0;
  const top = view.top + listEl.clientTop + margin;
  const bottom = view.top + listEl.clientTop + listEl.clientHeight - margin;
  if (box.top < top) listEl.scrollTop -= top - box.top;
  else if (box.bottom > bottom) listEl.scrollTop += Math.min(box.bottom - bottom, box.top - top);
  else return true;
  return false;
}

// The row of an item just deleted goes, with everything below it.
function drawDeleted(wrapper, parentPath) {
  const container = rowsContainerOf(wrapper);
  const parent = parentWrapperOf(wrapper);
  const tree = treeCounts(rowStates.get(wrapper));
  if (drawn.highlighted && wrapper.contains(drawn.highlighted)) drawn.highlighted = null;
  removeRow(wrapper);
  const day = getDayNesks();
  const siblings = parentPath.length > 0 ? childrenOf(itemAtPathIn(day, parentPath)) : day;
  renumberRows(container, siblings, parentPath);
  updateCountsUpFrom(parent, -tree.all, -tree.open);
}

// A row moved next to a sibling's row (none when the sibling is not an item, which has no row).
function drawPlaced(wrapper, besideWrapper, after, parentPath) {
  const container = rowsContainerOf(wrapper);
  keepingFocus(() => {
    if (besideWrapper) insertRow(wrapper, container, after ? nextWrapper(besideWrapper) : besideWrapper);
  });
  // A dragged row comes out of its dimmed look where it lands.
  restyleRow(wrapper);
  const day = getDayNesks();
  const siblings = parentPath.length > 0 ? childrenOf(itemAtPathIn(day, parentPath)) : day;
  renumberRows(container, siblings, parentPath);
}

// Draws a long day's rows at once up to the top-level item of this index (all of them for
// Infinity), so that a change finds the rows it touches in place.
function drawUpTo(index) {
  while (drawn.job && drawn.job.next <= index) drawSlice(Infinity);
}

// Whether the rows of a long day up to the top-level item of this index are drawn, or few enough
// to be drawn at once so that they can be shown: no more than are drawn ahead anyway.
function nearlyDrawnUpTo(index) {
  const job = drawn.job;
  if (!job || job.next > index) return true;
  return countsOf(job.items.slice(job.next, index + 1)).all <= ROWS_DRAWN_AHEAD;
}

function finishDrawing() {
  drawUpTo(Infinity);
}

// Draws the next top-level items into a chunk of their own: until the first rows fill more than
// the view (budget 0), for about `budgetMs`, or all of them.
function drawSlice(budgetMs) {
  const job = drawn.job;
  const chunk = makeChunk();
  const start = performance.now();
  const first = budgetMs === 0;
  let rows = 0;
  while (job.next < job.items.length) {
    const i = job.next;
    job.next += 1;
    const item = job.items[i];
    if (!isItem(item)) continue;
    const wrapper = createItemEl(item, [i], first);
    insertRow(wrapper, chunk);
    rows += treeCounts(rowStates.get(wrapper)).all;
    if (first ? rows >= ROWS_FIRST_DRAWN : rows >= SLICE_ROWS || performance.now() - start >= budgetMs) break;
  }
  job.rows += rows;
  // The room the chunk takes until it is first laid out: about a row's height a row.
  chunk.style.containIntrinsicSize = `auto ${rows * 2}rem`;
  if (chunk.firstElementChild) dayList().appendChild(chunk);
  if (!first) buttonsWhenNearView(chunk);
  if (job.next >= job.items.length) drawn.job = null;
}

// Whether the end of what is drawn is within two views of what shows.
function drawnEndNearView() {
  const listEl = dayList();
  return listEl.scrollTop + 3 * listEl.clientHeight >= listEl.scrollHeight;
}

function drawNextSlice() {
  const job = drawn.job;
  if (!job) return;
  job.frame = null;
  // A read brought another copy of the day: it is drawn afresh by the redraw that follows it.
  if (drawn.value !== state.nesks[state.currentDate] || drawn.day !== state.currentDate) return;
  drawSlice(SLICE_MS);
  drawNextSliceSoon();
}

// The next slice at the next frame, while rows are drawn ahead or the end is near the view.
function drawNextSliceSoon() {
  const job = drawn.job;
  if (!job || job.frame !== null) return;
  if (job.rows >= ROWS_DRAWN_AHEAD && !drawnEndNearView()) return;
  job.frame = requestAnimationFrame(drawNextSlice);
}

function stopDrawing() {
  if (drawn.job && drawn.job.frame !== null) cancelAnimationFrame(drawn.job.frame);
  drawn.job = null;
}

// The whole day anew: the first rows now, a long day's others in slices.
function drawWholeDay() {
  stopDrawing();
  releaseRoom();
  const listEl = dayList();
  listEl.replaceChildren();
  drawn.day = state.currentDate;
  drawn.value = state.nesks[state.currentDate];
  drawn.highlighted = null;
  const items = getDayNesks();
  const totals = countsOf(items);
  drawn.kidsAll = totals.all;
  drawn.kidsOpen = totals.open;
  if (items.length === 0) return;
  drawn.job = { items, next: 0, rows: 0, frame: null };
  drawSlice(0);
  drawNextSliceSoon();
}

function rowMatches(wrapper, item) {
  return typeof item.id === 'string' ? wrapper.dataset.id === item.id : wrapper.dataset.id === undefined;
}

// Brings the rows of one list in line with a fresh copy of it: rows of items still there stay
// (and keep the focus), only what differs is drawn; answers the counts of the list's trees.
function reconcileRows(list, container, parentPath) {
  const ids = new Set();
  for (const item of list) if (isItem(item) && typeof item.id === 'string') ids.add(item.id);
  const byId = new Map();
  for (let w = firstWrapperIn(container); w; w = nextWrapper(w)) {
    if (w.dataset.id !== undefined && !byId.has(w.dataset.id)) byId.set(w.dataset.id, w);
  }
  const counts = { all: 0, open: 0 };
  let next = firstWrapperIn(container);
  const drop = (wrapper) => {
    if (drawn.highlighted && wrapper.contains(drawn.highlighted)) drawn.highlighted = null;
    removeRow(wrapper);
  };
  list.forEach((item, i) => {
    if (!isItem(item)) return;
    const path = [...parentPath, i];
    while (next && !rowMatches(next, item) && !(next.dataset.id !== undefined && ids.has(next.dataset.id))) {
      const gone = next;
      next = nextWrapper(next);
      drop(gone);
    }
    let wrapper = null;
    if (next && rowMatches(next, item)) {
      wrapper = next;
      next = nextWrapper(next);
    } else if (typeof item.id === 'string' && byId.has(item.id)) {
      wrapper = byId.get(item.id);
      keepingFocus(() => insertRow(wrapper, container, next));
    }
    if (wrapper) byId.delete(wrapper.dataset.id);
    if (!wrapper || rowsContainerOf(wrapper) !== container) {
      wrapper = createItemEl(item, path);
      insertRow(wrapper, container, next);
    } else {
      reconcileRow(wrapper, item, path);
    }
    const tree = treeCounts(rowStates.get(wrapper));
    counts.all += tree.all;
    counts.open += tree.open;
  });
  while (next) {
    const gone = next;
    next = nextWrapper(next);
    drop(gone);
  }
  return counts;
}

function reconcileRow(wrapper, item, path) {
  const key = JSON.stringify(path);
  if (wrapper.dataset.path !== key) wrapper.dataset.path = key;
  const rowState = rowStates.get(wrapper);
  const kids = childrenOf(item);
  let below = { all: 0, open: 0 };
  if (kids.length > 0) {
    let box = childBoxOf(wrapper);
    if (!box) {
      box = makeChildBox();
      wrapper.insertBefore(box, wrapper.children[1] || null);
    }
    below = reconcileRows(kids, box, path);
  }
  rowState.kidsAll = below.all;
  rowState.kidsOpen = below.open;
  drawRowLook(wrapper, item);
}

// A fresh copy of the drawn day is drawn where it differs only when all of the drawn one is in
// place and the fresh one is not much longer; otherwise (the first read at start among them) it is
// drawn anew, first rows first.
function worthReconciling() {
  if (drawn.job) return false;
  const drawnTop = dayList().querySelectorAll('.day-chunk > .nesk-item-wrapper').length;
  return getDayNesks().length <= drawnTop + ROWS_FIRST_DRAWN;
}

// The same day from a fresh copy: only the rows that differ are drawn again.
function reconcileDay() {
  drawn.value = state.nesks[state.currentDate];
  const items = getDayNesks();
  if (items.length === 0) {
    drawn.highlighted = null;
    dayList().replaceChildren();
    drawn.kidsAll = 0;
    drawn.kidsOpen = 0;
    return;
  }
  const totals = reconcileRows(items, dayList(), []);
  drawn.kidsAll = totals.all;
  drawn.kidsOpen = totals.open;
}

// The item whose row has the keyboard focus, so that a redraw (a "refresh" from another window
// among them) leaves the focus on the row of that item instead of dropping it to the page.
function focusedRowItemId(listEl) {
  const row = document.activeElement;
  if (!row || row.isContentEditable || !listEl.contains(row)) return null;
  const wrapper = row.parentElement;
  return wrapper && wrapper.classList.contains('nesk-item-wrapper') && row === wrapper.firstElementChild
    ? wrapper.dataset.id ?? null
    : null;
}

function focusRowOfItemId(listEl, id) {
  if (id === null) return;
  const wrapper = listEl.querySelector(`.nesk-item-wrapper[data-id="${CSS.escape(id)}"]`);
  if (wrapper && document.activeElement !== wrapper.firstElementChild) wrapper.firstElementChild.focus();
}

// An open inline editor or sub-task row does not outlive a redraw of the day.
let endOpenEdit = null;

function closeOpenEditors() {
  if (endOpenEdit) endOpenEdit();
  document.querySelectorAll('.inline-add-row').forEach((el) => el.remove());
}

// Draws the day: a new day whole, a fresh copy of the same day where it differs; then the badge,
// the header and the add target.
function renderDay() {
  const listEl = dayList();
  const focusedId = focusedRowItemId(listEl);
  closeOpenEditors();
  if (drawn.day !== state.currentDate || (drawn.value !== state.nesks[state.currentDate] && !worthReconciling())) {
    drawWholeDay();
  } else if (drawn.value !== state.nesks[state.currentDate]) {
    reconcileDay();
  }
  drawDayMessage();
  drawBadge();
  document.getElementById('day-label').textContent = formatDate(state.currentDate);
  document.getElementById('date-picker').value = state.currentDate;
  updateDepthIndicator();
  drawHighlight();
  focusRowOfItemId(listEl, focusedId);
}

// Whether the list shows the page's current copy of the day, so that a change can be drawn by
// itself on it.
function dayIsDrawn() {
  return drawn.day === state.currentDate && drawn.value === state.nesks[state.currentDate];
}

// Makes a change of the current day and draws it: only what it touched when the list shows the
// day as it was, the whole day otherwise.
// `upTo` is the top-level index of the rows the change touches: a long day is drawn that far
// first; for none (an item added at the end of the top level) nothing more is drawn.
function changeAndDraw(change, draw, upTo = Infinity) {
  const current = dayIsDrawn();
  if (current && upTo !== null) drawUpTo(upTo);
  makeChange(state.currentDate, change);
  if (!current) {
    renderDay();
    return;
  }
  // The change may have put a copy of the day in place of the one the slices draw from.
  if (drawn.job) drawn.job.items = getDayNesks();
  draw();
  drawn.value = state.nesks[state.currentDate];
  drawDayMessage();
  updateDepthIndicator();
  drawHighlight();
}

// ---- Events of the rows, taken once for the whole list ----

function rowOfEvent(e) {
  const row = e.target instanceof Element ? e.target.closest('.nesk-row') : null;
  return row && dayList().contains(row) ? row : null;
}

const ROW_ACTIONS = {
  'add-child': (wrapper) => promptAddChild(pathOfWrapper(wrapper)),
  up: (wrapper) => moveItem(rowPath(wrapper), -1),
  down: (wrapper) => moveItem(rowPath(wrapper), 1),
  'next-day': (wrapper) => copyItemToNextDay(rowPath(wrapper)),
  delete: (wrapper) => keepingRoomOf(wrapper, () => deleteItem(rowPath(wrapper))),
};

// ---- The rows under the pointer stay in place after "×" ----

// After a click on "×", the rows that were below the deleted one do not move up under the
// pointer, nor does a list scrolled to its end scroll back: the room the deleted rows took is
// kept, at the foot of the row drawn above them, while the pointer stays over the list. So the
// second click of a double click falls on empty room instead of the next row's "×". The room
// goes when the pointer leaves the list, when a key is pressed and when another day is shown.
const heldRoom = [];

// Where the list's rows end, measured from the top of all its content, however it is scrolled.
function listContentBottom(listEl) {
  const last = listEl.lastElementChild;
  if (!last) return 0;
  return last.getBoundingClientRect().bottom - listEl.getBoundingClientRect().top + listEl.scrollTop;
}

// Adds room to the padding of one side of an element, on top of what it has.
function addRoom(el, side, px) {
  let held = heldRoom.find((h) => h.el === el && h.side === side);
  if (!held) {
    held = { el, side, inline: el.style[side], from: parseFloat(getComputedStyle(el)[side]) || 0, px: 0 };
    heldRoom.push(held);
  }
  held.px += px;
  el.style[side] = `${held.from + held.px}px`;
}

function releaseRoom() {
  for (const { el, side, inline } of heldRoom.splice(0)) el.style[side] = inline;
}

// Runs a deletion of the row's item and keeps the room that its rows took.
function keepingRoomOf(wrapper, remove) {
  const listEl = dayList();
  const above = previousWrapper(wrapper);
  const box = wrapper.parentElement;
  const parent = parentWrapperOf(wrapper);
  const scrollTop = listEl.scrollTop;
  const bottom = listContentBottom(listEl);
  const done = remove();
  const lost = bottom - listContentBottom(listEl);
  if (wrapper.isConnected || lost <= 0 || getDayNesks().length === 0) return done;
  // The room goes where the rows were: below the row above, else at the top of the child list
  // (or, when that went with its last row, below the parent's row), else at the top of the list.
  let place = [listEl, 'paddingTop'];
  if (above) place = above.isConnected ? [above, 'paddingBottom'] : null;
  else if (parent) place = box.isConnected ? [box, 'paddingTop'] : parent.isConnected ? [parent, 'paddingBottom'] : null;
  if (place) {
    addRoom(...place, lost);
    listEl.scrollTop = scrollTop;
  }
  return done;
}

// The focus ring of the rows shows after a key press until the next press of the pointer.
function wireKeysAndPointer() {
  const root = document.documentElement;
  document.addEventListener('keydown', () => {
    root.classList.add('focus-from-keys');
    releaseRoom();
  }, true);
  document.addEventListener('pointerdown', () => root.classList.remove('focus-from-keys'), true);
  dayList().addEventListener('pointerleave', releaseRoom);
}

function onRowClick(e) {
  const row = rowOfEvent(e);
  if (!row) return;
  const wrapper = row.parentElement;
  const button = e.target.closest('button[data-action]');
  if (button && row.contains(button)) {
    e.stopPropagation();
    ROW_ACTIONS[button.dataset.action](wrapper);
    return;
  }
  const text = row.children[1];
  const ref = e.target.closest('.file-ref');
  if (!ref || !text.contains(ref) || text.isContentEditable) return;
  e.stopPropagation();
  openFileRef(ref.dataset.path);
}

function onRowCheckboxChange(e) {
  const row = rowOfEvent(e);
  if (!row || e.target !== row.children[0]) return;
  e.stopPropagation();
  toggleCheck(rowPath(row.parentElement));
}

function onRowDoubleClick(e) {
  const row = rowOfEvent(e);
  if (!row) return;
  const text = row.children[1];
  if (text.contains(e.target)) startEdit(text, rowPath(row.parentElement));
}

function wireDayList() {
  const listEl = dayList();
  wireKeysAndPointer();
  // Scrolling towards the end of what is drawn, or the keyboard focus reaching the last chunk,
  // draws on; the focus must find the next row in place for Tab.
  listEl.addEventListener('scroll', drawNextSliceSoon, { passive: true });
  listEl.addEventListener('focusin', (e) => {
    const job = drawn.job;
    if (!job || !(e.target instanceof Element)) return;
    const chunk = e.target.closest('.day-chunk');
    if (chunk && chunk === listEl.lastElementChild) drawSlice(SLICE_MS);
    drawNextSliceSoon();
  });
  listEl.addEventListener('keydown', (e) => {
    const row = rowOfEvent(e);
    if (row) handleRowKeydown(e, row.parentElement);
  });
  listEl.addEventListener('change', onRowCheckboxChange);
  listEl.addEventListener('click', onRowClick);
  listEl.addEventListener('dblclick', onRowDoubleClick);
  wireRowDrag(listEl);
}

// The row keys' redraw takes the focused row away: a keyboard user goes on from the row of the
// same item, or after a deletion from the row that took its place, else the one above. A focus
// that went elsewhere meanwhile is left alone.
function focusFirstRowOf(paths) {
  if (document.activeElement && document.activeElement !== document.body) return;
  for (const path of paths) {
    const wrapper = path && wrapperAtPath(path);
    if (wrapper) {
      wrapper.firstElementChild.focus();
      return;
    }
  }
}

// The row drawn just above this one: the last row inside the sibling before it, else its parent.
function rowPathAbove(wrapper) {
  let above = previousWrapper(wrapper);
  if (!above) {
    const parent = parentWrapperOf(wrapper);
    return parent ? pathOfWrapper(parent) : null;
  }
  for (let box = childBoxOf(above); box && box.lastElementChild; box = childBoxOf(above)) {
    above = box.lastElementChild;
  }
  return pathOfWrapper(above);
}

async function handleRowKeydown(e, wrapper) {
  if (e.target.isContentEditable) return;
  const path = rowPath(wrapper);
  if (!path) return;
  if (e.key === ' ' && !e.ctrlKey && !e.metaKey) {
    e.preventDefault();
    await toggleCheck(path);
  } else if ((e.key === 'ArrowUp' || e.key === 'ArrowDown') && e.altKey) {
    e.preventDefault();
    await moveItem(path, e.key === 'ArrowUp' ? -1 : 1);
  } else if (e.key === 'Delete') {
    e.preventDefault();
    const above = rowPathAbove(wrapper);
    // The row goes at once, so the focus moves on at once, before the save is answered.
    const deleted = deleteItem(path);
    focusFirstRowOf([path, above]);
    await deleted;
  }
}

function changeDay(key) {
  state.currentDate = key;
  addItemParentPath = [];
  renderDay();
}

function goToDate(key) {
  if (key) changeDay(key);
}

function prevDay() {
  changeDay(offsetDate(state.currentDate, -1));
}

function nextDay() {
  changeDay(offsetDate(state.currentDate, 1));
}

function goToToday() {
  changeDay(todayStr());
}

function wireDayNavigation() {
  document.getElementById('tab-nesk').addEventListener('click', () => showTab('nesk'));
  document.getElementById('tab-notes').addEventListener('click', () => showTab('notes'));
  document.getElementById('btn-prev').addEventListener('click', prevDay);
  document.getElementById('btn-next').addEventListener('click', nextDay);
  document.getElementById('btn-today').addEventListener('click', goToToday);
  const picker = document.getElementById('date-picker');
  picker.addEventListener('change', () => goToDate(picker.value));
}

// ---- Item operations ----

function updateDepthIndicator() {
  const el = document.getElementById('add-depth');
  let target = null;
  if (addItemParentPath.length > 0) {
    try {
      target = getItemAtPath(addItemParentPath);
    } catch (_) {
      target = null;
    }
    // A fresh read may hold something else there; an add to it would have no parent to go to.
    if (!isItem(target)) target = null;
    if (!target) addItemParentPath = [];
  }
  if (target) {
    el.textContent = `↳ sub-task of "${target.text}"`;
    el.style.display = '';
  } else {
    el.style.display = 'none';
  }
}

// Resolves the item at a path, or nothing when the tree no longer has it.
function findItem(path) {
  return path ? itemAtPathIn(getDayNesks(), path) : null;
}

// Waits for the save of a change, which is drawn already. A failed save keeps the change for the
// next one; the day is drawn from what the page holds all the same (a save may have read the
// store again meanwhile), so that no row is left standing for an item that has moved, and the
// toast says that the change is not stored yet.
async function saveThenRedraw() {
  try {
    await saveNesks();
  } catch (error) {
    renderDay();
    showNotStoredYet(error);
    return false;
  }
  if (!dayIsDrawn()) renderDay();
  return true;
}

// A day is stored as JSON text, which the store reads back to 127 levels of nesting; each item
// takes two (itself and its list of sub-tasks) below the day's own list, so sub-tasks go 63
// items deep at most. A deeper one would make the whole day unreadable.
const MAX_ITEM_DEPTH = 63;
const TOO_DEEP = `Not added: sub-tasks go ${MAX_ITEM_DEPTH} levels deep at most`;

function tooDeepUnder(parentPath) {
  return parentPath.length + 1 > MAX_ITEM_DEPTH;
}

async function addItem(text, parentPath = []) {
  const trimmed = String(text).trim();
  if (!trimmed) return;
  if (tooDeepUnder(parentPath)) {
    showToast(TOO_DEEP);
    return;
  }
  const item = { id: generateId(), text: trimmed, checked: false, children: [] };
  let parent = null;
  if (parentPath.length > 0) {
    parent = itemRef(parentPath);
    if (!parent) return;
  }
  // The new row is drawn and scrolled to. At the end of the top level of a day still being drawn,
  // the rows before it are drawn first, unless there are many more than drawn ahead: then the
  // slices draw it in turn, as the list is scrolled to it.
  let upTo = parentPath.length > 0 ? parentPath[0] : Infinity;
  if (parentPath.length === 0 && !nearlyDrawnUpTo(Infinity)) upTo = null;
  changeAndDraw({ kind: 'add', parent, item }, () => {
    const path = pathOfId(getDayNesks(), item.id);
    if (path && drawn.job && path[0] >= drawn.job.next) updateCountsUpFrom(null, 1, 1);
    else if (path) drawAdded(path);
  }, upTo);
  await saveThenRedraw();
}

function submitAddInput() {
  const input = document.getElementById('add-input');
  const text = input.value;
  // Refused for its depth, the text stays where it was typed.
  if (text.trim() && tooDeepUnder(addItemParentPath)) {
    showToast(TOO_DEEP);
    return;
  }
  input.value = '';
  addItem(text, addItemParentPath);
}

function cycleAddTarget(step) {
  const cycle = [[], ...getAllItemPaths(getDayNesks())];
  const keys = cycle.map((p) => JSON.stringify(p));
  const at = Math.max(0, keys.indexOf(JSON.stringify(addItemParentPath)));
  addItemParentPath = cycle[(at + step + cycle.length) % cycle.length];
  // The target's row is drawn, when it is not far beyond a long day's drawn rows, and shown
  // clear of the indicator, which takes room from the list when it appears.
  if (addItemParentPath.length > 0 && dayIsDrawn() && nearlyDrawnUpTo(addItemParentPath[0])) {
    drawUpTo(addItemParentPath[0]);
  }
  renderDay();
  if (drawn.highlighted) revealRow(drawn.highlighted);
}

// WebKitGTK reports Shift+Tab (the ISO_Left_Tab key) with the key value "Unidentified", so the
// physical key is asked too.
function isTabKey(e) {
  return e.key === 'Tab' || e.code === 'Tab';
}

function handleAddInputKeydown(e) {
  if (pathAutocomplete.handleKeydown(e)) return;
  if (e.key === 'Enter') {
    e.preventDefault();
    submitAddInput();
  } else if (isTabKey(e)) {
    e.preventDefault();
    cycleAddTarget(e.shiftKey ? -1 : 1);
  } else if (e.key === 'Escape') {
    e.target.value = '';
    addItemParentPath = [];
    renderDay();
    e.target.blur();
  }
}

function wireAddInput() {
  document.getElementById('add-input').addEventListener('keydown', handleAddInputKeydown);
  document.getElementById('btn-add').addEventListener('click', submitAddInput);
}

function promptAddChild(path) {
  document.querySelectorAll('.inline-add-row').forEach((el) => el.remove());
  if (tooDeepUnder(path)) {
    showToast(TOO_DEEP);
    return;
  }
  const wrapper = wrapperAtPath(path);
  if (!wrapper) return;

  const row = document.createElement('div');
  row.className =
    'inline-add-row flex items-center gap-2 py-1 px-2 ml-5 pl-3 border-l border-border/40';
  const input = document.createElement('input');
  input.type = 'text';
  input.className = 'input flex-1 h-8 text-sm';
  input.autocomplete = 'off';
  input.placeholder = 'Sub-task name… (Enter to save, Esc to cancel)';
  const addBtn = document.createElement('button');
  addBtn.type = 'button';
  addBtn.className = 'btn-sm';
  addBtn.textContent = 'Add';
  const cancelBtn = document.createElement('button');
  cancelBtn.type = 'button';
  cancelBtn.className = 'btn-sm-ghost';
  cancelBtn.textContent = '✕';
  row.append(input, addBtn, cancelBtn);

  const submit = () => {
    const text = input.value.trim();
    row.remove();
    if (text) addItem(text, path);
  };
  input.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      submit();
    } else if (e.key === 'Escape') {
      e.preventDefault();
      row.remove();
    }
  });
  addBtn.addEventListener('click', submit);
  cancelBtn.addEventListener('click', () => row.remove());

  wrapper.appendChild(row);
  input.focus();
}

// Puts the span back as drawn, in place: a pointer press that ended the edit (a click on another
// row's check box, say) must find its element still there when the button comes up.
function closeEditorInPlace(span, row, text) {
  span.innerHTML = renderNeskText(text);
  row.draggable = true;
}

function startEdit(span, path) {
  if (span.isContentEditable) return;
  const item = findItem(path);
  if (!item) return;
  const oldText = item.text;
  const day = state.currentDate;
  // A press and move in the editor selects text; on a draggable row it would drag the row.
  const row = span.closest('[draggable]');
  row.draggable = false;
  span.contentEditable = 'true';
  span.classList.remove('truncate');
  span.textContent = oldText;
  span.focus();
  window.getSelection().selectAllChildren(span);

  let ended = false;
  const end = async (commit) => {
    if (ended) return;
    ended = true;
    if (openEditor === editor) openEditor = null;
    span.contentEditable = 'false';
    span.classList.add('truncate');
    const newText = span.textContent.trim();
    if (endOpenEdit === discard) endOpenEdit = null;
    const target = commit && newText && newText !== oldText ? currentPath(item, path) : null;
    // The span shows the item's text again, as drawn, whatever comes next.
    closeEditorInPlace(span, row, oldText);
    if (!target) {
      reportDay(day);
      return;
    }
    const wrapper = span.closest('.nesk-item-wrapper');
    changeAndDraw({ kind: 'edit', target: itemRef(target), text: newText }, () => {
      const edited = itemAtPathIn(getDayNesks(), target);
      if (edited && wrapper.isConnected) drawRowLook(wrapper, edited);
    }, target[0]);
    await saveThenRedraw();
  };
  // A redraw of the day drops the edit; what was typed is not kept.
  const discard = () => {
    end(false);
    span.blur();
  };
  endOpenEdit = discard;
  // What the editor holds, as the change Enter would make now; none while it would make none.
  const editor = {
    day,
    change() {
      // A redraw that took the editor away dropped what it held.
      if (!span.isConnected) return null;
      const text = span.textContent.trim();
      const target = text && text !== oldText ? currentPath(item, path) : null;
      return target ? { kind: 'edit', target: itemRef(target), text } : null;
    },
    commit: () => (span.isConnected ? end(true) : undefined),
  };
  openEditor = editor;
  span.addEventListener('input', () => {
    if (openEditor === editor) reportDay(day);
  });
  span.addEventListener('keydown', (e) => {
    if (e.key === 'Enter') {
      e.preventDefault();
      end(true);
      span.blur();
    } else if (e.key === 'Escape') {
      end(false);
      span.blur();
    }
  });
  span.addEventListener('blur', () => {
    // A redraw took the editor away: what was typed is dropped, and the day is drawn already.
    if (!span.isConnected) {
      ended = true;
      if (openEditor === editor) {
        openEditor = null;
        reportDay(day);
      }
    }
    end(true);
  });
}

function propagateChecked(path, list = getDayNesks()) {
  const autoCheck = settings.autoCheckParent !== false;
  for (let p = path; p.length >= 2; p = p.slice(0, -1)) {
    const parent = itemAtPathIn(list, p.slice(0, -1));
    const kids = childrenOf(parent);
    const allDone = kids.length > 0 && kids.every((c) => isItem(c) && c.checked === true);
    if (allDone && parent.checked !== true && autoCheck) {
      parent.checked = true;
    } else if (!allDone && parent.checked === true) {
      parent.checked = false;
    } else {
      return;
    }
  }
}

async function toggleCheck(path) {
  const item = findItem(path);
  if (!item) return;
  // The rows are found once the change is made: the list shows the day as before it till then.
  changeAndDraw({ kind: 'check', target: itemRef(path), checked: item.checked !== true }, () => {
    // The item and, by the parent rule, its ancestors take their marks; the counts follow.
    const wrapper = wrapperAtPath(path);
    if (wrapper) updateCountsUpFrom(wrapper, 0, 0);
  }, path[0]);
  await saveThenRedraw();
}

async function deleteItem(path) {
  if (!findItem(path)) return;
  addItemParentPath = [];
  changeAndDraw({ kind: 'delete', target: itemRef(path) }, () => {
    const wrapper = wrapperAtPath(path);
    if (wrapper) drawDeleted(wrapper, path.slice(0, -1));
    // A top-level item gone from the drawn ones: the slices go on from one place earlier.
    if (drawn.job && path.length === 1) drawn.job.next -= 1;
  }, path[0]);
  await saveThenRedraw();
}

// A change that puts an item beside a sibling, drawn by moving its row there.
function placeAndDraw(path, besidePath, beside, after) {
  changeAndDraw({ kind: 'place', target: itemRef(path), beside, after }, () => {
    const wrapper = wrapperAtPath(path);
    const besideWrapper = beside.byPosition ? null : wrapperAtPath(besidePath);
    if (wrapper) drawPlaced(wrapper, besideWrapper, after, path.slice(0, -1));
  }, Math.max(path[0], besidePath[0]));
}

// The item changes places with its neighbour; elements that are not items count as neighbours
// too, though they cannot be named, so such a move is made on this copy by position.
async function moveItem(path, direction) {
  if (!findItem(path)) return;
  const list = containerIn(getDayNesks(), path);
  const from = path[path.length - 1];
  const to = from + direction;
  if (to < 0 || to >= list.length) return;
  const neighbour = [...path.slice(0, -1), to];
  placeAndDraw(path, neighbour, itemRef(neighbour) || positionRef(neighbour), direction > 0);
  await saveThenRedraw();
}

async function dropItem(srcPath, targetPath) {
  if (!findItem(srcPath) || !findItem(targetPath)) return;
  placeAndDraw(srcPath, targetPath, itemRef(targetPath), false);
  await saveThenRedraw();
}

function parentKey(path) {
  return JSON.stringify(path.slice(0, -1));
}

// The drag events of every row, taken once for the whole list.
function wireRowDrag(listEl) {
  const siblingOfSource = (path) => dragSrcPath !== null && parentKey(dragSrcPath) === parentKey(path);
  listEl.addEventListener('dragstart', (e) => {
    const row = rowOfEvent(e);
    // Text dragged inside an open editor is the editor's, never a move of the row.
    if (!row || !row.draggable) return;
    e.stopPropagation();
    const path = pathOfWrapper(row.parentElement);
    dragSrcPath = path;
    e.dataTransfer.effectAllowed = 'move';
    e.dataTransfer.setData('text/plain', JSON.stringify(path));
    setTimeout(() => row.classList.add('opacity-30'), 0);
  });
  listEl.addEventListener('dragover', (e) => {
    const row = rowOfEvent(e);
    if (!row || !siblingOfSource(pathOfWrapper(row.parentElement))) return;
    e.preventDefault();
    e.dataTransfer.dropEffect = 'move';
    row.classList.add('drag-target');
  });
  listEl.addEventListener('dragleave', (e) => {
    const row = rowOfEvent(e);
    if (row) row.classList.remove('drag-target');
  });
  listEl.addEventListener('drop', (e) => {
    const row = rowOfEvent(e);
    if (!row) return;
    e.preventDefault();
    row.classList.remove('drag-target');
    const path = pathOfWrapper(row.parentElement);
    if (siblingOfSource(path) && JSON.stringify(dragSrcPath) !== JSON.stringify(path)) {
      dropItem(dragSrcPath, path);
    }
    dragSrcPath = null;
  });
  listEl.addEventListener('dragend', (e) => {
    const row = rowOfEvent(e);
    if (row) row.classList.remove('opacity-30');
    document.querySelectorAll('.drag-target').forEach((el) => el.classList.remove('drag-target'));
    dragSrcPath = null;
  });
}

function deepCopyItem(item, includeChecked) {
  const kids = childrenOf(item).filter((c) => isItem(c) && (includeChecked || c.checked !== true));
  return {
    id: generateId(),
    text: item.text,
    checked: includeChecked ? item.checked === true : false,
    children: kids.map((c) => deepCopyItem(c, includeChecked)),
  };
}

async function copyItemToNextDay(path) {
  const nextKey = offsetDate(state.currentDate, 1);
  const item = findItem(path);
  if (!item) return;
  const copy = deepCopyItem(item, settings.copyToNextDayIncludeChecked === true);
  makeChange(nextKey, { kind: 'add', parent: null, item: copy });
  try {
    await saveNesks();
  } catch (error) {
    showNotStoredYet(error);
    return;
  }
  showToast(`Copied to ${formatDate(nextKey).split(' — ')[0]}`);
}

// ---- Notes view ----

let notes = [];
let activeNoteId = null;
let noteSaveDebounce = null;
let noteViewMode = 'edit';

// Every save stores the whole list in place of all stored notes, so none may go out before the
// stored notes are in the list: after a failed read the saves are held back and the read is
// retried; once it succeeds, the stored notes join the ones made meanwhile and a held save goes.
let notesRead = false;
let noteSaveHeld = false;
// The notes as the store held them when this page last read or wrote them. Each save names them,
// so that only this page's own changes are stored: a note that another copy of the program made
// meanwhile is not deleted by a list that never had it.
let storedNotes = [];

// The notes typed into since the last save: the save stamps these, whichever is selected then.
const editedNoteIds = new Set();
// The last save of the notes that went out; a quit waits for it. Saves go one after another, each
// based on what the one before stored.
let notesSaving = Promise.resolve();
// Whether the page holds note changes that a save failed to store; they go with the next save,
// which is also tried again on its own.
let notesNotStored = false;
// The last failure of the notes' read, said in the list while the read is tried again.
let notesReadError = null;

async function loadNotes() {
  let stored;
  try {
    stored = await invoke('read_notes');
  } catch (error) {
    console.error('loadNotes failed:', error);
    notesReadError = String(error);
    notesReadRetry.schedule();
    return;
  }
  notesReadError = null;
  await adoptStoredNotes(Array.isArray(stored) ? stored : []);
}

// Notes made before the read came in are newer than every stored one, so they stay on top.
async function adoptStoredNotes(stored) {
  const made = new Set(notes.map((note) => note.id));
  notes = notes.concat(stored.filter((note) => !made.has(note.id)));
  storedNotes = copyJson(stored);
  notesRead = true;
  offerUnsavedOnceRead();
  if (!noteSaveHeld) return;
  noteSaveHeld = false;
  try {
    await saveNotes();
  } catch (error) {
    showNotStoredYet(error);
  }
}

const notesReadRetry = makeRetry(async () => {
  await loadNotes();
  renderNotesList();
});

const notesSaveRetry = makeRetry(async () => {
  if (!notesNotStored) return;
  try {
    await saveNotes();
  } catch (_) {
    return;
  }
  renderNotesList();
});

// Saves run one after another; with none on its way the write goes out at once, in the same turn,
// as a page that is being unloaded needs.
let notesSavesOnTheirWay = 0;

function saveNotes() {
  if (!notesRead) {
    noteSaveHeld = true;
    return Promise.resolve();
  }
  const saving = notesSavesOnTheirWay === 0 ? writeNotes() : notesSaving.then(writeNotes);
  notesSavesOnTheirWay += 1;
  const settled = saving.catch(() => {});
  notesSaving = settled.then(() => {
    notesSavesOnTheirWay -= 1;
  });
  return saving;
}

async function writeNotes() {
  const sent = copyJson(notes);
  let answer;
  try {
    answer = await invoke('write_notes', { data: sent, base: storedNotes });
  } catch (error) {
    notesNotStored = true;
    notesSaveRetry.schedule();
    throw error;
  }
  notesNotStored = false;
  notesSaveRetry.succeeded();
  storedNotes = sent;
  if (answer && typeof answer === 'object') await takeKeptNotes(answer);
  reportNotesAfterSave();
}

// A note that another writer stored anew since this page's copy was made is kept beside it: the
// store took this page's text as a new note (its `copy` id), and did not make a deletion of one.
// The other writer's notes come into the list next to this page's.
async function takeKeptNotes(answer) {
  const copies = Array.isArray(answer.copies) ? answer.copies : [];
  const kept = Array.isArray(answer.kept) ? answer.kept : [];
  const renamed = new Map(copies.map(({ id, copy }) => [id, copy]));
  for (const list of [notes, storedNotes]) {
    for (const note of list) if (renamed.has(note.id)) note.id = renamed.get(note.id);
  }
  for (const [id, copy] of renamed) {
    if (editedNoteIds.delete(id)) editedNoteIds.add(copy);
    // The report of this page's text moves to its new id with the save's own report below.
    if (reportedNotes.has(id)) {
      reportNoteStored(id);
      reportedNotes.add(copy);
    }
    if (activeNoteId === id) activeNoteId = copy;
  }
  let stored = [];
  try {
    stored = await invoke('read_notes');
  } catch (_) {
    // They come in with the next start's read; the store holds them.
  }
  const wanted = new Set([...renamed.keys(), ...kept]);
  for (const note of Array.isArray(stored) ? stored : []) {
    if (!wanted.has(note.id) || notes.some((mine) => mine.id === note.id)) continue;
    const beside = notes.findIndex((mine) => mine.id === renamed.get(note.id));
    notes.splice(beside < 0 ? 0 : beside + 1, 0, note);
    storedNotes.push(copyJson(note));
  }
  renderNotesList();
  const name = (id) => (notes.find((note) => note.id === id) || {}).name || 'Untitled';
  for (const [id] of renamed) {
    showToast(`"${name(id)}" was changed elsewhere meanwhile: yours is kept as a note of its own beside it`);
  }
  for (const id of kept) showToast(`"${name(id)}" was changed elsewhere meanwhile, so it is not deleted`);
}

// ---- The notes the store lacks, reported to the native side ----

// The notes the native side holds a report of, and those of them whose base (the stored note the
// report was made on) it has; and the content each was last reported with, so that a report
// while the user types carries only the part of the text that changed since, not all of it.
const reportedNotes = new Set();
const reportedNoteBases = new Set();
const reportedContents = new Map();

function storedNoteOf(id) {
  return storedNotes.find((note) => note.id === id) || null;
}

function sameNote(a, b) {
  return ['id', 'name', 'content', 'updated'].every((key) => (a[key] ?? '') === (b[key] ?? ''));
}

const isHighSurrogate = (code) => code >= 0xd800 && code <= 0xdbff;
const isLowSurrogate = (code) => code >= 0xdc00 && code <= 0xdfff;

// Where `before` and `after` differ: [from, to, text], `before`'s span from..to replaced by text
// gives `after`. Compared a block at a time, as the texts may be megabytes long; the span never
// splits a character that takes two UTF-16 units.
function changedSpan(before, after) {
  const shorter = Math.min(before.length, after.length);
  const BLOCK = 1024;
  let from = 0;
  while (from + BLOCK <= shorter && before.slice(from, from + BLOCK) === after.slice(from, from + BLOCK)) from += BLOCK;
  while (from < shorter && before.charCodeAt(from) === after.charCodeAt(from)) from += 1;
  if (from > 0 && isHighSurrogate(after.charCodeAt(from - 1))) from -= 1;
  let tail = 0;
  const room = shorter - from;
  while (tail + BLOCK <= room
         && before.slice(before.length - tail - BLOCK, before.length - tail)
            === after.slice(after.length - tail - BLOCK, after.length - tail)) tail += BLOCK;
  while (tail < room && before.charCodeAt(before.length - tail - 1) === after.charCodeAt(after.length - tail - 1)) tail += 1;
  if (tail > 0 && isLowSurrogate(after.charCodeAt(after.length - tail))) tail -= 1;
  return [from, before.length - tail, after.slice(from, after.length - tail)];
}

// The note as typed, with the stamp it gets at its save: its whole content the first time and on
// each new base, and after that only what changed.
function reportNote(note) {
  const header = {
    note: note.id,
    name: note.name,
    updated: editedNoteIds.has(note.id) ? new Date().toISOString() : note.updated,
  };
  if (!reportedNoteBases.has(note.id)) {
    header.base = storedNoteOf(note.id);
    reportedNoteBases.add(note.id);
  }
  reportedNotes.add(note.id);
  const before = reportedContents.get(note.id);
  reportedContents.set(note.id, note.content);
  if (before === undefined || 'base' in header) {
    keepUnsaved(header, note.content);
    return;
  }
  const [from, to, text] = changedSpan(before, note.content);
  Object.assign(header, { from, to, length: note.content.length });
  keepUnsaved(header, text);
}

function reportNoteDeleted(id) {
  const base = storedNoteOf(id);
  reportedNoteBases.delete(id);
  reportedContents.delete(id);
  if (!base) {
    reportNoteStored(id);
    return;
  }
  reportedNotes.add(id);
  keepUnsaved({ note: id, deleted: true, base });
}

function reportNoteStored(id) {
  reportedNotes.delete(id);
  reportedNoteBases.delete(id);
  reportedContents.delete(id);
  keepUnsaved({ note: id });
}

// After a save each reported note's base is what the save stored: a note stored as it stands
// has nothing left, one typed into meanwhile is reported again on its new base, and so is a
// deletion still to store.
function reportNotesAfterSave() {
  for (const id of [...reportedNotes]) {
    reportedNoteBases.delete(id);
    const note = notes.find((mine) => mine.id === id);
    const stored = storedNoteOf(id);
    if (note && !(stored && sameNote(stored, note))) reportNote(note);
    else if (!note && stored) reportNoteDeleted(id);
    else reportNoteStored(id);
  }
}

function activeNote() {
  return notes.find((note) => note.id === activeNoteId);
}

function scheduleNoteSave() {
  clearTimeout(noteSaveDebounce);
  noteSaveDebounce = setTimeout(saveAfterEdits, 400);
}

// Stamps the notes edited since the last save and saves; a failure is shown and the change goes
// with the next save. Answers whether the store took it.
async function saveAfterEdits() {
  clearTimeout(noteSaveDebounce);
  noteSaveDebounce = null;
  const edited = notes.filter((note) => editedNoteIds.has(note.id));
  editedNoteIds.clear();
  if (edited.length === 0) return true;
  const now = new Date().toISOString();
  for (const note of edited) note.updated = now;
  try {
    await saveNotes();
  } catch (error) {
    showNotStoredYet(error);
    return false;
  }
  renderNotesList();
  return true;
}

async function createNote() {
  const note = { id: generateId(), name: '', content: '', updated: new Date().toISOString() };
  notes.unshift(note);
  reportNote(note);
  try {
    await saveNotes();
  } catch (error) {
    showNotStoredYet(error);
    return;
  }
  selectNote(note.id);
  setTimeout(() => document.getElementById('note-title').focus(), 0);
}

async function deleteActiveNote() {
  const note = activeNote();
  if (!note) return;
  if (!window.confirm(`Delete note "${note.name || 'Untitled'}"?`)) return;
  notes = notes.filter((other) => other.id !== note.id);
  activeNoteId = null;
  editedNoteIds.delete(note.id);
  reportNoteDeleted(note.id);
  // The editor leaves the note at once: whether or not the deletion is stored yet, what is typed
  // next must not go into a note that is in no list.
  renderNotesList();
  showNoteEditor(null);
  try {
    await saveNotes();
  } catch (error) {
    showNotStoredYet(error);
  }
}

function selectNote(id) {
  activeNoteId = id;
  renderNotesList();
  showNoteEditor(id);
}

function showNoteBody(mode) {
  const preview = mode === 'preview';
  document.getElementById('note-content').classList.toggle('hidden', preview);
  document.getElementById('note-preview').classList.toggle('hidden', !preview);
}

function fillNotePreview(note) {
  document.getElementById('note-preview').innerHTML = renderNoteContent(note.content);
}

function showNoteEditor(id) {
  const controls = document.getElementById('note-title-controls');
  const emptyState = document.getElementById('note-empty-state');
  if (id === null) {
    controls.classList.add('hidden');
    emptyState.classList.remove('hidden');
    document.getElementById('note-content').classList.add('hidden');
    document.getElementById('note-preview').classList.add('hidden');
    return;
  }
  const note = notes.find((candidate) => candidate.id === id);
  if (!note) return;
  controls.classList.remove('hidden');
  emptyState.classList.add('hidden');
  document.getElementById('note-title').value = note.name;
  document.getElementById('note-content').value = note.content;
  showNoteBody(noteViewMode);
  if (noteViewMode === 'preview') fillNotePreview(note);
}

function setNoteViewMode(mode) {
  noteViewMode = mode;
  const preview = mode === 'preview';
  showNoteBody(mode);
  const note = activeNote();
  if (preview && note) fillNotePreview(note);
  markChosenButton(document.getElementById('btn-note-edit'), !preview, 'text-foreground');
  markChosenButton(document.getElementById('btn-note-preview'), preview, 'text-foreground');
}

const NOTE_BUTTON_CLASS = 'block w-full shrink-0 truncate rounded-md px-3 py-1.5 text-left text-sm';

function renderNotesList() {
  const list = document.getElementById('notes-list');
  if (!list) return;
  list.replaceChildren();
  if (!notesRead && notesReadError !== null) {
    // Said instead of "No notes yet", which would read as if the stored notes were gone.
    const failed = document.createElement('p');
    failed.id = 'notes-read-error';
    failed.className = 'px-2 py-4 text-center text-xs text-destructive select-text';
    failed.textContent = `The notes could not be read: ${notesReadError}. Trying again…`;
    list.append(failed);
  }
  if (notes.length === 0) {
    if (list.children.length > 0) return;
    const empty = document.createElement('p');
    empty.className = 'px-2 py-4 text-center text-xs text-muted-foreground select-none';
    empty.textContent = 'No notes yet';
    list.append(empty);
    return;
  }
  for (const note of notes) {
    const button = document.createElement('button');
    button.type = 'button';
    const label = note.name || 'Untitled';
    button.textContent = label;
    button.title = label;
    const look = note.id === activeNoteId
      ? 'bg-accent text-foreground font-medium'
      : 'text-foreground hover:bg-accent/50';
    button.className = `${NOTE_BUTTON_CLASS} ${look}`;
    button.addEventListener('click', () => selectNote(note.id));
    list.append(button);
  }
}

const FENCE = '```';

function renderNoteContent(content) {
  const lines = content.split('\n');
  let html = '';
  for (let i = 0; i < lines.length; i += 1) {
    if (!lines[i].startsWith(FENCE)) {
      html += `${renderInlineCode(escHtml(lines[i]))}\n`;
      continue;
    }
    // A fence without a closing line runs to the end; words after either fence are dropped.
    const block = [];
    for (i += 1; i < lines.length && !lines[i].startsWith(FENCE); i += 1) {
      block.push(escHtml(lines[i]));
    }
    html += `<pre class="code-block"><code>${block.join('\n')}</code></pre>`;
  }
  return `<div class="note-preview-text">${html}</div>`;
}

function renderInlineCode(text) {
  return text.replace(/`([^`\n]+)`/g, '<code class="inline-code">$1</code>');
}

function editActiveNote(field) {
  return (event) => {
    const note = activeNote();
    if (!note) return;
    note[field] = event.target.value;
    editedNoteIds.add(note.id);
    reportNote(note);
    scheduleNoteSave();
  };
}

function wireNotesView() {
  listenOn('btn-new-note', 'click', createNote);
  listenOn('btn-delete-note', 'click', deleteActiveNote);
  listenOn('btn-note-edit', 'click', () => setNoteViewMode('edit'));
  listenOn('btn-note-preview', 'click', () => setNoteViewMode('preview'));
  listenOn('note-title', 'input', editActiveNote('name'));
  listenOn('note-content', 'input', editActiveNote('content'));
}

// Stores at once what the page holds unsaved: an open inline edit as if Enter had been pressed,
// the note edits still waiting for their timer, notes and days whose save failed; answers once
// the store has taken them or refused. The native side calls it before the program ends; the page
// calls it when it is hidden or unloaded. What the store refuses the native side has from the
// page's reports, and keeps for the next start.
async function savePendingEdits() {
  if (openEditor) openEditor.commit();
  if (noteSaveDebounce !== null) await saveAfterEdits();
  await notesSaving;
  if (notesNotStored) await saveNotes().catch(() => {});
  await saveNesks().catch(() => {});
}

// A save that failed goes at once when the window is shown again or takes the focus.
function retryWhenShown() {
  if (pendingChanges.size > 0) retryDaySave();
  if (notesNotStored) notesSaveRetry.schedule();
}

function saveWhenHidden() {
  document.addEventListener('visibilitychange', () => {
    if (document.visibilityState === 'hidden') savePendingEdits();
    else retryWhenShown();
  });
  window.addEventListener('focus', retryWhenShown);
  window.addEventListener('pagehide', () => savePendingEdits());
}

// ---- What an earlier end of the program could not store ----

let unsavedOffered = false;

// Offered once both reads are in, so that what is put back is made again on what the store holds.
async function offerUnsavedOnceRead() {
  if (unsavedOffered || !nesksRead || !notesRead) return;
  unsavedOffered = true;
  let entries;
  try {
    entries = await invoke('read_unsaved');
  } catch (_) {
    return;
  }
  if (!Array.isArray(entries) || entries.length === 0) return;
  showUnsavedOffer(entries);
}

function unsavedSummary(entries) {
  const days = new Set();
  let noteCount = 0;
  for (const entry of entries) {
    for (const day of Object.keys(entry.days || {})) days.add(day);
    noteCount += Array.isArray(entry.notes) ? entry.notes.length : 0;
  }
  const parts = [];
  if (days.size > 0) parts.push(`the changes of ${[...days].sort().join(', ')}`);
  if (noteCount > 0) parts.push(noteCount === 1 ? '1 note' : `${noteCount} notes`);
  return parts.join(' and ');
}

function showUnsavedOffer(entries) {
  const bar = document.getElementById('unsaved-bar');
  document.getElementById('unsaved-text').textContent =
    `Nesk could not store ${unsavedSummary(entries)} when it last ended.`;
  const close = () => bar.classList.add('hidden');
  document.getElementById('unsaved-put-back').onclick = async () => {
    close();
    putBackUnsaved(entries);
    await invoke('drop_unsaved').catch(() => {});
    renderDay();
    renderNotesList();
    saveInBackground();
    saveNotes().catch((error) => showNotStoredYet(error));
  };
  document.getElementById('unsaved-discard').onclick = async () => {
    if (!window.confirm(`Discard ${unsavedSummary(entries)}?`)) return;
    close();
    await invoke('drop_unsaved').catch(() => {});
  };
  bar.classList.remove('hidden');
}

// The changes come before any the page has made since, oldest end first, and are made again on
// the days as stored; a note goes back as typed with the stored note it was made on, so that the
// store keeps both when another writer changed it since.
function putBackUnsaved(entries) {
  const recovered = new Map();
  for (const entry of entries) {
    for (const [day, held] of Object.entries(entry.days || {})) {
      if (!held || !Array.isArray(held.changes)) continue;
      if (!recovered.has(day)) recovered.set(day, []);
      recovered.get(day).push(...held.changes);
    }
    for (const held of Array.isArray(entry.notes) ? entry.notes : []) putBackNote(held);
  }
  for (const [day, changes] of recovered) {
    pendingChanges.set(day, [...changes, ...(pendingChanges.get(day) || [])]);
    state.nesks[day] = replayChanges(storedDays.get(day), pendingChanges.get(day));
    reportDay(day);
  }
}

function putBackNote(held) {
  if (!held || typeof held !== 'object') return;
  const note = held.note && typeof held.note === 'object' ? held.note : null;
  const id = note ? note.id : held.id;
  if (typeof id !== 'string') return;
  storedNotes = storedNotes.filter((stored) => stored.id !== id);
  if (held.base && typeof held.base === 'object') storedNotes.push(copyJson(held.base));
  reportedNoteBases.delete(id);
  const at = notes.findIndex((mine) => mine.id === id);
  if (!note) {
    if (at >= 0) notes.splice(at, 1);
    if (activeNoteId === id) activeNoteId = null;
    reportNoteDeleted(id);
    return;
  }
  const back = { id, name: String(note.name ?? ''), content: String(note.content ?? ''),
                 updated: String(note.updated ?? '') };
  if (at >= 0) notes[at] = back;
  else notes.unshift(back);
  reportNote(back);
  if (activeNoteId === id) showNoteEditor(id);
}

// ---- Start-up ----

async function subscribe(event, handler) {
  try {
    await listen(event, handler);
  } catch (e) {
    console.error(`listen ${event} failed:`, e);
  }
}

// A key pressed at once after the page appeared counts like any later one: the add input is wired
// before the reads, and an add made meanwhile joins the stored items once they are in.
function wireAddInputWithCompletion() {
  const addInput = document.getElementById('add-input');
  pathAutocomplete = createPathAutocomplete(
    addInput,
    document.getElementById('path-dropdown'),
    () => settings.basePath || '',
  );
  addInput.addEventListener('input', () => pathAutocomplete.update());
  wireAddInput();
}

async function init() {
  wireDayList();
  renderDay();
  wireAddInputWithCompletion();
  await Promise.allSettled([loadSettings(), loadNesks(), loadNotes()]);
  renderDay();
  renderNotesList();
  wireDayNavigation();

  await subscribe('focus-add-input', () => {
    showTab('nesk');
    goToToday();
    document.getElementById('add-input').focus();
  });
  await subscribe('refresh', async () => {
    await loadNesks();
    renderDay();
  });
  await subscribe('focus-notes', () => showTab('notes'));

  wireSettingsDialog();
  wireNotesView();
  saveWhenHidden();
}

document.addEventListener('DOMContentLoaded', init);
