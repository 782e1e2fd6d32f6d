'use strict';
// The main page keeps what was typed: a save the store refused is tried again on its own, one day
// the store cannot take holds up no other, sub-tasks stop where the store could no longer read the
// day, what the store lacks is reported to the native side as it changes (for any end of the
// program), and what an earlier end could not store is offered back.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openBrowser } = require('./harness');
const { dayKey, item, OUTLINE } = require('./main-fixtures');

let browser;
before(async () => { browser = await openBrowser(); });
after(() => browser.close());

const TODAY = dayKey(0);
const NOT_STORED = 'Not stored yet: fake failure. It goes with the next save.';

async function toasts(page) {
  return page.run('return [...document.querySelectorAll(".toast")].map((t) => t.textContent)');
}

async function storedTexts(page, day = TODAY) {
  return ((await page.store()).nesks[day] || []).map((i) => i.text);
}

async function addTyped(page, text) {
  await page.find('#add-input').sendKeys(text, page.key.ENTER);
  await page.idle();
}

function writes(page) {
  return page.run('return window.__nesk.calls.filter((c) => c.cmd === "write_nesks").length');
}

test('a save the store refused is tried again on its own, and said once', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [TODAY]: [item('a', 'A')] } }, fail: { write_nesks: 2 },
  });
  await addTyped(page, 'Buy milk');
  assert.deepEqual(await toasts(page), [NOT_STORED]);
  // No key, no refresh: the retries after 1 s and 2 s, the second of which the store takes.
  await page.waitFor('return (window.__nesk.store.nesks[arguments[0]] || []).length === 2', TODAY);
  assert.deepEqual(await storedTexts(page), ['A', 'Buy milk']);
  assert.equal(await writes(page), 3);
  assert.equal(await page.run('return pendingChanges.size'), 0);
});

test('a refused save goes at once when the window is shown again or takes the focus', async (t) => {
  const showings = {
    focus: "window.dispatchEvent(new Event('focus'));",
    shown: `Object.defineProperty(document, 'visibilityState', { value: 'visible', configurable: true });
            document.dispatchEvent(new Event('visibilitychange'));`,
  };
  for (const [name, showing] of Object.entries(showings)) {
    await t.test(name, async () => {
      const page = await browser.load('renderer/index.html', { fail: { write_nesks: 'always' } });
      await addTyped(page, 'Buy milk');
      await page.run('window.__nesk.setFailure("write_nesks", 0)');
      // The retry timer is a second away at least; the showing's save comes in the next turns.
      const sent = await page.run(`
        const before = window.__nesk.calls.filter((c) => c.cmd === 'write_nesks').length;
        ${showing}
        await new Promise((r) => setTimeout(r, 0));
        return window.__nesk.calls.filter((c) => c.cmd === 'write_nesks').length - before;`);
      assert.equal(sent, 1);
      await page.idle();
      assert.deepEqual(await storedTexts(page), ['Buy milk']);
    });
  }
});

test('a day the store refuses holds up no change of another day', async () => {
  const other = dayKey(-3);
  const refusal = `the stored list of ${other} cannot be read (it is nested deeper than 127 levels), `
    + 'so it is kept as it is and this change is not stored';
  const page = await browser.load('renderer/index.html', { refuseDays: { [other]: refusal } });
  await page.run('goToDate(arguments[0])', other);
  await addTyped(page, 'On the deep day');
  assert.deepEqual(await toasts(page), [`Not stored yet: ${refusal}. It goes with the next save.`]);
  await page.run('goToToday()');
  await addTyped(page, 'Buy milk');
  assert.deepEqual(await storedTexts(page), ['Buy milk']);
  assert.equal((await page.store()).nesks[other], undefined, 'the refused day is left as stored');
  assert.deepEqual(await page.run('return [...pendingChanges.keys()]'), [other]);
});

test('a notes save the store refused is said and tried again on its own', async () => {
  const note = { id: 'n', name: 'Note', content: '', updated: '2026-01-01T00:00:00.000Z' };
  const page = await browser.load('renderer/index.html', {
    store: { notes: [note] }, fail: { write_notes: 1 },
  });
  await page.find('#tab-notes').click();
  await page.find('#notes-list button').click();
  await page.find('#note-content').sendKeys('typed while the store was locked');
  await page.waitFor('return document.querySelectorAll(".toast").length > 0');
  assert.deepEqual(await toasts(page), [NOT_STORED]);
  await page.waitFor('return window.__nesk.store.notes[0].content !== ""');
  assert.equal((await page.store()).notes[0].content, 'typed while the store was locked');
});

