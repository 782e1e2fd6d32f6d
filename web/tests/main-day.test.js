'use strict';
// The main page's day view: day keys and labels, navigation, counting, mark-up, file references,
// toasts, tabs, events, row keys, start-up and the loading and saving of the day map.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openBrowser } = require('./harness');
const { dayKey, item, sampleTree, OUTLINE } = require('./main-fixtures');

let browser;
before(async () => { browser = await openBrowser(); });
after(() => browser.close());

test('day keys: offsets carry over month ends, year ends and 29 February', async () => {
  const page = await browser.load('renderer/index.html');
  const cases = [
    ['2026-01-31', 1, '2026-02-01'],
    ['2026-12-31', 1, '2027-01-01'],
    ['2027-01-01', -1, '2026-12-31'],
    ['2024-03-01', -1, '2024-02-29'],
    ['2023-03-01', -1, '2023-02-28'],
    ['2024-02-28', 1, '2024-02-29'],
    ['2024-02-29', 1, '2024-03-01'],
    ['2026-03-10', -40, '2026-01-29'],
    ['2026-06-15', 0, '2026-06-15'],
  ];
  for (const [key, n, expected] of cases) {
    assert.equal(await page.run('return offsetDate(arguments[0], arguments[1])', key, n), expected,
                 `${key} ${n}`);
  }
  assert.equal(await page.run('return todayStr()'), dayKey(0));
});

test('day labels: Today, Yesterday and Tomorrow before the long date, other days the date alone', async () => {
  const page = await browser.load('renderer/index.html');
  const cases = [[0, 'Today — '], [-1, 'Yesterday — '], [1, 'Tomorrow — '], [2, ''], [-2, '']];
  for (const [offset, prefix] of cases) {
    const key = dayKey(offset);
    const [label, long] = await page.run(`
      const [y, m, d] = arguments[0].split('-').map(Number);
      return [formatDate(arguments[0]), new Date(y, m - 1, d).toLocaleDateString(undefined,
        { weekday: 'long', year: 'numeric', month: 'long', day: 'numeric' })];`, key);
    assert.equal(label, prefix + long, `offset ${offset}`);
  }
  assert.match(await page.run('return formatDate("2025-12-15")'), /^Monday, December 15, 2025$/);
});

test('navigation: buttons, the date input, and clearing the date input leaves the day', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { '2026-12-31': [item('x', 'last of the year')] } },
  });
  const day = () => page.run('return [state.currentDate, document.getElementById("date-picker").value]');
  const pick = (value) => page.run(`
    const picker = document.getElementById('date-picker');
    picker.value = arguments[0];
    picker.dispatchEvent(new Event('change'));`, value);
  await pick('2026-12-31');
  assert.deepEqual(await day(), ['2026-12-31', '2026-12-31']);
  assert.equal(await page.run('return document.querySelectorAll(".nesk-item-wrapper").length'), 1);
  await page.find('#btn-next').click();
  assert.deepEqual(await day(), ['2027-01-01', '2027-01-01']);
  await page.find('#btn-prev').click();
  await page.find('#btn-prev').click();
  assert.deepEqual(await day(), ['2026-12-30', '2026-12-30']);
  await pick('');
  assert.equal(await page.run('return state.currentDate'), '2026-12-30');
  await page.find('#btn-today').click();
  assert.deepEqual(await day(), [dayKey(0), dayKey(0)]);
  assert.match(await page.run('return document.getElementById("day-label").textContent'), /^Today — /);
  // The page shows its own copy: moving between days reads nothing and stores no empty days.
  assert.equal((await page.calls('read_nesks')).length, 1);
  assert.deepEqual(Object.keys(await page.run('return state.nesks')), ['2026-12-31']);
});

