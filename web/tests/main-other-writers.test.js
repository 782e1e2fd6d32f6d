'use strict';
// The main page among other writers of the same store: a change another window (or another copy
// of the program) stored is never put back by this page's older copy; after a failed save the
// rows are drawn anew and the change goes later; stored data that is not what the page makes is
// drawn as far as it goes.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { Key } = require('selenium-webdriver');
const { openBrowser } = require('./harness');
const { dayKey, item, OUTLINE } = require('./main-fixtures');

let browser;
before(async () => { browser = await openBrowser(); });
after(() => browser.close());

const TODAY = dayKey(0);

const outline = (list) => (list || []).map((i) =>
  (i.checked ? '+' : '-') + i.text + ((i.children || []).length ? `(${outline(i.children).join(' ')})` : ''));

async function storedOutline(page, day = TODAY) {
  return outline((await page.store()).nesks[day]);
}

// Another window's write, straight into the fake store, without this page hearing of it.
function storeElsewhere(page, day, list) {
  return page.run('window.__nesk.store.nesks[arguments[0]] = arguments[1]', day, list);
}

async function rowOf(page, text) {
  return page.driver.executeScript(`
    return [...document.querySelectorAll('#nesk-list span.truncate')]
      .find((s) => s.textContent === arguments[0]).parentElement;`, text);
}

async function toasts(page) {
  return page.run('return [...document.querySelectorAll(".toast")].map((t) => t.textContent)');
}

test('a change made on a day another window stored meanwhile is made again on the stored day', async (t) => {
  const tree = () => [item('a', 'A', false, [item('a1', 'A1'), item('a2', 'A2')]), item('b', 'B')];
  // Another window put "Milk" first and moved B before A; each change names its items, not places.
  const elsewhere = [item('milk', 'Milk'), item('b', 'B'),
    item('a', 'A', false, [item('a1', 'A1'), item('a2', 'A2')])];
  const cases = [
    ['check', 'await toggleCheck([0, 0])', ['-Milk', '-B', '-A(+A1 -A2)']],
    ['check the last open child', 'await toggleCheck([0, 0]); await toggleCheck(pathOfId(getDayNesks(), "a2"))',
      ['-Milk', '-B', '+A(+A1 +A2)']],
    ['delete', 'await deleteItem([1])', ['-Milk', '-A(-A1 -A2)']],
    ['move up', 'await moveItem([0, 1], -1)', ['-Milk', '-B', '-A(-A2 -A1)']],
    ['drop', 'await dropItem([0, 1], [0, 0])', ['-Milk', '-B', '-A(-A2 -A1)']],
    ['add under A', 'await addItem("new", [0])', ['-Milk', '-B', '-A(-A1 -A2 -new)']],
    ['add at the top level', 'await addItem("new")', ['-Milk', '-B', '-A(-A1 -A2)', '-new']],
    ['edit', `
      const span = document.querySelector('#nesk-list span.truncate');
      startEdit(span, [0]); span.textContent = 'A edited';
      span.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));
      await new Promise((r) => setTimeout(r, 50));`, ['-Milk', '-B', '-A edited(-A1 -A2)']],
  ];
  for (const [name, operation, expected] of cases) {
    await t.test(name, async () => {
      const page = await browser.load('renderer/index.html', { store: { nesks: { [TODAY]: tree() } } });
      await storeElsewhere(page, TODAY, elsewhere);
      await page.run(operation);
      await page.idle();
      assert.deepEqual(await storedOutline(page), expected);
      assert.deepEqual(await page.run(OUTLINE), expected, 'the page shows what is stored');
      assert.deepEqual(await toasts(page), []);
    });
  }
});

test('a copy to the next day keeps what another window stored there', async () => {
  const page = await browser.load('renderer/index.html', { store: { nesks: { [TODAY]: [item('a', 'A')] } } });
  await storeElsewhere(page, dayKey(1), [item('t', 'tomorrow elsewhere')]);
  await page.run('await copyItemToNextDay([0])');
  assert.deepEqual(await storedOutline(page, dayKey(1)), ['-tomorrow elsewhere', '-A']);
});

test('after a failed save a refresh keeps what another window stored, and the change is stored on it', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [TODAY]: [item('a', 'A'), item('b', 'B')] } },
    fail: { write_nesks: 1 },
    failText: { write_nesks: 'database is locked' },
  });
  await (await rowOf(page, 'A')).sendKeys(' ');
  await page.idle();
  assert.deepEqual(await toasts(page), ['Not stored yet: database is locked. It goes with the next save.']);
  assert.deepEqual(await storedOutline(page), ['-A', '-B']);
  // Quick-add stores "Buy milk" and asks for the refresh.
  await storeElsewhere(page, TODAY, [item('a', 'A'), item('b', 'B'), item('m', 'Buy milk')]);
  await page.emit('refresh');
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['+A', '-B', '-Buy milk']);
  assert.deepEqual(await storedOutline(page), ['+A', '-B', '-Buy milk']);
});

test('a refresh after another window stored leaves the keyboard focus on the same item, so the next key acts on it', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [TODAY]: [item('a', 'A'), item('b', 'B')] } },
  });
  await (await rowOf(page, 'B')).click();
  await storeElsewhere(page, TODAY, [item('m', 'Buy milk'), item('a', 'A'), item('b', 'B')]);
  await page.emit('refresh');
  await page.idle();
  await (await page.driver.switchTo().activeElement()).sendKeys(' ');
  await page.idle();
  assert.deepEqual(await storedOutline(page), ['-Buy milk', '-A', '+B']);
});

