'use strict';
// The quick-add page: today's list, the add target, the add itself and each showing.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openBrowser } = require('./harness');
const { todayKey, item } = require('./day-items');

let browser;
before(async () => {
  browser = await openBrowser();
});
after(() => browser.close());

const TODAY = todayKey();
const TREE = [item('a', 'Alpha', [item('a1', 'Alpha one')]), item('b', 'Beta')];

async function openAdder(options = {}) {
  const page = await browser.load('adder/index.html', options);
  await page.waitFor(`return document.getElementById('nesk-list').children.length > 0`);
  return page;
}

async function rows(page) {
  return page.run(`
    return [...document.querySelectorAll('#nesk-list > div')].map((row) => ({
      text: row.textContent,
      target: row.classList.contains('parent-highlight'),
    }));
  `);
}

async function indicator(page) {
  return page.run(`
    const el = document.getElementById('add-depth');
    return el.classList.contains('hidden') ? null : el.textContent;
  `);
}

async function typeAndEnter(page, text) {
  await page.find('#add-input').sendKeys(text, page.key.ENTER);
}

async function storedToday(page) {
  return (await page.store()).nesks[TODAY];
}

test('today\'s tree is drawn flat in pre-order, with the empty text for no items', async () => {
  const empty = await openAdder({ store: { nesks: { '1999-01-01': TREE } } });
  assert.deepEqual(await rows(empty), [
    { text: 'No tasks for today — add one below!', target: false },
  ]);

  const page = await openAdder({ store: { nesks: { [TODAY]: TREE } } });
  assert.deepEqual(
    (await rows(page)).map((row) => row.text),
    ['Alpha', '↳ Alpha one', 'Beta'],
  );
  const indents = await page.run(
    `return [...document.querySelectorAll('#nesk-list > div')].map((row) => row.style.paddingLeft)`,
  );
  assert.deepEqual(indents, ['8px', '22px', '8px']);
  assert.equal(await indicator(page), null);
});

test('Tab and Shift+Tab cycle the target through the top level and every item', async (t) => {
  const cases = [
    { name: 'Tab walks in pre-order and wraps', keys: ['TAB', 'TAB', 'TAB', 'TAB'],
      targets: [[0], [0, 0], [1], []] },
    { name: 'Shift+Tab from the top level goes to the last item', keys: ['SHIFT_TAB', 'SHIFT_TAB'],
      targets: [[1], [0, 0]] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openAdder({ store: { nesks: { [TODAY]: TREE } } });
      for (const [n, key] of c.keys.entries()) {
        const keys = key === 'SHIFT_TAB' ? page.key.chord(page.key.SHIFT, page.key.TAB) : page.key[key];
        await page.find('#add-input').sendKeys(keys);
        assert.deepEqual(await page.run('return addItemParentPath'), c.targets[n]);
      }
    });
  }

  await t.test('Tab on an empty list stays at the top level', async () => {
    const page = await openAdder();
    await page.find('#add-input').sendKeys(page.key.TAB);
    assert.deepEqual(await page.run('return addItemParentPath'), []);
    assert.equal(await indicator(page), null);
  });
});

test('a click on a row makes it the target', async () => {
  const page = await openAdder({ store: { nesks: { [TODAY]: TREE } } });
  const row = (await page.driver.findElements({ css: '#nesk-list > div' }))[2];
  await row.click();
  assert.deepEqual((await rows(page)).map((r) => r.target), [false, false, true]);
  assert.equal(await indicator(page), '↳ sub-task of "Beta"');
  assert.equal(await page.run('return document.activeElement.id'), 'add-input');

  await typeAndEnter(page, 'Beta child');
  await page.waitFor(`return (allNesks[1].children || []).length === 1`);
  const stored = await storedToday(page);
  assert.equal(stored[1].children[0].text, 'Beta child');
  assert.deepEqual(await page.run('return addItemParentPath'), [1], 'the target stays');
  assert.equal(await indicator(page), '↳ sub-task of "Beta"');
});