test('counting: the done badge, the child counts and the empty day', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: {
      [dayKey(0)]: [item('a', 'A', false, [item('b', 'B', true, [item('c', 'C')])])],
      [dayKey(1)]: [item('p', 'P'), item('q', 'Q', false, [item('r', 'R')])],
    } },
  });
  const look = () => page.run(`
    const badge = document.getElementById('item-count');
    return { badge: badge.classList.contains('hidden') ? null : badge.textContent,
             counts: [...document.querySelectorAll('#nesk-list .tabular-nums')].map((e) => e.textContent),
             empty: document.querySelector('#nesk-list p')?.textContent ?? null };`);
  assert.deepEqual(await look(), { badge: '2 / 3 done', counts: ['(2/2)', '(0/1)'], empty: null });
  await page.run('nextDay()');
  assert.deepEqual(await look(), { badge: '0 / 3 done', counts: ['(0/1)'], empty: null });
  await page.run('nextDay()');
  assert.deepEqual(await look(), { badge: null, counts: [], empty: 'No tasks for this day. Add one below!' });
  // Checking a parent counts its open children as done in the badge; its own count stays.
  await page.run('prevDay(); await toggleCheck([1])');
  assert.deepEqual(await look(), { badge: '2 / 3 done', counts: ['(0/1)'], empty: null });
});

test('mark-up: code spans, file references and escaped text', async () => {
  const page = await browser.load('renderer/index.html');
  const ref = (p, shown = p) => `<span class="file-ref" data-path="${p}">@${shown}</span>`;
  const cases = [
    ['plain text', 'plain text'],
    ['a & b < c > d', 'a &amp; b &lt; c &gt; d'],
    ['run `make @all` now', 'run <code class="inline-code">make @all</code> now'],
    ['see @src/app.c:42, then', `see ${ref('src/app.c:42,')} then`],
    ['mail@example.org', `mail${ref('example.org')}`],
    ['ends with @', 'ends with @'],
    ['@ alone', '@ alone'],
    ['empty `` quotes', 'empty `` quotes'],
    ['`a` and `b`', '<code class="inline-code">a</code> and <code class="inline-code">b</code>'],
    ['@x`y`', ref('x`y`')],
    ['`<b>&</b>`', '<code class="inline-code">&lt;b&gt;&amp;&lt;/b&gt;</code>'],
    ['@a"b&c<d', ref('a&quot;b&amp;c<d', 'a"b&amp;c&lt;d')],
    ['`open\nline`', '`open\nline`'],
  ];
  for (const [raw, html] of cases) {
    assert.equal(await page.run('return renderNeskText(arguments[0])', raw), html, raw);
  }
  assert.equal(await page.run('return escHtml("&<>\\"")'), '&amp;&lt;&gt;"');
  assert.equal(await page.run('return escAttr("&<\\"")'), '&amp;<&quot;');
});

test('hostile text is shown as typed and creates no element', async () => {
  const hostile = [
    '<script>window.__pwned = 1</script>',
    '<img src=x onerror="window.__pwned = 2">',
    '@"><img src=x onerror=window.__pwned=3>',
    '`</code><img src=x onerror=window.__pwned=4>`',
  ];
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: [item('h', 'parent', false, hostile.map((t, i) => item(`h${i}`, t)))] } },
  });
  await page.run('addItemParentPath = [0, 1]; renderDay(); showToast(arguments[0])', hostile[1]);
  await page.idle();
  const seen = await page.run(`
    const spans = [...document.querySelectorAll('#nesk-list .nesk-item-wrapper .nesk-item-wrapper span.truncate')];
    return { texts: spans.map((s) => s.textContent),
             titles: spans.map((s) => s.title),
             bad: document.querySelectorAll('#nesk-list img, #nesk-list script, #add-depth *, .toast *').length,
             pwned: window.__pwned ?? null,
             depth: document.getElementById('add-depth').textContent,
             toast: document.querySelector('.toast').textContent };`);
  assert.deepEqual(seen.titles, hostile);
  assert.deepEqual(seen.texts, hostile.map((t) => t.replace(/^`(.*)`$/, '$1')));
  assert.equal(seen.bad, 0);
  assert.equal(seen.pwned, null);
  assert.equal(seen.depth, `↳ sub-task of "${hostile[1]}"`);
  assert.equal(seen.toast, hostile[1]);
});

