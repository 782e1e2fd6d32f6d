'use strict';
// What the day view shows of the user's own doing: the day while the store is read, the keyboard
// focus after a key, a new row and the add target, and the rows under the pointer after "×".
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openBrowser } = require('./harness');
const { dayKey, item, withDay, OUTLINE, FOCUSED_ROW_RING } = require('./main-fixtures');

let browser;
before(async () => { browser = await openBrowser(); });
after(() => browser.close());

function items(count, prefix = 'item') {
  return Array.from({ length: count }, (_, i) => item(`${prefix}${i}`, `${prefix} ${i}`));
}

// What the list says above its rows (null for nothing), whether it shows the badge, and its rows.
const LIST_SAYS = `
  const message = document.querySelector('#nesk-list > p');
  const badge = document.getElementById('item-count');
  return { says: message ? message.textContent : null,
           badge: badge.classList.contains('hidden') ? null : badge.textContent,
           rows: [...document.querySelectorAll('#nesk-list .nesk-row > span.truncate')].map((s) => s.textContent) };`;

// Every text the list's message shows from now on, kept in the page.
const RECORD_MESSAGES = `
  window.__said = [];
  const note = () => {
    const message = document.querySelector('#nesk-list > p');
    const text = message ? message.textContent : null;
    if (window.__said[window.__said.length - 1] !== text) window.__said.push(text);
  };
  note();
  new MutationObserver(note).observe(document.getElementById('nesk-list'),
                                     { childList: true, subtree: true, characterData: true });`;

const LOADING = 'Loading…';
const NOT_READ = 'The stored tasks could not be read: fake failure. Trying again…';
const EMPTY = 'No tasks for this day. Add one below!';

