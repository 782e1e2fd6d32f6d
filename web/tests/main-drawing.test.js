'use strict';
// How the main page draws a day: a change touches only its rows, their ancestors' counts and the
// badge; a long day comes in slices without holding the page; a fresh copy of the day redraws only
// what differs; the reads ask only for what they need.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openBrowser } = require('./harness');
const { dayKey, item, withDay, OUTLINE } = require('./main-fixtures');

let browser;
before(async () => { browser = await openBrowser(); });
after(() => browser.close());

// Marks every drawn row, so that a later look can tell the rows kept from the rows made anew.
const MARK_ROWS = `
  for (const w of document.querySelectorAll('#nesk-list .nesk-item-wrapper')) w.__mark = w.dataset.id;
  return document.querySelectorAll('#nesk-list .nesk-item-wrapper').length;`;

// What the list shows against what the page holds: each row's path leads to the item of its id,
// rows stand in pre-order, and the badge and every child count are what a count of the whole day
// gives. Also which rows were made anew since MARK_ROWS.
const LOOK = `
  const day = getDayNesks();
  const problems = [];
  const order = [];
  const walk = (list, path) => list.forEach((it, i) => {
    if (!isItem(it)) return;
    order.push(JSON.stringify([...path, i]));
    walk(childrenOf(it), [...path, i]);
  });
  walk(day, []);
  const wrappers = [...document.querySelectorAll('#nesk-list .nesk-item-wrapper')];
  const paths = wrappers.map((w) => w.dataset.path);
  if (JSON.stringify(paths) !== JSON.stringify(order)) problems.push('order ' + paths + ' / ' + order);
  for (const w of wrappers) {
    const it = itemAtPathIn(day, JSON.parse(w.dataset.path));
    if (!it || it.id !== w.dataset.id) problems.push('path ' + w.dataset.path);
    if (it && w.firstElementChild.children[1].textContent !== it.text) problems.push('text ' + it.text);
    if (it && w.firstElementChild.children[0].checked !== (it.checked === true)) problems.push('mark ' + it.text);
    const kids = childrenOf(it);
    const count = w.firstElementChild.querySelector('.tabular-nums');
    const want = kids.length ? '(' + (countAll(kids) - countUnchecked(kids)) + '/' + countAll(kids) + ')' : null;
    if ((count ? count.textContent : null) !== want) problems.push('count ' + it.text + ' ' + (count && count.textContent));
  }
  const badge = document.getElementById('item-count');
  const total = countAll(day);
  const wantBadge = total ? (total - countUnchecked(day)) + ' / ' + total + ' done' : null;
  if ((badge.classList.contains('hidden') ? null : badge.textContent) !== wantBadge) problems.push('badge ' + badge.textContent);
  return { problems, made: wrappers.filter((w) => w.__mark !== w.dataset.id).map((w) => w.dataset.id) };`;

test('a change draws only its own rows: the others stay as drawn, paths, counts and badge follow', async () => {
  const tree = [
    item('a', 'A', false, [item('a1', 'A1', false, [item('a1a', 'A1a')]), item('a2', 'A2', true)]),
    item('b', 'B'),
    item('c', 'C', false, [item('c1', 'C1')]),
    item('d', 'D'),
  ];
  const page = await browser.load('renderer/index.html', withDay(tree));
  const known = new Set(['a', 'a1', 'a1a', 'a2', 'b', 'c', 'c1', 'd']);
  const steps = [
    // what is done, whether it makes one row anew (the added item's)
    ['await toggleCheck([0, 0, 0])', false],
    ['await addItem("new under A1", [0, 0])', true],
    ['await addItem("new at the top level")', true],
    ['await deleteItem([1])', false],
    ['await moveItem([0], 1)', false],
    ['await moveItem([1, 1], -1)', false],
    ['await dropItem([3], [0])', false],
    ['await toggleCheck([2])', false],
    ['await deleteItem([2, 0])', false],
  ];
  for (const [step, makesOne] of steps) {
    await page.run(MARK_ROWS);
    await page.run(step);
    const look = await page.run(LOOK);
    assert.deepEqual(look.problems, [], step);
    assert.equal(look.made.length, makesOne ? 1 : 0, `${step}: rows made anew: ${look.made}`);
    if (makesOne) assert.ok(!known.has(look.made[0]), `${step}: ${look.made}`);
  }
  assert.deepEqual(await page.run(OUTLINE), ['-new at the top level', '-C(-C1)', '-A(+A1(+A1a -new under A1))', '-D']);
  // The store holds what the page shows.
  assert.deepEqual(await page.run(OUTLINE, dayKey(0)), await page.run(OUTLINE));
});

