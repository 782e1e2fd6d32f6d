'use strict';
// The "@" path completion, driven through the quick-add page's add input against a real folder.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openBrowser } = require('./harness');

const HOSTILE_NAME = '<img src=x onerror="window.__pwned=1">.txt';

let browser;
let base;
let bigBase;

const BIG_FOLDER_SIZE = 20000;
const bigName = (i) => `entry-${String(i).padStart(5, '0')}.txt`;

function makeTree(root, tree) {
  for (const [name, content] of Object.entries(tree)) {
    const target = path.join(root, name);
    if (content === null) {
      fs.writeFileSync(target, '');
    } else {
      fs.mkdirSync(target);
      makeTree(target, content);
    }
  }
}

before(async () => {
  base = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-completion-'));
  makeTree(base, {
    Docs: { 'a.txt': null, 'b.md': null },
    Empty: {},
    odd: { [HOSTILE_NAME]: null },
    src: { Macros: {}, 'main.c': null, Makefile: null, 'util.c': null },
    'notes.txt': null,
  });
  bigBase = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-completion-big-'));
  for (let i = 0; i < BIG_FOLDER_SIZE; i += 1) fs.writeFileSync(path.join(bigBase, bigName(i)), '');
  browser = await openBrowser();
});

after(async () => {
  await browser.close();
  fs.rmSync(base, { recursive: true, force: true });
  fs.rmSync(bigBase, { recursive: true, force: true });
});

// The quick-add page with the completion's base folder read from the settings.
async function openAdder(basePath, options = {}) {
  const page = await browser.load('adder/index.html', {
    ...options,
    store: { settings: { basePath }, ...(options.store || {}) },
  });
  await page.waitFor(`return basePath === ${JSON.stringify(basePath)}`);
  return page;
}

// Puts text into the add input with the caret at `caret` (the end by default) and lets the
// completion read it, as an input event would.
async function typeText(page, text, caret = text.length) {
  await page.run(`
    const input = document.getElementById('add-input');
    input.focus();
    input.value = ${JSON.stringify(text)};
    input.setSelectionRange(${caret}, ${caret});
    return pathAutocomplete.update();
  `);
}

// What the list shows: null when hidden, else its labels and the selected row's position.
async function shown(page) {
  return page.run(`
    const list = document.getElementById('path-dropdown');
    if (list.classList.contains('hidden')) return null;
    const rows = [...list.children];
    return {
      labels: rows.map((row) => row.lastChild.textContent),
      icons: rows.map((row) => row.firstChild.textContent),
      selected: rows.findIndex((row) => row.classList.contains('selected')),
    };
  `);
}

async function inputState(page) {
  return page.run(`
    const input = document.getElementById('add-input');
    return { value: input.value, caret: input.selectionStart };
  `);
}

async function press(page, key) {
  await page.find('#add-input').sendKeys(key);
}

test('what the list shows for a reference at the caret', async (t) => {
  const rootRows = ['Docs/', 'Empty/', 'odd/', 'src/', 'notes.txt'];
  const cases = [
    { name: 'an empty base folder lists nothing', basePath: '', text: '@', rows: null, call: null },
    {
      name: 'a base folder ending in a backslash, a folder part and a filter in any case',
      basePath: () => `${base}\\`,
      text: 'fix @src/ma',
      rows: ['Macros/', 'main.c', 'Makefile'],
      call: () => `${base}/src`,
    },
    {
      name: 'trailing separators of both kinds are dropped',
      basePath: () => `${base}/\\/`,
      text: '@Do',
      rows: ['Docs/'],
      call: () => base,
    },
    { name: '"@" alone lists the whole base folder', basePath: () => base, text: '@', rows: rootRows, call: () => base },
    { name: 'a blank after "@" ends the reference', basePath: () => base, text: '@ x', rows: null, call: null },
    { name: 'an "@" inside a word counts', basePath: () => base, text: 'mail@no', rows: ['notes.txt'], call: () => base },
    { name: 'no "@" before the caret', basePath: () => base, text: 'plain text', rows: null, call: null },
    { name: 'a filter that leaves nothing', basePath: () => base, text: '@zzz', rows: null, call: () => base },
    { name: 'a missing folder', basePath: () => base, text: '@nowhere/', rows: null, call: () => `${base}/nowhere` },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const basePath = typeof c.basePath === 'function' ? c.basePath() : c.basePath;
      const page = await openAdder(basePath);
      await typeText(page, c.text);
      const view = await shown(page);
      assert.deepEqual(view && view.labels, c.rows);
      if (c.rows) assert.equal(view.selected, 0);
      const calls = await page.calls('list_dir');
      assert.deepEqual(calls.map((call) => call.args.path), c.call ? [c.call()] : []);
    });
  }
});