test('an add stores a complete item and asks the main page to reload', async () => {
  const page = await openAdder({ store: { nesks: { '2020-02-02': [item('x', 'Old day')] } } });
  await typeAndEnter(page, '  Buy milk  ');
  assert.equal(await page.run(`return document.getElementById('add-input').value`), '');
  await page.waitFor('return allNesks.length === 1');
  const stored = await storedToday(page);
  assert.equal(stored.length, 1);
  assert.equal(stored[0].text, 'Buy milk');
  assert.equal(stored[0].checked, false);
  assert.deepEqual(stored[0].children, []);
  assert.match(stored[0].id, /\S/);

  const names = (await page.calls()).map((c) => c.cmd).filter((cmd) => cmd !== 'read_settings');
  assert.deepEqual(names.slice(-3), ['read_nesks', 'write_nesks', 'refresh_main']);
  const writes = await page.calls('write_nesks');
  assert.deepEqual(Object.keys(writes[0].args.data), [TODAY], 'only today goes back');
  assert.deepEqual((await page.store()).nesks['2020-02-02'], [item('x', 'Old day')]);
  assert.deepEqual((await rows(page)).map((r) => r.text), ['Buy milk']);
});

test('an input of blanks adds nothing and is emptied', async () => {
  const page = await openAdder({ store: { nesks: { [TODAY]: TREE } } });
  await typeAndEnter(page, '    ');
  assert.equal(await page.run(`return document.getElementById('add-input').value`), '');
  await page.run('return pendingAdds');
  assert.deepEqual(await page.calls('write_nesks'), []);
  assert.equal((await page.calls('read_nesks')).length, 1, 'only the load read the map');
});

test('two Enters in quick succession keep both items', async () => {
  const page = await openAdder({
    store: { nesks: { [TODAY]: [item('a', 'Alpha')] } },
    delay: { read_nesks: 40, write_nesks: 40 },
  });
  await page.find('#add-input').sendKeys('one', page.key.ENTER, 'two', page.key.ENTER);
  await page.run('return pendingAdds');
  assert.deepEqual((await storedToday(page)).map((i) => i.text), ['Alpha', 'one', 'two']);
  assert.deepEqual((await rows(page)).map((r) => r.text), ['Alpha', 'one', 'two']);
});

test('a target that vanished from the store puts the item at the top level', async (t) => {
  const cases = [
    { name: 'the target item was deleted', stored: [item('a', 'Alpha')], target: [1] },
    { name: 'an item on the way lost its children', stored: [{ id: 'a', text: 'Alpha', checked: false }, item('b', 'Beta')],
      target: [0, 0] },
  ];
  for (const c of cases) {
    await t.test(c.name, async () => {
      const page = await openAdder({ store: { nesks: { [TODAY]: TREE } } });
      await page.run(`addItemParentPath = ${JSON.stringify(c.target)}; updateDepthIndicator();`);
      await page.run(`return window.nesk.invoke('write_nesks', { data: ${JSON.stringify({ [TODAY]: c.stored })} })`);
      await typeAndEnter(page, 'New');
      await page.run('return pendingAdds');
      const stored = await storedToday(page);
      assert.deepEqual(stored.slice(0, -1), c.stored);
      assert.equal(stored.at(-1).text, 'New');
    });
  }
});

test('a checked item is dimmed, struck through and can still take a child', async () => {
  const page = await openAdder({ store: { nesks: { [TODAY]: [item('d', 'Done', [], true)] } } });
  const look = await page.run(`
    const row = document.querySelector('#nesk-list > div');
    const box = row.querySelector('input[type=checkbox]');
    return { dim: row.classList.contains('opacity-50'), struck: row.lastChild.classList.contains('line-through'),
             box: box.checked, tab: box.tabIndex };
  `);
  assert.deepEqual(look, { dim: true, struck: true, box: true, tab: -1 });
  await page.find('#add-input').sendKeys(page.key.TAB);
  await typeAndEnter(page, 'Follow-up');
  await page.run('return pendingAdds');
  const [done] = await storedToday(page);
  assert.equal(done.checked, true);
  assert.equal(done.children[0].text, 'Follow-up');
  assert.equal(done.children[0].checked, false);
});

test('a failed add is reported, keeps its text, and the next add still goes through', async () => {
  const page = await openAdder({ store: { nesks: {} }, fail: { write_nesks: 1 } });
  await typeAndEnter(page, 'lost');
  await page.run('return pendingAdds');
  // Not dropped: the text is back in the input and the window says why.
  assert.equal(await page.run(`return document.getElementById('add-input').value`), 'lost');
  assert.equal(await page.run(`const el = document.getElementById('add-error');
    return el.classList.contains('hidden') ? null : el.textContent;`), 'Not added: "lost" (fake failure)');
  await page.run(`document.getElementById('add-input').value = ''`);
  await typeAndEnter(page, 'kept');
  await page.run('return pendingAdds');
  assert.deepEqual((await storedToday(page)).map((i) => i.text), ['kept']);
  assert.equal(await page.run(`return document.getElementById('add-error').classList.contains('hidden')`), true);
  const errors = await page.consoleErrors();
  assert.equal(errors.length, 1);
  assert.match(errors[0], /^Failed to add item: fake failure/);
});