test('a long day draws its first rows at once and the rest in slices, keyboard order and changes intact', async () => {
  const tree = Array.from({ length: 3000 }, (_, i) => item(`i${i}`, `item ${i}`, i % 7 === 0,
    i % 10 === 0 ? [item(`i${i}c`, `child of ${i}`)] : []));
  const page = await browser.load('renderer/index.html', withDay(tree));
  const first = await page.run(`
    changeDay(offsetDate(todayStr(), -1));
    changeDay(todayStr());
    const drawnAtOnce = document.querySelectorAll('#nesk-list .nesk-item-wrapper').length;
    const badge = document.getElementById('item-count').textContent;
    const day = getDayNesks();
    // The page is given back before the day is drawn whole: a timer set now runs first.
    const atTimer = await new Promise((r) => setTimeout(() => r(document.querySelectorAll('#nesk-list .nesk-item-wrapper').length), 0));
    return { drawnAtOnce, atTimer, badge, want: (countAll(day) - countUnchecked(day)) + ' / ' + countAll(day) + ' done' };`);
  assert.ok(first.drawnAtOnce > 20 && first.drawnAtOnce < 200, `rows drawn at once: ${first.drawnAtOnce}`);
  assert.ok(first.atTimer < 3300, `rows drawn when a timer ran: ${first.atTimer}`);
  assert.equal(first.badge, first.want, 'the badge counts the whole day from the start');
  // A change while slices are still to come draws the rest first and then itself.
  await page.run('await toggleCheck([2999])');
  assert.equal(await page.run('return drawn.job'), null);
  assert.deepEqual((await page.run(LOOK)).problems, []);
  // Tab goes from a row to its check box and on to the next row, across the chunks of rows; the
  // row after the last one of the first chunk is the first of the second.
  const boundary = await page.run(`
    const rows = [...document.querySelectorAll('#nesk-list .nesk-row')];
    const chunks = document.querySelectorAll('#nesk-list .day-chunk');
    const last = [...chunks[0].querySelectorAll('.nesk-row')].pop();
    const at = rows.indexOf(last);
    last.focus();
    return { chunks: chunks.length, ids: rows.slice(at + 1, at + 4).map((r) => r.parentElement.dataset.id),
             next: chunks[1].firstElementChild.dataset.id };`);
  assert.ok(boundary.chunks > 2, `chunks: ${boundary.chunks}`);
  assert.equal(boundary.ids[0], boundary.next);
  for (const expected of boundary.ids) {
    await (await page.driver.switchTo().activeElement()).sendKeys(page.key.TAB, page.key.TAB);
    assert.equal(await page.run('return document.activeElement.parentElement.dataset.id'), expected);
  }
  // Delete on the first row of the second chunk: the focus goes to the row now in its place.
  await page.run(`document.querySelectorAll('#nesk-list .day-chunk')[1].firstElementChild.firstElementChild.focus()`);
  const following = await page.run(`const w = document.querySelectorAll('#nesk-list .day-chunk')[1].firstElementChild;
    return nextWrapper(w).dataset.id;`);
  await (await page.driver.switchTo().activeElement()).sendKeys(page.key.DELETE);
  await page.idle();
  assert.equal(await page.run('return document.activeElement.parentElement.dataset.id'), following);
  assert.deepEqual((await page.run(LOOK)).problems, []);
  // Rows of later slices get their buttons once their chunk comes near the view.
  const buttonsOfLast = `const rows = [...document.querySelectorAll('#nesk-list .day-chunk:last-child .nesk-row')];
    return rows.map((r) => r.querySelectorAll('button').length).join(',')`;
  assert.match(await page.run(buttonsOfLast), /^0(,0)*$/);
  await page.run("document.getElementById('nesk-list').scrollTop = 1e9");
  await page.waitFor(`${buttonsOfLast.replace('return ', 'return !/(^|,)0/.test(')})`);
  assert.deepEqual(await page.run(`return ['i2990', 'i2990c'].map((id) => [...document
    .querySelector('#nesk-list .nesk-item-wrapper[data-id="' + id + '"]').firstElementChild
    .querySelectorAll('button')].map((b) => b.title));`), [
    ['Add sub-task', 'Move up (Alt+↑)', 'Move down (Alt+↓)', 'Copy to next day', 'Delete (Del)'],
    ['Add sub-task', 'Move up (Alt+↑)', 'Move down (Alt+↓)', 'Delete (Del)'],
  ]);
});