test('folders and files are told apart by their icons', async () => {
  const page = await openAdder(base);
  await typeText(page, '@');
  const view = await shown(page);
  assert.deepEqual(view.icons, ['▸', '▸', '▸', '▸', '·']);
});

test('typing in the real input opens and narrows the list', async () => {
  const page = await openAdder(base);
  await page.find('#add-input').sendKeys('see @');
  await page.waitFor(`return !document.getElementById('path-dropdown').classList.contains('hidden')`);
  await page.find('#add-input').sendKeys('s');
  await page.waitFor(`return document.getElementById('path-dropdown').children.length === 1`);
  assert.deepEqual((await shown(page)).labels, ['src/']);
});

test('drilling into a folder and picking a file', async () => {
  const page = await openAdder(base);
  await typeText(page, '@Do');
  await press(page, page.key.ENTER);
  await page.waitFor(`return document.getElementById('path-dropdown').textContent.includes('a.txt')`);
  assert.deepEqual(await inputState(page), { value: '@Docs/', caret: 6 });
  assert.deepEqual(await shown(page), { labels: ['a.txt', 'b.md'], icons: ['·', '·'], selected: 0 });

  await press(page, page.key.ENTER);
  assert.deepEqual(await inputState(page), { value: '@Docs/a.txt', caret: 11 });
  assert.equal(await shown(page), null);
  assert.deepEqual(await page.calls('write_nesks'), [], 'Enter on the list adds no item');
});

test('picking with the caret in the middle keeps the text after it', async () => {
  const page = await openAdder(base);
  await typeText(page, 'see @sr later', 'see @sr'.length);
  assert.deepEqual((await shown(page)).labels, ['src/']);
  await press(page, page.key.TAB);
  await page.waitFor(`return document.getElementById('path-dropdown').textContent.includes('main.c')`);
  assert.deepEqual(await inputState(page), { value: 'see @src/ later', caret: 'see @src/'.length });
});

test('a mouse-down on a row picks it and keeps the focus in the input', async () => {
  const page = await openAdder(base);
  await typeText(page, '@');
  const rows = await page.driver.findElements({ css: '#path-dropdown > div' });
  await rows[4].click();
  assert.deepEqual(await inputState(page), { value: '@notes.txt', caret: 10 });
  assert.equal(await shown(page), null);
  assert.equal(await page.run(`return document.activeElement.id`), 'add-input');
});

test('the arrow keys move the selection and wrap around', async () => {
  const page = await openAdder(base);
  await typeText(page, '@');
  const steps = [
    [page.key.ARROW_UP, 4],
    [page.key.ARROW_DOWN, 0],
    [page.key.ARROW_DOWN, 1],
    [page.key.ARROW_UP, 0],
  ];
  for (const [key, selected] of steps) {
    await press(page, key);
    assert.equal((await shown(page)).selected, selected);
  }
});

test('while the list is shown it takes Enter, Tab and Escape from the page', async () => {
  const page = await openAdder(base, {
    store: { nesks: {}, settings: { basePath: base } },
  });
  await typeText(page, '@no');
  await press(page, page.key.ESCAPE);
  assert.equal(await shown(page), null);
  assert.deepEqual(await inputState(page), { value: '@no', caret: 3 }, 'the input keeps its text');
  assert.deepEqual(await page.calls('hide_adder'), [], 'the window stays');

  await press(page, page.key.ESCAPE);
  assert.equal((await inputState(page)).value, '');
  assert.equal((await page.calls('hide_adder')).length, 1);

  await typeText(page, 'x @Do');
  await press(page, 'c');
  await page.waitFor(`return document.getElementById('add-input').value === 'x @Doc'`);
  await page.waitFor(`return document.getElementById('path-dropdown').textContent === '▸Docs/'`);
  await press(page, page.key.TAB);
  await page.waitFor(`return document.getElementById('path-dropdown').textContent.includes('b.md')`);
  assert.deepEqual(await page.run('return addItemParentPath'), [], 'Tab moved no add target');
  assert.equal((await inputState(page)).value, 'x @Docs/');

  await press(page, page.key.chord(page.key.SHIFT, page.key.TAB));
  assert.equal((await inputState(page)).value, 'x @Docs/a.txt', 'Shift+Tab picks too');
  assert.deepEqual(await page.run('return addItemParentPath'), []);
});

test('drilling into an empty folder hides the list', async () => {
  const page = await openAdder(base);
  await typeText(page, '@Em');
  await press(page, page.key.ENTER);
  await page.waitFor(`return document.getElementById('path-dropdown').classList.contains('hidden')`);
  assert.equal((await inputState(page)).value, '@Empty/');
  assert.deepEqual((await page.calls('list_dir')).map((c) => c.args.path), [base, `${base}/Empty`]);
});

test('a rejected listing hides the list and leaves the text', async () => {
  const page = await openAdder(base, { fail: { list_dir: 'always' } });
  await typeText(page, '@');
  assert.equal(await shown(page), null);
  assert.equal((await inputState(page)).value, '@');
});

