'use strict';
// The quick-pick page: today's open items, the filter, the selection and checking off.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openBrowser } = require('./harness');
const { todayKey, item } = require('./day-items');

let browser;
before(async () => {
  browser = await openBrowser();
});
after(() => browser.close());

const TODAY = todayKey();

const SHOPPING = [
  item('m', 'buy milk'),
  item('s', 'sell the car'),
  item('g', 'Go buying', [item('g1', 'shoes')]),
  item('d', 'done already', [item('d1', 'buy hidden child')], true),
];

async function openPicker(options = {}) {
  const page = await browser.load('picker/index.html', options);
  await page.waitFor(`return document.getElementById('item-list').children.length > 0`);
  return page;
}

// The rows as drawn, and the position of the selected one.
async function view(page) {
  return page.run(`
    const rows = [...document.querySelectorAll('#item-list > .picker-item')];
    return {
      rows: rows.length ? rows.map((row) => row.textContent)
                        : [document.getElementById('item-list').textContent],
      selected: rows.findIndex((row) => row.classList.contains('selected')),
    };
  `);
}

async function filter(page, text) {
  await page.find('#filter-input').sendKeys(text);
}

test('the list in pre-order, without checked items and their subtrees', async () => {
  const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } } });
  assert.deepEqual(await view(page), {
    rows: ['buy milk', 'sell the car', 'Go buying', '↳ shoes'],
    selected: 0,
  });
  const indents = await page.run(
    `return [...document.querySelectorAll('.picker-item')].map((row) => row.style.marginLeft)`,
  );
  assert.deepEqual(indents, ['0px', '0px', '0px', '14px']);
  assert.equal(await page.run('return document.activeElement.id'), 'filter-input');
});

test('the filter is trimmed, ignores case and keeps the list order', async (t) => {
  const cases = [
    { query: ' BUY ', rows: ['buy milk', 'Go buying'] },
    { query: 'o', rows: ['Go buying', '↳ shoes'] },
    { query: 'zzz', rows: ['No matches'] },
  ];
  for (const c of cases) {
    await t.test(JSON.stringify(c.query), async () => {
      const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } } });
      await page.find('#filter-input').sendKeys(page.key.ARROW_DOWN);
      await filter(page, c.query);
      const shown = await view(page);
      assert.deepEqual(shown.rows, c.rows);
      assert.equal(shown.selected, c.rows[0] === 'No matches' ? -1 : 0);
    });
  }
});

test('the empty list tells no open items from no matches', async (t) => {
  const cases = [
    { name: 'no list for today', options: { store: { nesks: { '2001-01-01': SHOPPING } } } },
    { name: 'everything checked', options: { store: { nesks: { [TODAY]: [item('x', 'x', [], true)] } } } },
    { name: 'a failed read', options: { store: { nesks: { [TODAY]: SHOPPING } }, fail: { get_nesks_for_picker: 1 } } },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPicker(c.options);
      assert.deepEqual((await view(page)).rows, ['No unchecked tasks for today']);
      await filter(page, 'x');
      assert.deepEqual((await view(page)).rows, ['No unchecked tasks for today']);
    });
  }
});

test('the selection stays within the list', async () => {
  const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } } });
  const steps = [
    ['ARROW_UP', 0],
    ['ARROW_DOWN', 1],
    ['ARROW_DOWN', 2],
    ['ARROW_DOWN', 3],
    ['ARROW_DOWN', 3],
    ['ARROW_UP', 2],
  ];
  for (const [key, selected] of steps) {
    await page.find('#filter-input').sendKeys(page.key[key]);
    assert.equal((await view(page)).selected, selected, `after ${key}`);
  }
});

test('the keys work wherever the focus is', async () => {
  const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } } });
  await page.run(`document.getElementById('filter-input').blur()`);
  await page.find('body').sendKeys(page.key.ARROW_DOWN);
  assert.equal((await view(page)).selected, 1);
  await page.find('body').sendKeys(page.key.ESCAPE);
  assert.equal((await page.calls('hide_picker')).length, 1);
});

test('Enter on an empty list checks nothing', async () => {
  const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } } });
  await filter(page, 'nothing like this');
  await page.find('#filter-input').sendKeys(page.key.ENTER);
  await page.run('return new Promise((resolve) => setTimeout(resolve, 0))');
  assert.deepEqual(await page.calls('check_item'), []);
});

test('checking removes the row, keeps the filter and selects the first row', async () => {
  const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } } });
  await filter(page, 'buy');
  await page.find('#filter-input').sendKeys(page.key.ENTER);
  await page.waitFor(`return document.querySelectorAll('.picker-item').length === 1`);
  assert.deepEqual(await page.calls('check_item'), [
    { cmd: 'check_item', args: { dateStr: TODAY, itemId: 'm' } },
  ]);
  assert.deepEqual(await view(page), { rows: ['Go buying'], selected: 0 });
  assert.equal(await page.run(`return document.getElementById('filter-input').value`), 'buy');
  assert.equal((await page.store()).nesks[TODAY][0].checked, true);
  assert.deepEqual(await page.calls('hide_picker'), [], 'the window stays');
});