test('a very long day draws ahead only so far, then as it is scrolled; a change in between is drawn right', async () => {
  // More rows are left to draw than are drawn ahead, so that an add at the end is not drawn at once.
  const tree = Array.from({ length: 7000 }, (_, i) => item(`i${i}`, `item ${i}`));
  const page = await browser.load('renderer/index.html', withDay(tree));
  await page.waitFor(`return drawn.job && drawn.job.rows >= 3000 && drawn.job.frame === null`);
  const ahead = await page.run(`return document.querySelectorAll('#nesk-list .nesk-item-wrapper').length`);
  assert.ok(ahead >= 3000 && ahead < 4000, `rows drawn ahead: ${ahead}`);
  // An add at the end of the top level counts at once and is drawn when the slices reach it; a
  // deletion among the drawn rows moves the slices' place back by one.
  await page.run('await addItem("added last"); await deleteItem([10]); await toggleCheck([20])');
  assert.notEqual(await page.run('return drawn.job'), null, 'the add drew the rest of the day');
  assert.equal(await page.run('return document.getElementById("item-count").textContent'), '1 / 7000 done');
  await page.run(`const list = document.getElementById('nesk-list');
    while (drawn.job) { list.scrollTop = list.scrollHeight; await new Promise((r) => requestAnimationFrame(() => setTimeout(r, 0))); }`);
  assert.deepEqual((await page.run(LOOK)).problems, []);
  assert.equal(await page.run(`const rows = document.querySelectorAll('#nesk-list .nesk-row');
    return rows[rows.length - 1].children[1].textContent`), 'added last');
});

test('a refresh redraws only the rows another window changed, keeps the focus, and reads only changed days', async () => {
  const tree = [item('a', 'A'), item('b', 'B', false, [item('b1', 'B1')]), item('c', 'C')];
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { [dayKey(0)]: tree, '2020-01-01': [item('o', 'old')] } },
  });
  await page.run(`[...document.querySelectorAll('#nesk-list .nesk-row')].find((r) => r.parentElement.dataset.id === 'c').focus()`);
  await page.run(MARK_ROWS);
  // Another window checks B1, renames A and adds D; nothing else changes.
  await page.run(`const day = window.__nesk.store.nesks[arguments[0]];
    day[1].children[0].checked = true; day[0].text = 'A renamed';
    day.push({ id: 'd', text: 'D', checked: false, children: [] });`, dayKey(0));
  await page.emit('refresh');
  const look = await page.run(LOOK);
  assert.deepEqual(look.problems, []);
  assert.deepEqual(look.made, ['d'], 'only the new item\'s row is made');
  assert.equal(await page.run('return document.activeElement.parentElement.dataset.id'), 'c');
  assert.deepEqual(await page.run(OUTLINE), ['-A renamed', '-B(+B1)', '-C', '-D']);
  const reads = await page.calls('read_nesks');
  assert.deepEqual(reads.map((c) => c.args.since), [0, 1]);
  // The second read answered only the changed day, and the page keeps the other one.
  assert.deepEqual(Object.keys(await page.run('return state.nesks')).sort(), ['2020-01-01', dayKey(0)]);
  // Another window deletes B and moves C to the front.
  await page.run(`const day = window.__nesk.store.nesks[arguments[0]];
    window.__nesk.store.nesks[arguments[0]] = [day[2], day[0], day[3]];`, dayKey(0));
  await page.run(MARK_ROWS);
  await page.emit('refresh');
  const moved = await page.run(LOOK);
  assert.deepEqual(moved.problems, []);
  assert.deepEqual(moved.made, []);
  assert.equal(await page.run('return document.activeElement.parentElement.dataset.id'), 'c');
});