// The store reads a day back to 127 levels of nesting, two for each item.
function chain(depth) {
  let list = [];
  for (let level = depth; level >= 1; level -= 1) list = [item(`l${level}`, `Level ${level}`, false, list)];
  return list;
}

test('sub-tasks go 63 levels deep: past that the sub-task button and the add input refuse', async (t) => {
  const deepest = Array.from({ length: 63 }, () => 0);
  const cases = [
    ['the sub-task button under the 63rd item', 63, `promptAddChild(${JSON.stringify(deepest)});`,
     { row: false, input: '', stored: 63 }],
    ['the add input aimed at the 63rd item', 63, `addItemParentPath = ${JSON.stringify(deepest)};
       const input = document.getElementById('add-input');
       input.value = 'one too deep';
       input.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));`,
     { row: false, input: 'one too deep', stored: 63 }],
    ['the sub-task button under the 62nd item', 62, `promptAddChild(${JSON.stringify(deepest.slice(1))});
       const row = document.querySelector('.inline-add-row input');
       row.value = 'the 63rd';
       row.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter' }));`,
     { row: false, input: '', stored: 63, toast: false }],
  ];
  for (const [name, depth, action, expected] of cases) {
    await t.test(name, async () => {
      const page = await browser.load('renderer/index.html', { store: { nesks: { [TODAY]: chain(depth) } } });
      await page.run(action);
      await page.idle();
      assert.equal(await page.run('return !!document.querySelector(".inline-add-row")'), expected.row);
      assert.equal(await page.run('return document.getElementById("add-input").value'), expected.input);
      assert.deepEqual(await toasts(page),
                       expected.toast === false ? [] : ['Not added: sub-tasks go 63 levels deep at most']);
      let levels = 0;
      for (let list = (await page.store()).nesks[TODAY]; list.length > 0; list = list[0].children) levels += 1;
      assert.equal(levels, expected.stored);
    });
  }
});

test('savePendingEdits stores an open inline edit and the changes whose save failed', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [TODAY]: [item('a', 'A'), item('b', 'B')] } }, fail: { write_nesks: 1 },
  });
  await page.run('await toggleCheck([1])');
  await page.idle();
  await page.run(`
    const span = document.querySelector('#nesk-list span.truncate');
    startEdit(span, [0]);
    span.textContent = 'A, edited at the end';
    span.dispatchEvent(new InputEvent('input'));
    await savePendingEdits();`);
  await page.idle();
  assert.deepEqual((await page.store()).nesks[TODAY].map((i) => [i.text, i.checked]),
                   [['A, edited at the end', false], ['B', true]]);
});

test('what the store lacks is reported to the native side as it changes', async (t) => {
  const reports = (page) => page.run('return window.__nesk.reports');
  await t.test('a day: its changes, the open editor, then nothing once stored', async () => {
    const stored = [item('a', 'A')];
    const page = await browser.load('renderer/index.html', {
      store: { nesks: { [TODAY]: stored } }, fail: { write_nesks: 'always' },
    });
    await addTyped(page, 'Buy milk');
    let last = (await reports(page)).at(-1).header;
    assert.deepEqual(last.base, stored);
    assert.deepEqual(last.value.map((i) => i.text), ['A', 'Buy milk']);
    assert.deepEqual(last.changes.map((c) => c.kind), ['add']);
    await page.run(`
      const span = document.querySelector('#nesk-list span.truncate');
      startEdit(span, [0]);
      span.textContent = 'A as typed';
      span.dispatchEvent(new InputEvent('input'));`);
    last = (await reports(page)).at(-1).header;
    assert.deepEqual(last.value.map((i) => i.text), ['A as typed', 'Buy milk']);
    assert.deepEqual(last.changes.map((c) => c.kind), ['add', 'edit']);
    await page.run(`document.querySelector('#nesk-list [contenteditable="true"]')
      .dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape' }));`);
    assert.deepEqual((await reports(page)).at(-1).header.changes.map((c) => c.kind), ['add']);
    await page.run('window.__nesk.setFailure("write_nesks", 0); window.dispatchEvent(new Event("focus"))');
    await page.idle();
    assert.deepEqual((await reports(page)).at(-1).header, { day: TODAY });
  });

  await t.test('a note: whole, then the spans typed, which make its text', async () => {
    const note = { id: 'n', name: 'Note', content: 'a😀b', updated: '2026-01-01T00:00:00.000Z' };
    const page = await browser.load('renderer/index.html', { store: { notes: [note] } });
    await page.find('#tab-notes').click();
    await page.find('#notes-list button').click();
    const edits = ['a😀bc', 'a😀😀bc', 'ab😀c', 'x', 'x😃'];
    for (const content of edits) {
      await page.run(`const field = document.getElementById('note-content');
        field.value = arguments[0]; field.dispatchEvent(new Event('input', { bubbles: true }));`, content);
    }
    const made = (await reports(page)).filter((r) => r.header.note === 'n');
    assert.deepEqual(made[0].header.base, note);
    assert.equal(made[0].body, edits[0]);
    let text = '';
    made.forEach((report, index) => {
      const { from, to, length } = report.header;
      text = from === undefined ? report.body : text.slice(0, from) + report.body + text.slice(to);
      assert.equal(text, edits[index]);
      if (length !== undefined) assert.equal(length, text.length);
      assert.ok(!/^[\udc00-\udfff]|[\ud800-\udbff]$/.test(report.body), 'no character is split');
    });
    assert.ok(made.slice(1).every((r) => r.header.from !== undefined), 'only the spans after the first');
    await page.waitFor('return window.__nesk.store.notes[0].content === arguments[0]', edits.at(-1));
    await page.idle();
    assert.deepEqual((await reports(page)).at(-1).header, { note: 'n' });
  });
});