test('file references: base path joining, line forms and the editor command', async () => {
  const cases = [
    // base path, editor command, reference, expected editorCmd, expected file
    ['C:\\work\\', undefined, 'src/app.c:42', 'code -r --goto', 'C:/work/src/app.c:42'],
    ['C:\\work\\', '', 'notes:abc', 'code -r', 'C:/work/notes:abc'],
    ['C:\\work\\', undefined, 'a:1:7', 'code -r --goto', 'C:/work/a:1:7'],
    ['C:\\work\\', undefined, 'f.txt:0', 'code -r --goto', 'C:/work/f.txt:0'],
    ['C:\\work\\', undefined, ':5', 'code -r', 'C:/work/:5'],
    ['/home/u/proj//', '  subl -n  ', 'dir\\file.txt', 'subl -n', '/home/u/proj/dir/file.txt'],
    ['/home/u/proj', 'vim', 'x.md:3', 'vim --goto', '/home/u/proj/x.md:3'],
  ];
  for (const [basePath, editorCommand, ref, editorCmd, file] of cases) {
    const settings = { basePath };
    if (editorCommand !== undefined) settings.editorCommand = editorCommand;
    const page = await browser.load('renderer/index.html', {
      store: { settings, nesks: { [dayKey(0)]: [item('r', `open @${ref} please`)] } },
    });
    await page.find('.file-ref').click();
    await page.idle();
    assert.deepEqual((await page.calls('open_in_editor')).map((c) => c.args), [{ editorCmd, file }], ref);
    assert.equal(await page.run('return state.currentDate'), dayKey(0));
  }
});

test('file references: the two toasts', async () => {
  const cases = [
    [{ settings: {} }, 'Set a base path in Settings first', 0],
    [{ settings: { basePath: '/p' }, fail: { open_in_editor: 1 }, failText: { open_in_editor: 'no such editor' } },
      'Could not open file: no such editor', 1],
  ];
  for (const [options, toast, opened] of cases) {
    const page = await browser.load('renderer/index.html', {
      ...options,
      store: { settings: { ...options.settings, highlightColor: '#ff0000' } },
    });
    await page.run('await openFileRef("a.txt")');
    const shown = await page.run(`
      const el = document.querySelector('.toast');
      return [el.textContent, el.style.borderColor, el.classList.contains('toast-show')];`);
    assert.deepEqual(shown, [toast, 'rgb(255, 0, 0)', true]);
    assert.equal((await page.calls('open_in_editor')).length, opened);
    await page.waitFor('return document.querySelector(".toast") === null');
  }
});

test('tabs and the three events', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: [item('a', 'A')] } },
  });
  const look = () => page.run(`
    return [currentTab, document.getElementById('view-nesk').classList.contains('hidden'),
            document.getElementById('view-notes').classList.contains('hidden'),
            document.getElementById('tab-nesk').classList.contains('tab-active'),
            document.getElementById('tab-notes').classList.contains('tab-active')];`);
  await page.run('nextDay(); addItemParentPath = [0]');
  await page.find('#tab-notes').click();
  assert.deepEqual(await look(), ['notes', true, false, false, true]);
  await page.find('#tab-nesk').click();
  assert.deepEqual(await look(), ['nesk', false, true, true, false]);
  assert.deepEqual(await page.run('return [state.currentDate, addItemParentPath]'), [dayKey(1), [0]]);

  await page.emit('focus-notes');
  assert.deepEqual(await look(), ['notes', true, false, false, true]);
  await page.emit('focus-add-input');
  assert.deepEqual(await look(), ['nesk', false, true, true, false]);
  assert.deepEqual(await page.run('return [state.currentDate, document.activeElement.id]'), [dayKey(0), 'add-input']);

  // Another window wrote the day: "refresh" reads the store and draws it.
  await page.run('window.__nesk.store.nesks[arguments[0]].push({ id: "z", text: "from elsewhere", checked: true, children: [] })', dayKey(0));
  await page.emit('refresh');
  assert.deepEqual(await page.run(OUTLINE), ['-A', '+from elsewhere']);
  assert.equal(await page.run('return document.getElementById("item-count").textContent'), '1 / 2 done');
});