test('until the first read is in, the day shows as loading and never as empty; an empty day says so once read', async (t) => {
  await t.test('a full day', async () => {
    const page = await browser.open('renderer/index.html', {
      ...withDay([item('a', 'A'), item('b', 'B', true)]),
      hold: ['read_nesks'],
    });
    await page.waitFor('return window.__nesk.calls.some((c) => c.cmd === "read_nesks")');
    await page.run(RECORD_MESSAGES);
    assert.deepEqual(await page.run(LIST_SAYS), { says: LOADING, badge: null, rows: [] });
    // An item typed meanwhile stands below the message; the badge does not count it as the day.
    await page.find('#add-input').sendKeys('typed meanwhile', page.key.ENTER);
    await page.waitFor('return getDayNesks().length === 1');
    assert.deepEqual(await page.run(LIST_SAYS), { says: LOADING, badge: null, rows: ['typed meanwhile'] });
    // Another day, before the read: not known either.
    await page.run('nextDay()');
    assert.deepEqual(await page.run(LIST_SAYS), { says: LOADING, badge: null, rows: [] });
    await page.run('prevDay()');
    await page.run('window.__nesk.release("read_nesks")');
    await page.idle();
    assert.deepEqual(await page.run(LIST_SAYS), { says: null, badge: '1 / 3 done', rows: ['A', 'B', 'typed meanwhile'] });
    assert.deepEqual(await page.run('return window.__said'), [LOADING, null]);
  });

  await t.test('a failed first read, then its retry', async () => {
    const page = await browser.open('renderer/index.html', {
      ...withDay([item('a', 'A')]),
      fail: { read_nesks: 1 },
      hold: ['read_nesks'],
    });
    await page.waitFor('return window.__nesk.calls.some((c) => c.cmd === "read_nesks")');
    await page.run(RECORD_MESSAGES);
    await page.run('window.__nesk.release("read_nesks", 1)');
    await page.waitFor(`return document.querySelector('#nesk-list > p').textContent === ${JSON.stringify(NOT_READ)}`);
    assert.deepEqual(await page.run(LIST_SAYS), { says: NOT_READ, badge: null, rows: [] });
    await page.run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    await page.screenshot('main-read-failed');
    await page.run('nextDay(); prevDay()');
    assert.deepEqual(await page.run(LIST_SAYS), { says: NOT_READ, badge: null, rows: [] });
    // The retried read is held until now.
    await page.waitFor('return window.__nesk.pending() === 1');
    await page.run('window.__nesk.release("read_nesks")');
    await page.waitFor('return nesksRead');
    await page.idle();
    assert.deepEqual(await page.run(LIST_SAYS), { says: null, badge: '0 / 1 done', rows: ['A'] });
    assert.deepEqual(await page.run('return window.__said'), [LOADING, NOT_READ, null]);
  });

  await t.test('an empty day, and a day emptied and filled again', async () => {
    const page = await browser.open('renderer/index.html', {
      store: { nesks: { [dayKey(-1)]: [item('y', 'Y')] } },
      hold: ['read_nesks'],
    });
    await page.waitFor('return window.__nesk.calls.some((c) => c.cmd === "read_nesks")');
    assert.deepEqual(await page.run(LIST_SAYS), { says: LOADING, badge: null, rows: [] });
    await page.run('window.__nesk.release("read_nesks")');
    await page.idle();
    assert.deepEqual(await page.run(LIST_SAYS), { says: EMPTY, badge: null, rows: [] });
    await page.run('await addItem("one")');
    assert.deepEqual(await page.run(LIST_SAYS), { says: null, badge: '0 / 1 done', rows: ['one'] });
    await page.run('await deleteItem([0])');
    assert.deepEqual(await page.run(LIST_SAYS), { says: EMPTY, badge: null, rows: [] });
    await page.run('prevDay()');
    assert.deepEqual(await page.run(LIST_SAYS), { says: null, badge: '0 / 1 done', rows: ['Y'] });
  });

  await t.test('the stored look is put in place at start without fading the controls', async () => {
    const page = await browser.open('renderer/index.html', {
      ...withDay([item('a', 'A')], { store: { settings: { theme: 'dark' } } }),
      hold: ['read_nesks', 'read_settings'],
    });
    await page.waitFor('return window.__nesk.pending() >= 2');
    await page.run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    await page.screenshot('main-loading-light');
    await page.run(`window.__transitions = [];
      document.addEventListener('transitionrun', (e) => window.__transitions.push(e.target.id || e.target.className));`);
    await page.run('window.__nesk.release("read_settings")');
    await page.waitFor('return document.documentElement.classList.contains("dark")');
    await page.run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)))');
    await page.screenshot('main-loading-dark');
    await page.run('window.__nesk.release("read_nesks")');
    await page.idle();
    assert.deepEqual(await page.run('return window.__transitions'), []);
    assert.equal(await page.run('return document.documentElement.classList.contains("no-transitions")'), false);
  });
});

// ---- The keyboard focus ----

// The row of the item with this text.
function rowOf(page, text) {
  return page.driver.executeScript(`
    return [...document.querySelectorAll('#nesk-list .nesk-row')]
      .find((r) => r.children[1].textContent === arguments[0]);`, text);
}