test('what an earlier end could not store is offered back', async (t) => {
  const added = item('m', 'Buy milk');
  const unsaved = [{
    ended: '2026-01-01T00:00:00Z',
    days: { [TODAY]: { changes: [{ kind: 'add', parent: null, item: added }] } },
    notes: [{ note: { id: 'n', name: 'Note', content: 'typed at the end', updated: '2' },
              base: { id: 'n', name: 'Note', content: 'old', updated: '1' } }],
  }];
  const store = { nesks: { [TODAY]: [item('a', 'A')] },
                  notes: [{ id: 'n', name: 'Note', content: 'old', updated: '1' }], unsaved };
  const cases = [
    ['Put back', '#unsaved-put-back', ['A', 'Buy milk'], 'typed at the end'],
    ['Discard', '#unsaved-discard', ['A'], 'old'],
  ];
  for (const [name, button, texts, content] of cases) {
    await t.test(name, async () => {
      const page = await browser.load('renderer/index.html', { store });
      assert.equal(await page.run('return document.getElementById("unsaved-bar").classList.contains("hidden")'), false);
      assert.equal(await page.run('return document.getElementById("unsaved-text").textContent'),
                   `Nesk could not store the changes of ${TODAY} and 1 note when it last ended.`);
      await page.find(button).click();
      await page.idle();
      assert.equal(await page.run('return document.getElementById("unsaved-bar").classList.contains("hidden")'), true);
      assert.deepEqual(await storedTexts(page), texts);
      assert.deepEqual(await page.run(OUTLINE), texts.map((text) => `-${text}`));
      assert.equal((await page.store()).notes[0].content, content);
      assert.equal((await page.store()).unsaved, null);
    });
  }
});

test('a note another writer changed meanwhile is kept beside this page\'s copy', async (t) => {
  const note = { id: 'n', name: 'Plans', content: 'old', updated: '2026-01-01T00:00:00.000Z' };
  const theirs = { ...note, content: 'theirs', updated: '2026-01-02T00:00:00.000Z' };
  await t.test('an edit', async () => {
    const page = await browser.load('renderer/index.html', { store: { notes: [note] } });
    await page.run('window.__nesk.store.notes[0] = arguments[0]', theirs);
    await page.find('#tab-notes').click();
    await page.find('#notes-list button').click();
    await page.find('#note-content').sendKeys(' and mine');
    await page.waitFor('return window.__nesk.store.notes.length === 2');
    await page.idle();
    const stored = (await page.store()).notes.map((n) => [n.id, n.content]).sort();
    assert.deepEqual(stored, [['copy-1', 'old and mine'], ['n', 'theirs']]);
    assert.deepEqual(await page.run('return notes.map((n) => [n.id, n.content])'),
                     [['copy-1', 'old and mine'], ['n', 'theirs']]);
    assert.equal(await page.run('return activeNoteId'), 'copy-1', 'the typing goes on in this page\'s copy');
    assert.deepEqual(await toasts(page),
                     ['"Plans" was changed elsewhere meanwhile: yours is kept as a note of its own beside it']);
  });
  await t.test('a deletion', async () => {
    const page = await browser.load('renderer/index.html', { store: { notes: [note] } });
    await page.run('window.__nesk.store.notes[0] = arguments[0]', theirs);
    await page.find('#tab-notes').click();
    await page.find('#notes-list button').click();
    await page.find('#btn-delete-note').click();
    await page.idle();
    assert.deepEqual((await page.store()).notes, [theirs]);
    assert.deepEqual(await page.run('return notes'), [theirs]);
    assert.deepEqual(await toasts(page), ['"Plans" was changed elsewhere meanwhile, so it is not deleted']);
  });
});