test('sub-tasks go 63 levels deep: an add under the 63rd item is refused and keeps its text', async (t) => {
  let deep = [];
  for (let level = 63; level >= 1; level -= 1) deep = [item(`l${level}`, `Level ${level}`, deep)];
  const cases = [
    ['under the 63rd item', 63, 'Not added: "one too deep" (sub-tasks go 63 levels deep at most)', 63],
    ['under the 62nd item', 62, null, 63],
  ];
  for (const [name, target, error, levels] of cases) {
    await t.test(name, async () => {
      const page = await openAdder({ store: { nesks: { [TODAY]: deep } } });
      await page.run('addItemParentPath = arguments[0]; updateDepthIndicator()', Array(target).fill(0));
      await typeAndEnter(page, 'one too deep');
      await page.run('return pendingAdds');
      await page.idle();
      assert.equal(await page.run(`const el = document.getElementById('add-error');
        return el.classList.contains('hidden') ? null : el.textContent;`), error);
      assert.equal(await page.run(`return document.getElementById('add-input').value`),
                   error ? 'one too deep' : '');
      let depth = 0;
      for (let list = await storedToday(page); list.length > 0; list = list[0].children) depth += 1;
      assert.equal(depth, levels);
    });
  }
});

test('an add keeps what another window stored today between its read and its write', async () => {
  // The write is held until the other window has stored, however slow the machine.
  const page = await openAdder({ store: { nesks: { [TODAY]: TREE } }, hold: ['write_nesks'] });
  await page.find('#add-input').sendKeys(page.key.TAB);
  await typeAndEnter(page, 'Under Alpha');
  await page.waitFor(`return window.__nesk.calls.some((c) => c.cmd === 'write_nesks')`);
  // The main window checks Beta and moves it first meanwhile.
  await page.run('window.__nesk.store.nesks[arguments[0]] = arguments[1]', TODAY,
                 [item('b', 'Beta', [], true), item('a', 'Alpha', [item('a1', 'Alpha one')])]);
  await page.run('window.__nesk.release("write_nesks")');
  await page.run('return pendingAdds');
  const stored = await storedToday(page);
  assert.deepEqual(stored.map((i) => [i.text, i.checked]), [['Beta', true], ['Alpha', false]]);
  assert.deepEqual(stored[1].children.map((i) => i.text), ['Alpha one', 'Under Alpha']);
});

test('elements of today that are not items are not drawn, not targets, and stay stored', async () => {
  const day = [null, item('a', 'Alpha', [null, 'x', item('a1', 'Alpha one')]), 5, item('b', 'Beta')];
  const page = await openAdder({ store: { nesks: { [TODAY]: day } } });
  assert.deepEqual((await rows(page)).map((row) => row.text), ['Alpha', '↳ Alpha one', 'Beta']);
  const { TAB } = page.key;
  await page.find('#add-input').sendKeys(TAB, TAB, TAB);
  assert.deepEqual(await page.run('return addItemParentPath'), [3]);
  await typeAndEnter(page, 'Under Beta');
  await page.run('return pendingAdds');
  const stored = await storedToday(page);
  assert.deepEqual(stored.slice(0, 3), day.slice(0, 3));
  assert.equal(stored[3].children[0].text, 'Under Beta');
});

test('Escape empties the input, resets the target and hides the window; so does ×', async () => {
  const page = await openAdder({ store: { nesks: { [TODAY]: TREE } } });
  await page.find('#add-input').sendKeys(page.key.TAB, 'half typed', page.key.ESCAPE);
  assert.equal(await page.run(`return document.getElementById('add-input').value`), '');
  assert.deepEqual(await page.run('return addItemParentPath'), []);
  assert.equal(await indicator(page), null);
  assert.equal((await page.calls('hide_adder')).length, 1);
  await page.find('#close-btn').click();
  assert.equal((await page.calls('hide_adder')).length, 2);
});