test('a row that has the keyboard focus after a key shows a ring, in both themes', async (t) => {
  for (const theme of ['light', 'dark']) {
    await t.test(theme, async () => {
      const page = await browser.load('renderer/index.html', withDay(
        [item('a', 'A'), item('b', 'B', true), item('c', 'C'), item('d', 'D', false, [item('d1', 'D1')])],
        { store: { settings: { theme } } }));
      const Key = page.key;
      const ring = () => page.run(FOCUSED_ROW_RING);
      const keys = async (...chords) => {
        for (const chord of chords) {
          await (await page.driver.switchTo().activeElement()).sendKeys(chord);
          await page.idle();
        }
      };
      // A press with the pointer on a row, each at another point of it: two presses at one point
      // within the double-click time would open the inline editor.
      let presses = 0;
      const press = async (text) => {
        presses += 1;
        const x = (presses % 2 ? -1 : 1) * 30 * presses;
        await page.driver.actions().move({ origin: await rowOf(page, text), x }).press().release().perform();
      };
      const shows = async (what, text) => {
        const seen = await ring();
        assert.equal(seen.focused, text, `${what}: ${JSON.stringify(seen)}`);
        assert.ok(seen.ring, `${what}: no ring on ${text}`);
        assert.ok(seen.ring.offPage >= 3 && seen.ring.offRow >= 3, `${what}: ${JSON.stringify(seen.ring)}`);
      };
      // A row pressed with the pointer takes the focus and shows no ring.
      await press('A');
      assert.deepEqual(await ring(), { focused: 'A', ring: null });
      await keys(' ');
      await shows('Space', 'A');
      await press('C');
      assert.deepEqual(await ring(), { focused: 'C', ring: null });
      await keys(Key.chord(Key.ALT, Key.ARROW_UP));
      assert.deepEqual(await page.run(OUTLINE), ['+A', '-C', '+B', '-D(-D1)']);
      await shows('Alt+Up', 'C');
      if (theme === 'light') await page.screenshot('main-focus-ring-light');
      await keys(Key.chord(Key.ALT, Key.ARROW_UP));
      await shows('Alt+Up again', 'C');
      await keys(Key.chord(Key.ALT, Key.ARROW_DOWN), Key.chord(Key.ALT, Key.ARROW_DOWN));
      assert.deepEqual(await page.run(OUTLINE), ['+A', '+B', '-C', '-D(-D1)']);
      await shows('Alt+Down twice', 'C');
      // A checked row: the ring is dimmed with it and still stands off.
      await press('B');
      await keys(Key.chord(Key.ALT, Key.ARROW_DOWN));
      await shows('Alt+Down on a checked row', 'B');
      if (theme === 'dark') await page.screenshot('main-focus-ring-dark');
      // Delete moves the focus to the row in the deleted one's place.
      await press('C');
      await keys(Key.DELETE);
      assert.deepEqual(await page.run(OUTLINE), ['+A', '+B', '-D(-D1)']);
      await shows('Delete', 'B');
      // Tab goes to the row's check box, whose row shows the ring too, then to the next row.
      await keys(Key.TAB);
      await shows('Tab to the check box', 'B');
      await keys(Key.TAB);
      await shows('Tab', 'D');
      // The add target's tinted row.
      await page.run('addItemParentPath = [2]; renderDay()');
      await shows('on the add target', 'D');
    });
  }
});

// ---- A new row and the add target are shown ----

// How the row of the item with this text lies in the list's view: 'shown', 'above', 'below' or
// 'cut' (partly out of the view), or null when it has no row.
const ROW_IN_VIEW = `
  const list = document.getElementById('nesk-list');
  const row = [...list.querySelectorAll('.nesk-row')].find((r) => r.children[1].textContent === arguments[0]);
  if (!row) return null;
  const box = row.getBoundingClientRect();
  const view = list.getBoundingClientRect();
  const top = view.top + list.clientTop;
  const bottom = top + list.clientHeight;
  if (box.bottom <= top) return 'above';
  if (box.top >= bottom) return 'below';
  return box.top >= top && box.bottom <= bottom ? 'shown' : 'cut';`;