test('start-up: reads the three stores together, then subscribes in order', async () => {
  const page = await browser.load('renderer/index.html', { store: { notes: [{ id: 'n', title: 'kept', content: '', updated: 1 }] } });
  const calls = (await page.calls()).map((c) => (c.cmd === 'listen' ? `listen ${c.args.event}` : c.cmd));
  assert.deepEqual(calls.slice(0, 3).sort(), ['read_nesks', 'read_notes', 'read_settings']);
  assert.deepEqual(calls.filter((c) => c.startsWith('listen')),
                   ['listen focus-add-input', 'listen refresh', 'listen focus-notes']);
  // Starting the page writes nothing into the store.
  assert.deepEqual(calls.filter((c) => c.startsWith('write')), []);
  assert.deepEqual((await page.store()).notes.map((n) => n.title), ['kept']);
  assert.deepEqual(await page.consoleErrors(), []);
});

test('ids: random UUIDs, and the time-and-random form without a UUID source', async () => {
  const page = await browser.load('renderer/index.html');
  const uuid = await page.run('return generateId()');
  assert.match(uuid, /^[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}$/);
  const fallback = await page.run(`
    Object.defineProperty(window.crypto, 'randomUUID', { value: undefined, configurable: true });
    try { return generateId(); } finally { delete window.crypto.randomUUID; }`);
  assert.match(fallback, /^\d{13,}-[0-9a-z]+$/);
  assert.match(await page.run('return generateId()'), /^[0-9a-f-]{36}$/);
});

test('row keys: Space toggles once, Alt+arrows move, Delete deletes', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: [item('a', 'A'), item('b', 'B'), item('c', 'C')] } },
  });
  const rowOf = (text) => page.driver.executeScript(`
    return [...document.querySelectorAll('#nesk-list span.truncate')].find((s) => s.textContent === arguments[0])
      .parentElement;`, text);
  const Key = page.key;
  await (await rowOf('A')).sendKeys(' ');
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['+A', '-B', '-C']);
  // Space on the focused checkbox reaches the row and toggles once.
  const box = await page.driver.executeScript(
    'return document.querySelectorAll("#nesk-list input[type=checkbox]")[1]');
  await box.sendKeys(' ');
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['+A', '+B', '-C']);
  await (await rowOf('C')).sendKeys(Key.chord(Key.ALT, Key.ARROW_UP));
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['+A', '-C', '+B']);
  await (await rowOf('A')).sendKeys(Key.chord(Key.ALT, Key.ARROW_DOWN));
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['-C', '+A', '+B']);
  await (await rowOf('C')).sendKeys(Key.DELETE);
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['+A', '+B']);
  // Ctrl+Space is not a toggle.
  await (await rowOf('A')).sendKeys(Key.chord(Key.CONTROL, ' '));
  await page.idle();
  assert.deepEqual((await page.store()).nesks[dayKey(0)].map((i) => i.checked), [true, true]);
});