test('each showing reloads the settings and today\'s list and starts afresh', async () => {
  const page = await openAdder({ store: { nesks: { [TODAY]: TREE } } });
  await page.find('#add-input').sendKeys(page.key.TAB, 'draft');
  await page.run(`return window.nesk.invoke('write_nesks', { data: ${JSON.stringify({
    [TODAY]: [...TREE, item('c', 'From the main window')],
  })} })`);
  await page.run(`return window.nesk.invoke('write_settings', { data: ${JSON.stringify({
    theme: 'dark', highlightColor: '#ff0000', basePath: '/tmp',
  })} })`);
  await page.emit('adder-shown');
  await page.waitFor(`return document.querySelectorAll('#nesk-list > div').length === 4`);
  await page.waitFor(`return basePath === '/tmp'`);
  assert.equal(await page.run(`return document.getElementById('add-input').value`), '');
  assert.deepEqual(await page.run('return addItemParentPath'), []);
  assert.equal(await page.run(`return document.documentElement.classList.contains('dark')`), true);
  const style = await page.run(`return document.getElementById('highlight-style').textContent`);
  assert.match(style, /\.parent-highlight \{ border-left-color: #ff0000 !important; background-color: #ff000018 !important; \}/);
  assert.match(style, /input\[type="checkbox"\] \{ accent-color: #ff0000; --color-primary: #ff0000; --color-primary-foreground: #fff; \}/);
});

test('the look and the list fall back when their reads fail', async () => {
  const page = await browser.load('adder/index.html', {
    store: { nesks: { [TODAY]: TREE }, settings: { theme: 'dark' } },
    fail: { read_nesks: 1, read_settings: 1 },
  });
  await page.waitFor(`return document.getElementById('nesk-list').children.length > 0`);
  assert.deepEqual((await rows(page)).map((r) => r.text), ['No tasks for today — add one below!']);
  assert.equal(await page.run(`return document.documentElement.classList.contains('dark')`), false);
});

test('mark-up in item texts is shown as text; back-quoted runs become inline code', async () => {
  const hostile = '<img src=x onerror="window.__pwned=1"><script>window.__pwned=2</script> `npm ci` & <b>';
  const page = await openAdder({ store: { nesks: { [TODAY]: [item('h', hostile)] } } });
  const drawn = await page.run(`
    const row = document.querySelector('#nesk-list > div');
    return { text: row.textContent, tags: [...row.querySelectorAll('*')].map((el) => el.tagName),
             code: row.querySelector('code.inline-code')?.textContent };
  `);
  assert.equal(drawn.text, hostile.replace('`npm ci`', 'npm ci'));
  assert.deepEqual(drawn.tags, ['INPUT', 'SPAN', 'CODE']);
  assert.equal(drawn.code, 'npm ci');
  await page.find('#add-input').sendKeys(page.key.TAB);
  assert.equal(await indicator(page), `↳ sub-task of "${hostile}"`);
  assert.equal(await page.run(`return document.querySelectorAll('#add-depth *').length`), 0);
  assert.equal(await page.run('return window.__pwned === undefined'), true);
});

test('in both themes nothing runs past the window, with the completion list open', async (t) => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-adder-look-'));
  for (const name of ['docs', 'src']) fs.mkdirSync(path.join(base, name));
  fs.writeFileSync(path.join(base, 'a-file-name-long-enough-to-be-cut-at-the-edge-of-the-list.txt'), '');
  const long = 'Call the dentist about the appointment on Thursday afternoon, not the morning one';
  const tree = [item('a', 'Write the weekly report', [item('a1', 'Numbers from `stats.csv`')]), item('b', long)];
  for (const theme of ['light', 'dark']) {
    await t.test(theme, async () => {
      const page = await openAdder({
        size: { width: 420, height: 400 },
        store: { nesks: { [TODAY]: tree }, settings: { theme, basePath: base } },
      });
      await page.find('#add-input').sendKeys(page.key.TAB, 'see @');
      await page.waitFor(`return !document.getElementById('path-dropdown').classList.contains('hidden')`);
      await page.screenshot(`adder-${theme}`);
      assert.equal(await page.run('return document.documentElement.scrollWidth <= window.innerWidth'), true);
      const cut = await page.run(`
        return [...document.querySelectorAll('#nesk-list span, #path-dropdown span')]
          .every((el) => el.getBoundingClientRect().right <= window.innerWidth);
      `);
      assert.equal(cut, true);
    });
  }
  fs.rmSync(base, { recursive: true, force: true });
});