test('a new row is scrolled into view, and the add target stays in view when the "sub-task of" line appears', async (t) => {
  await t.test('an add at the end of a long day', async () => {
    const page = await browser.load('renderer/index.html', withDay(items(60)));
    await page.find('#add-input').sendKeys('added last', page.key.ENTER);
    await page.idle();
    assert.equal(await page.run(ROW_IN_VIEW, 'added last'), 'shown');
    // The input keeps the focus for the next one.
    assert.equal(await page.run('return document.activeElement.id'), 'add-input');
  });

  await t.test('an add under a target whose children run below the fold', async () => {
    const page = await browser.load('renderer/index.html', withDay([
      item('p', 'parent', false, items(40, 'child')), ...items(5, 'after')]));
    await page.find('#add-input').sendKeys(page.key.TAB, 'new child', page.key.ENTER);
    await page.idle();
    assert.deepEqual(await page.run('return JSON.stringify(pathOfId(getDayNesks(), getDayNesks()[0].children[40].id))'), '[0,40]');
    assert.equal(await page.run(ROW_IN_VIEW, 'new child'), 'shown');
  });

  await t.test('an add through the sub-task row', async () => {
    const page = await browser.load('renderer/index.html', withDay([
      item('p', 'parent', false, items(40, 'child')), ...items(5, 'after')]));
    await page.run('promptAddChild([0])');
    await (await page.driver.switchTo().activeElement()).sendKeys('by the row', page.key.ENTER);
    await page.idle();
    assert.equal(await page.run(ROW_IN_VIEW, 'by the row'), 'shown');
  });

  await t.test('an add at the end of a day still drawn in slices', async () => {
    const page = await browser.load('renderer/index.html', withDay(items(4000)));
    await page.waitFor('return drawn.job && drawn.job.rows >= 3000 && drawn.job.frame === null');
    await page.find('#add-input').sendKeys('added to a long day', page.key.ENTER);
    // The rows near the end are laid out as they come into view, at the next frames.
    await page.waitFor(`return (function () { ${ROW_IN_VIEW} }).apply(null, arguments) === 'shown'`,
                       'added to a long day');
    assert.equal(await page.run(ROW_IN_VIEW, 'added to a long day'), 'shown');
  });

  await t.test('the target at the foot of the list when the line appears', async () => {
    const page = await browser.load('renderer/index.html', withDay(items(60)));
    // Scrolled to the end: the last row stands at the foot of the list, where the line takes room.
    await page.run('const list = document.getElementById("nesk-list"); list.scrollTop = list.scrollHeight');
    await page.idle();
    assert.equal(await page.run(ROW_IN_VIEW, 'item 59'), 'shown');
    await page.find('#add-input').sendKeys(page.key.chord(page.key.SHIFT, page.key.TAB));
    await page.idle();
    assert.equal(await page.run('return document.getElementById("add-depth").textContent'), '↳ sub-task of "item 59"');
    assert.equal(await page.run(ROW_IN_VIEW, 'item 59'), 'shown');
    await page.screenshot('main-target-in-view');
  });

  await t.test('the target walked by Tab below the fold and back to the top', async () => {
    const page = await browser.load('renderer/index.html', withDay(items(60)));
    const input = page.find('#add-input');
    for (let i = 0; i < 30; i += 1) await input.sendKeys(page.key.TAB);
    await page.idle();
    assert.equal(await page.run('return JSON.stringify(addItemParentPath)'), '[29]');
    assert.equal(await page.run(ROW_IN_VIEW, 'item 29'), 'shown');
    for (let i = 0; i < 29; i += 1) await input.sendKeys(page.key.chord(page.key.SHIFT, page.key.TAB));
    await page.idle();
    assert.equal(await page.run(ROW_IN_VIEW, 'item 0'), 'shown');
  });
});

// ---- The rows under the pointer after "×" ----

// The centre of the "×" of the row of the item with this text, in the page's coordinates.
const DELETE_BUTTON_AT = `
  const row = [...document.querySelectorAll('#nesk-list .nesk-row')].find((r) => r.children[1].textContent === arguments[0]);
  const box = row.querySelector('button[data-action="delete"]').getBoundingClientRect();
  return [Math.round(box.left + box.width / 2), Math.round(box.top + box.height / 2)];`;

// What lies under a point: the text of the row whose button it is, and the button's action.
const UNDER_POINT = `
  const el = document.elementFromPoint(arguments[0], arguments[1]);
  const button = el && el.closest('button[data-action]');
  const row = el && el.closest('.nesk-row');
  return { button: button ? button.dataset.action : null, row: row ? row.children[1].textContent : null };`;