test('an answer that arrives after the reference was typed past does not reopen the list', async () => {
  const page = await openAdder(base, { delay: { list_dir: 100 } });
  const reopened = await page.run(`
    const input = document.getElementById('add-input');
    input.focus();
    input.value = '@';
    const first = pathAutocomplete.update();
    input.value = '@ ';
    pathAutocomplete.update();
    await first;
    return !document.getElementById('path-dropdown').classList.contains('hidden');
  `);
  assert.equal(reopened, false);
});

test('losing the focus hides the list', async () => {
  const page = await openAdder(base);
  await typeText(page, '@');
  await page.run(`document.getElementById('add-input').blur()`);
  await page.waitFor(`return document.getElementById('path-dropdown').classList.contains('hidden')`);
  assert.equal(await shown(page), null);
});

test('a file name made of mark-up is shown as text', async () => {
  const page = await openAdder(base);
  await typeText(page, '@odd/');
  assert.deepEqual((await shown(page)).labels, [HOSTILE_NAME]);
  assert.equal(await page.run(`return document.querySelectorAll('#path-dropdown img').length`), 0);
  await press(page, page.key.ENTER);
  assert.equal((await inputState(page)).value, `@odd/${HOSTILE_NAME}`);
  assert.equal(await page.run('return window.__pwned === undefined'), true);
});

// Where the list of a large folder stands: the rows drawn, the entries of the rows that show
// (inside the list's visible box), the selected entry, and whether the list scrolls as tall as
// all its entries.
function bigListView(page) {
  return page.run(`
    const list = document.getElementById('path-dropdown');
    const box = list.getBoundingClientRect();
    const rows = [...list.children];
    const visible = rows.filter((row) => {
      const r = row.getBoundingClientRect();
      return r.top >= box.top - 0.5 && r.bottom <= box.bottom + 0.5;
    });
    const selected = rows.find((row) => row.classList.contains('selected'));
    const rowHeight = rows[0].offsetHeight;
    return {
      drawn: rows.length,
      visible: visible.map((row) => row.lastChild.textContent),
      selected: selected ? selected.lastChild.textContent : null,
      selectedVisible: visible.includes(selected),
      fullHeight: Math.abs(list.scrollHeight - list.clientTop * 2 - rowHeight * ${BIG_FOLDER_SIZE}) <= rowHeight * 2,
    };
  `);
}

test('a folder of 20,000 entries: a bounded number of rows drawn, the rest on scroll', async () => {
  const page = await openAdder(bigBase);
  await typeText(page, '@');
  let view = await bigListView(page);
  assert.ok(view.drawn <= 200, `${view.drawn} rows drawn`);
  assert.equal(view.fullHeight, true, 'the list scrolls as tall as all its entries');
  assert.equal(view.visible[0], bigName(0));
  assert.equal(view.selected, bigName(0));
  assert.equal(view.selectedVisible, true);

  // ArrowUp wraps around to the last entry, which is drawn and scrolled into view.
  await press(page, page.key.ARROW_UP);
  view = await bigListView(page);
  assert.equal(view.selected, bigName(BIG_FOLDER_SIZE - 1));
  assert.equal(view.selectedVisible, true);
  assert.equal(view.visible.at(-1), bigName(BIG_FOLDER_SIZE - 1));
  assert.ok(view.drawn <= 200, `${view.drawn} rows drawn`);

  // Scrolled by hand to the middle, the rows there are drawn, and a click picks the one clicked.
  await page.run(`
    const list = document.getElementById('path-dropdown');
    list.scrollTop = list.scrollHeight / 2;
    await new Promise((resolve) => list.addEventListener('scroll', resolve, { once: true }));
    await new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(resolve)));`);
  view = await bigListView(page);
  const middle = Number(/entry-(\d+)/.exec(view.visible[0])[1]);
  assert.ok(Math.abs(middle - BIG_FOLDER_SIZE / 2) <= 10, `the rows at the middle show ${view.visible}`);
  assert.deepEqual(view.visible, view.visible.map((_, i) => bigName(middle + i)));
  const row = await page.driver.executeScript(`
    return [...document.getElementById('path-dropdown').children]
      .find((row) => row.lastChild.textContent === arguments[0]);`, bigName(middle + 1));
  await row.click();
  assert.equal((await inputState(page)).value, `@${bigName(middle + 1)}`);

  // ArrowDown walks on from where the list stands, each row drawn as it comes into view.
  await typeText(page, '@entry-1999');
  assert.deepEqual((await shown(page)).labels, Array.from({ length: 10 }, (_, i) => bigName(19990 + i)));
  for (let i = 0; i < 12; i += 1) await press(page, page.key.ARROW_DOWN);
  view = await bigListView(page);
  assert.equal(view.selected, bigName(19992));
  assert.equal(view.selectedVisible, true);
});