test('row keys: the focus stays with the item, and after a deletion goes to the row in its place or above', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: [item('a', 'A'), item('b', 'B', false, [item('b1', 'B1'), item('b2', 'B2')]), item('c', 'C')] } },
    delay: { write_nesks: 30 },
  });
  const Key = page.key;
  // The text of the focused row's item, or what else has the focus.
  const focused = () => page.run(`
    const row = document.activeElement;
    const wrapper = row && row.parentElement;
    if (!wrapper || !wrapper.classList.contains('nesk-item-wrapper') || wrapper.firstElementChild !== row) {
      return row ? row.tagName : null;
    }
    return findItem(JSON.parse(wrapper.dataset.path)).text;`);
  // Keys through the browser's keyboard, to whatever has the focus.
  const keys = async (...chords) => {
    for (const chord of chords) {
      await (await page.driver.switchTo().activeElement()).sendKeys(chord);
      await page.idle();
    }
  };
  await page.run(`[...document.querySelectorAll('#nesk-list span.truncate')]
    .find((s) => s.textContent === 'A').parentElement.focus()`);
  const steps = [
    [[Key.chord(Key.ALT, Key.ARROW_DOWN), Key.chord(Key.ALT, Key.ARROW_DOWN)], ['-B(-B1 -B2)', '-C', '-A'], 'A'],
    [[Key.chord(Key.ALT, Key.ARROW_UP)], ['-B(-B1 -B2)', '-A', '-C'], 'A'],
    [[' '], ['-B(-B1 -B2)', '+A', '-C'], 'A'],
    [[Key.chord(Key.ALT, Key.ARROW_UP)], ['+A', '-B(-B1 -B2)', '-C'], 'A'],
    // The row that took the deleted one's place, then, with none left there, the one above.
    [[Key.DELETE], ['-B(-B1 -B2)', '-C'], 'B'],
    [[Key.TAB, Key.TAB, Key.DELETE], ['-B(-B2)', '-C'], 'B2'],
    [[Key.DELETE], ['-B', '-C'], 'B'],
    [[Key.TAB, Key.TAB, Key.DELETE], ['-B'], 'B'],
    [[Key.DELETE], [], 'BODY'],
  ];
  for (const [chords, outline, expected] of steps) {
    await keys(...chords);
    assert.deepEqual(await page.run(OUTLINE), outline, JSON.stringify(outline));
    assert.equal(await focused(), expected, JSON.stringify(outline));
  }
});

test('start-up: text typed and Enter pressed while the reads wait are added once they are in', async () => {
  const page = await browser.open('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: [item('s', 'stored')] } },
    hold: ['read_nesks', 'read_settings', 'read_notes'],
  });
  const input = page.find('#add-input');
  await input.sendKeys('typed at once', page.key.ENTER);
  assert.equal(await page.run('return window.__nesk.pending()'), 3, 'the reads are still pending');
  assert.equal(await page.run('return document.getElementById("add-input").value'), '');
  assert.deepEqual(await page.calls('write_nesks'), [], 'nothing is stored before the read');
  await page.run('for (const cmd of ["read_settings", "read_notes", "read_nesks"]) window.__nesk.release(cmd)');
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['-stored', '-typed at once']);
  assert.deepEqual((await page.store()).nesks[dayKey(0)].map((i) => i.text), ['stored', 'typed at once']);
});

test('saving: each save carries only the day it changed', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { '2020-01-01': [item('old', 'old')], [dayKey(0)]: [item('a', 'A')] } },
  });
  await page.find('#add-input').sendKeys('milk', page.key.ENTER);
  await page.idle();
  await page.run('await toggleCheck([0])');
  const writes = (await page.calls('write_nesks')).map((c) => Object.keys(c.args.data));
  assert.deepEqual(writes, [[dayKey(0)], [dayKey(0)]]);
  const store = await page.store();
  assert.deepEqual(store.nesks['2020-01-01'], [item('old', 'old')]);
  assert.deepEqual(store.nesks[dayKey(0)].map((i) => [i.text, i.checked]), [['A', true], ['milk', false]]);
});

test('saving: a day written by another window is not put back by a save of another day', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: [item('a', 'A')], [dayKey(-1)]: [item('y', 'Y')] } },
  });
  // Another window checks yesterday's item; this page has not reloaded yet.
  await page.run('window.__nesk.store.nesks[arguments[0]][0].checked = true', dayKey(-1));
  await page.run('await addItem("B")');
  assert.equal((await page.store()).nesks[dayKey(-1)][0].checked, true);
});