test('a double click on "×" deletes one item: the rows under the pointer stay until it leaves the list', async (t) => {
  const day = () => [
    ...items(30),
    item('p', 'parent', false, [item('only', 'only child')]),
    item('q', 'two children', false, [item('q1', 'first child'), item('q2', 'second child')]),
    ...items(8, 'tail'),
  ];
  const cases = [
    // what is clicked, where the list is scrolled, what stays
    ['the last row, scrolled to the end', 'tail 7', 'end'],
    ['the row before the last, scrolled to the end', 'tail 6', 'end'],
    ['a row in the middle', 'item 3', 'top'],
    ['the first row', 'item 0', 'top'],
    ['an only child', 'only child', 'end'],
    ['a first child', 'first child', 'end'],
    ['a row with children', 'two children', 'end'],
  ];
  for (const [name, text, scrolled] of cases) {
    await t.test(name, async () => {
      const page = await browser.load('renderer/index.html', withDay(day()));
      await page.run(`const list = document.getElementById('nesk-list');
        list.scrollTop = arguments[0] === 'end' ? list.scrollHeight : 0;`, scrolled);
      await page.idle();
      const scrollTop = await page.run('return document.getElementById("nesk-list").scrollTop');
      const [x, y] = await page.run(DELETE_BUTTON_AT, text);
      const actions = page.driver.actions();
      await actions.move({ x, y }).press().release().pause(50).press().release().perform();
      await page.idle();
      // Only the item clicked went, in the page and in the store.
      const stored = (await page.store()).nesks[dayKey(0)];
      assert.equal(countRows(stored), countRows(day()) - countRows(day(), text), `${name}: ${JSON.stringify(await page.run(OUTLINE))}`);
      assert.equal(countRows(stored, text), 0, `${name}: ${text} is still stored`);
      assert.deepEqual(await page.run(OUTLINE), await page.run(OUTLINE, dayKey(0)));
      const rowsLeft = await page.run(`return document.querySelectorAll('#nesk-list .nesk-row').length`);
      assert.equal(rowsLeft, countRows(stored), `${name}: rows drawn`);
      // Nothing under the pointer moved: no row's button lies there, and the list kept its place.
      assert.deepEqual(await page.run(UNDER_POINT, x, y), { button: null, row: null }, name);
      // Nor did the double click select anything.
      assert.equal(await page.run('return window.getSelection().type'), 'None', name);
      assert.equal(await page.run('return document.getElementById("nesk-list").scrollTop'), scrollTop, name);
      if (text === 'tail 6') await page.screenshot('main-room-kept-after-delete');
      // The pointer leaves the list: the rows close up.
      await page.driver.actions().move({ origin: page.find('#btn-add') }).perform();
      await page.idle();
      assert.equal(await page.run(`return [document.getElementById('nesk-list'), ...document.querySelectorAll('#nesk-list *')]
        .filter((el) => el.style.paddingTop || el.style.paddingBottom).length`), 0, `${name}: room left`);
    });
  }

  await t.test('rows deleted one after another keep their room until a key is pressed', async () => {
    const page = await browser.load('renderer/index.html', withDay(day()));
    await page.run('const list = document.getElementById("nesk-list"); list.scrollTop = list.scrollHeight');
    await page.idle();
    const where = async (text) => page.run(DELETE_BUTTON_AT, text);
    const [x6, y6] = await where('tail 6');
    const [x7, y7] = await where('tail 7');
    const [x5, y5] = await where('tail 5');
    for (const [x, y] of [[x6, y6], [x7, y7], [x5, y5]]) {
      await page.driver.actions().move({ x, y }).press().release().perform();
      await page.idle();
    }
    const texts = (await page.run(OUTLINE)).slice(-5);
    assert.deepEqual(texts, ['-tail 0', '-tail 1', '-tail 2', '-tail 3', '-tail 4']);
    // Each place where a row was is empty; the row above them is where it was.
    for (const [x, y] of [[x5, y5], [x6, y6], [x7, y7]]) {
      assert.deepEqual(await page.run(UNDER_POINT, x, y), { button: null, row: null });
    }
    assert.equal((await page.run(UNDER_POINT, x5, y5 - (y6 - y5))).row, 'tail 4');
    await page.find('#add-input').sendKeys('x');
    await page.idle();
    assert.equal(await page.run(`return [document.getElementById('nesk-list'), ...document.querySelectorAll('#nesk-list *')]
      .filter((el) => el.style.paddingTop || el.style.paddingBottom).length`), 0);
  });
});

// The number of rows of the day's tree, or of the subtree of the item with this text.
function countRows(list, text) {
  let count = 0;
  const walk = (entries, inside) => {
    for (const entry of entries) {
      const here = inside || text === undefined || entry.text === text;
      if (here) count += 1;
      walk(entry.children || [], here);
    }
  };
  walk(list, false);
  return count;
}