test('quick-add reads only today\'s day, at its showing and for its add', async () => {
  const page = await browser.load('adder/index.html', {
    store: { nesks: { [dayKey(0)]: [item('a', 'A')], '2020-01-01': [item('o', 'old')] } },
  });
  await page.find('#add-input').sendKeys('B', page.key.ENTER);
  await page.idle();
  const reads = await page.calls('read_nesks');
  assert.deepEqual(reads.map((c) => c.args), [{ days: [dayKey(0)] }, { days: [dayKey(0)] }]);
  assert.deepEqual((await page.store()).nesks[dayKey(0)].map((i) => i.text), ['A', 'B']);
  assert.deepEqual((await page.store()).nesks['2020-01-01'], [item('o', 'old')]);
});

test('the small windows draw a long day a screenful at a time, further as scrolled, the selection or target drawn', async () => {
  const day = Array.from({ length: 1000 }, (_, i) => item(`i${i}`, `item ${i}`));
  const picker = await browser.load('picker/index.html', withDay(day, { size: { width: 420, height: 320 } }));
  const pickerRows = () => picker.run(`return document.querySelectorAll('#item-list .picker-item').length`);
  assert.equal(await pickerRows(), 200);
  await picker.run('for (let i = 0; i < 250; i += 1) moveSelection(1)');
  assert.deepEqual(await picker.run(`const rows = [...document.querySelectorAll('#item-list .picker-item')];
    return [rows.findIndex((r) => r.classList.contains('selected')), rows[250].textContent, rows.filter((r) => r.classList.contains('selected')).length]`),
  [250, 'item 250', 1]);
  const drawnThen = await pickerRows();
  await picker.run(`const list = document.getElementById('item-list'); list.scrollTop = list.scrollHeight`);
  await picker.waitFor(`return document.querySelectorAll('#item-list .picker-item').length > ${drawnThen}`);
  // Enter checks the selected entry, wherever it is.
  await picker.run('selectItem(selectedIndex)');
  await picker.idle();
  assert.equal((await picker.store()).nesks[dayKey(0)][250].checked, true);

  const adder = await browser.load('adder/index.html', withDay(day));
  const adderRows = () => adder.run(`return document.querySelectorAll('#nesk-list > div').length`);
  assert.equal(await adderRows(), 200);
  await adder.run('addItemParentPath = [499]; cycleTarget(1)');
  assert.deepEqual(await adder.run(`const rows = [...document.querySelectorAll('#nesk-list > div')];
    const at = rows.findIndex((r) => r.classList.contains('parent-highlight'));
    return [at, rows[at].textContent, document.getElementById('add-depth').textContent]`),
  [500, 'item 500', '↳ sub-task of "item 500"']);
  await adder.run(`const list = document.getElementById('nesk-list'); list.scrollTop = list.scrollHeight`);
  await adder.waitFor('return document.querySelectorAll("#nesk-list > div").length > 501');
});