test('after a failed save the rows are drawn anew, so the next key acts on the item under it', async (t) => {
  const cases = [
    ['Delete', [Key.DELETE], ['-A', '-C', '-D'], 'C', [Key.DELETE], ['-A', '-D']],
    // B is first now: a second Alt+Up on it moves nothing (and A stays where it is).
    ['Alt+Up', [Key.ALT, Key.ARROW_UP], ['-B', '-A', '-C', '-D'], 'B', [Key.ALT, Key.ARROW_UP],
      ['-B', '-A', '-C', '-D']],
  ];
  for (const [name, firstKeys, shown, next, nextKeys, stored] of cases) {
    await t.test(name, async () => {
      const page = await browser.load('renderer/index.html', {
        store: { nesks: { [TODAY]: [item('a', 'A'), item('b', 'B'), item('c', 'C'), item('d', 'D')] } },
        fail: { write_nesks: 1 },
      });
      await (await rowOf(page, 'B')).sendKeys(Key.chord(...firstKeys));
      await page.idle();
      assert.deepEqual(await page.run(OUTLINE), shown);
      assert.deepEqual(await page.run(`
        return [...document.querySelectorAll('#nesk-list span.truncate')].map((s) => s.textContent);`),
      shown.map((line) => line.slice(1)), 'the rows show what the page holds');
      await (await rowOf(page, next)).sendKeys(Key.chord(...nextKeys));
      await page.idle();
      await page.emit('refresh');
      await page.idle();
      assert.deepEqual(await storedOutline(page), stored);
    });
  }
});

test('stored data that is not a list of items: drawn as far as it goes, and the page works', async (t) => {
  const cases = [
    ['elements that are not items', [null, item('a', 'A'), 'text', 7, [], item('b', 'B', false, [null, item('c', 'C', true)])],
      ['A', 'B', 'C'], '1 / 3 done'],
    ['a day that is an object', { a: item('a', 'A') }, [], null],
    ['a day that is a text', 'not a list', [], null],
    ['a day that is null', null, [], null],
  ];
  for (const [name, day, rows, badge] of cases) {
    await t.test(name, async () => {
      const page = await browser.load('renderer/index.html', {
        store: { nesks: { [TODAY]: day }, notes: [{ id: 'n', name: 'Note', content: '', updated: '' }] },
      });
      assert.deepEqual(await page.run(`
        return [...document.querySelectorAll('#nesk-list span.truncate')].map((s) => s.textContent);`), rows);
      assert.equal(await page.run(`const b = document.getElementById('item-count');
        return b.classList.contains('hidden') ? null : b.textContent;`), badge);
      // Every later start-up step ran: the notes list, the tabs and the add input work.
      assert.deepEqual(await page.run('return [...document.querySelectorAll("#notes-list button")].map((b) => b.textContent)'), ['Note']);
      await page.find('#tab-notes').click();
      assert.equal(await page.run('return document.getElementById("view-notes").classList.contains("hidden")'), false);
      await page.find('#tab-nesk').click();
      await page.find('#add-input').sendKeys('added', page.key.ENTER);
      await page.idle();
      const stored = (await page.store()).nesks[TODAY];
      assert.equal(stored.at(-1).text, 'added');
      if (Array.isArray(day)) assert.deepEqual(stored.slice(0, -1), day, 'the odd elements stay');
    });
  }
});

test('an add target that a fresh read turns into something that is not an item goes back to the top level', async () => {
  const page = await browser.load('renderer/index.html', { store: { nesks: { [TODAY]: [item('a', 'A'), item('b', 'B')] } } });
  await page.find('#add-input').sendKeys(page.key.TAB, page.key.TAB);
  assert.deepEqual(await page.run('return addItemParentPath'), [1]);
  await page.run('window.__nesk.store.nesks[arguments[0]] = arguments[1]', TODAY, [item('a', 'A'), 'text']);
  await page.emit('refresh');
  await page.idle();
  assert.deepEqual(await page.run(`return [addItemParentPath, document.getElementById('add-depth').style.display]`),
                   [[], 'none']);
  await page.find('#add-input').sendKeys('added', page.key.ENTER);
  await page.idle();
  assert.deepEqual((await page.store()).nesks[TODAY].map((e) => e.text ?? e), ['A', 'text', 'added']);
});

test('a notes save keeps a note that another copy of the program made meanwhile', async () => {
  const mine = { id: 'mine', name: 'Mine', content: 'old', updated: '2026-01-01T00:00:00.000Z' };
  const page = await browser.load('renderer/index.html', { store: { notes: [mine] } });
  const theirs = { id: 'theirs', name: 'Theirs', content: 'made elsewhere', updated: '2026-01-02T00:00:00.000Z' };
  await page.run('window.__nesk.store.notes.push(arguments[0])', theirs);
  await page.find('#tab-notes').click();
  await page.find('#notes-list button').click();
  await page.find('#note-content').sendKeys(' and new');
  await page.waitFor('return window.__nesk.calls.some((c) => c.cmd === "write_notes")');
  await page.idle();
  const stored = (await page.store()).notes;
  assert.deepEqual(stored.map((n) => [n.id, n.content]).sort(),
                   [['mine', 'old and new'], ['theirs', 'made elsewhere']]);
});
