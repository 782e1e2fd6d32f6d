'use strict';
// "@" file references under an add input: lists the base folder's entries above the input, narrows
// them as the user types, and writes the picked entry into the text. Folders are written with a
// trailing "/" and listed at once, so the user walks down the tree.

// The page scripts that load this one declare `invoke` themselves; keep ours under its own name.
const pathCompletionApi = window.nesk;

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
    row.className = 'flex items-center gap-1.5 px-2 py-1 cursor-pointer select-none rounded-sm';
    row.classList.add(...(position === index ? ['bg-accent'] : ['hover:bg-accent/50']));
    const icon = document.createElement('span');
    icon.className = 'w-4 shrink-0 text-center text-xs text-muted-foreground';
    icon.textContent = entry.is_dir ? '▸' : '·';
    const label = document.createElement('span');
    label.className = 'min-w-0 truncate font-mono text-xs';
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