test('checking the last open child leaves its parent listed', async () => {
  const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } } });
  const rows = await page.driver.findElements({ css: '.picker-item' });
  await rows[3].click();
  await page.waitFor(`return document.querySelectorAll('.picker-item').length === 3`);
  assert.deepEqual((await view(page)).rows, ['buy milk', 'sell the car', 'Go buying']);
  const stored = (await page.store()).nesks[TODAY][2];
  assert.equal(stored.checked, false);
  assert.equal(stored.children[0].checked, true);
});

test('a failed check is reported and the list reloaded all the same', async () => {
  const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } }, fail: { check_item: 1 } });
  await page.run('return selectItem(0)');
  assert.equal((await page.calls('get_nesks_for_picker')).length, 2);
  assert.deepEqual(await page.consoleErrors(), ['check-item failed: fake failure']);
  assert.deepEqual((await view(page)).rows, ['buy milk', 'sell the car', 'Go buying', '↳ shoes']);
  // The window says it, as quick-add says a refused add, until a check goes through.
  const shown = () => page.run(`const el = document.getElementById('check-error');
    return el.classList.contains('hidden') ? null : el.textContent;`);
  assert.equal(await shown(), 'Not checked: "buy milk" (fake failure)');
  await page.run('return selectItem(0)');
  assert.equal(await shown(), null);
  assert.deepEqual((await view(page)).rows, ['sell the car', 'Go buying', '↳ shoes']);
});

test('the selected row takes the primary colour, or the stored highlight colour', async (t) => {
  const white = 'rgb(255, 255, 255)';
  const cases = [
    { name: 'no stored colour', settings: {}, background: 'primary', color: white },
    { name: 'no stored colour, dark', settings: { theme: 'dark' }, background: 'primary', color: 'primary-foreground' },
    { name: 'a stored colour', settings: { highlightColor: '#ff0000' }, background: 'rgb(255, 0, 0)', color: white },
    { name: 'a stored colour, dark', settings: { theme: 'dark', highlightColor: '#ff0000' },
      background: 'rgb(255, 0, 0)', color: white },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING }, settings: c.settings } });
      const look = await page.run(`
        const selected = getComputedStyle(document.querySelector('.picker-item.selected'));
        const probe = document.createElement('div');
        probe.style.backgroundColor = 'var(--color-primary)';
        probe.style.color = 'var(--color-primary-foreground)';
        document.body.append(probe);
        const kit = { primary: getComputedStyle(probe).backgroundColor,
                      'primary-foreground': getComputedStyle(probe).color };
        probe.remove();
        return { background: selected.backgroundColor, color: selected.color, kit };
      `);
      assert.equal(look.background, look.kit[c.background] ?? c.background);
      assert.equal(look.color, look.kit[c.color] ?? c.color);
      assert.notEqual(look.background, look.color);
    });
  }
});

test('each showing re-reads the settings and the list and empties the filter', async () => {
  const page = await openPicker({ store: { nesks: { [TODAY]: SHOPPING } } });
  await filter(page, 'buy');
  await page.run(`return window.nesk.invoke('write_nesks', { data: ${JSON.stringify({
    [TODAY]: [item('n', 'new from main')],
  })} })`);
  await page.run(`return window.nesk.invoke('write_settings', { data: { theme: 'dark', highlightColor: '#00ff00' } })`);
  await page.emit('picker-shown');
  await page.waitFor(`return document.querySelector('.picker-item')?.textContent === 'new from main'`);
  await page.waitFor(`return document.documentElement.classList.contains('dark')`);
  assert.equal(await page.run(`return document.getElementById('filter-input').value`), '');
  assert.match(await page.run(`return document.getElementById('highlight-style').textContent`), /#00ff00/);
  assert.equal(await page.run(`return document.querySelectorAll('#highlight-style').length`), 1);
});

test('Escape and × hide the window', async () => {
  const page = await openPicker();
  await page.find('#filter-input').sendKeys(page.key.ESCAPE);
  await page.find('#close-btn').click();
  assert.equal((await page.calls('hide_picker')).length, 2);
});

test('mark-up in an item text is shown as text', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script>';
  const page = await openPicker({ store: { nesks: { [TODAY]: [item('h', hostile)] } } });
  assert.deepEqual((await view(page)).rows, [hostile]);
  assert.equal(await page.run(`return document.querySelectorAll('#item-list *').length`), 1);
  assert.equal(await page.run('return window.__pwned === undefined'), true);
});

test('in both themes nothing runs past the window', async (t) => {
  const long = 'Call the dentist about the appointment on Thursday afternoon, not the morning one';
  for (const theme of ['light', 'dark']) {
    await t.test(theme, async () => {
      const page = await openPicker({
        size: { width: 420, height: 320 },
        store: { nesks: { [TODAY]: [...SHOPPING, item('l', long)] }, settings: { theme } },
      });
      await page.find('#filter-input').sendKeys(page.key.ARROW_DOWN);
      await page.screenshot(`picker-${theme}`);
      const fits = await page.run(`
        return document.documentElement.scrollWidth <= window.innerWidth &&
          [...document.querySelectorAll('.picker-item')]
            .every((el) => el.getBoundingClientRect().right <= window.innerWidth);
      `);
      assert.equal(fits, true);
    });
  }
});