test('saving: after a failed save the day is drawn from the page, a toast says so, and the change goes with the next save', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: [item('a', 'A')] } },
    fail: { write_nesks: 1 },
    failText: { write_nesks: 'database is locked' },
  });
  await page.find('#nesk-list input[type=checkbox]').click();
  await page.idle();
  assert.notEqual(await page.run('return document.querySelector("#nesk-list .opacity-60")'), null,
                  'the day is drawn with the change');
  assert.deepEqual(await page.run('return [...document.querySelectorAll(".toast")].map((t) => t.textContent)'),
                   ['Not stored yet: database is locked. It goes with the next save.']);
  assert.equal((await page.store()).nesks[dayKey(0)][0].checked, false);
  await page.run('nextDay(); await addItem("tomorrow")');
  const store = await page.store();
  assert.equal(store.nesks[dayKey(0)][0].checked, true);
  assert.deepEqual(store.nesks[dayKey(1)].map((i) => i.text), ['tomorrow']);
  assert.deepEqual(await page.consoleErrors(), []);
});

test('loading: after a failed first read nothing is stored until the read is retried', async () => {
  // The retried read is held until the test has looked, so a slow machine cannot let it in early.
  const page = await browser.open('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: [item('s', 'stored today')], '2020-05-05': [item('o', 'old day')] } },
    fail: { read_nesks: 1 },
    hold: ['read_nesks'],
  });
  await page.waitFor('return window.__nesk.calls.some((c) => c.cmd === "read_nesks")');
  await page.run('window.__nesk.release("read_nesks", 1)');
  await page.waitFor('return window.__nesk.consoleErrors.length > 0');
  assert.deepEqual(await page.consoleErrors(), ['loadNesks failed: fake failure']);
  await page.find('#add-input').sendKeys('typed meanwhile', page.key.ENTER);
  await page.waitFor('return getDayNesks().length === 1');
  assert.equal((await page.calls('write_nesks')).length, 0, 'no save before a read');
  assert.deepEqual(await page.run(OUTLINE), ['-typed meanwhile']);
  // The retried read brings the stored days in; the new item goes after them and is saved.
  await page.run('window.__nesk.release("read_nesks")');
  await page.waitFor('return window.__nesk.calls.some((c) => c.cmd === "write_nesks")');
  await page.idle();
  const writes = await page.calls('write_nesks');
  assert.deepEqual(writes.map((c) => Object.keys(c.args.data)), [[dayKey(0)]]);
  const store = await page.store();
  assert.deepEqual(store.nesks[dayKey(0)].map((i) => i.text), ['stored today', 'typed meanwhile']);
  assert.deepEqual(store.nesks['2020-05-05'], [item('o', 'old day')]);
  assert.deepEqual(await page.run(OUTLINE), ['-stored today', '-typed meanwhile']);
  assert.equal(await page.run('return document.getElementById("item-count").textContent'), '0 / 2 done');
});

test('loading: a failed refresh keeps the map, and a day with an unsaved change keeps its copy', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: sampleTree() } },
  });
  await page.run('window.__nesk.setFailure("read_nesks", 1)');
  await page.emit('refresh');
  assert.deepEqual(await page.run(OUTLINE), ['-A(+A1(-A1a) -A2)', '-B']);
  assert.equal((await page.calls('read_nesks')).length, 2);
  // A save that failed is not undone by the next reload: the change is still to be stored.
  await page.run('window.__nesk.setFailure("write_nesks", 1); await deleteItem([1])');
  await page.emit('refresh');
  assert.deepEqual(await page.run(OUTLINE), ['-A(+A1(-A1a) -A2)']);
  await page.idle();
  assert.deepEqual((await page.store()).nesks[dayKey(0)].map((i) => i.text), ['A']);
});
