'use strict';
// The main page's item operations: the add target and its Tab cycle, adding, the sub-task row,
// inline editing, the parent rule, deleting, moving, dragging and copying to the next day.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { Key } = require('selenium-webdriver');
const { openBrowser } = require('./harness');
const { dayKey, item, sampleTree, withDay, OUTLINE } = require('./main-fixtures');

let browser;
before(async () => { browser = await openBrowser(); });
after(() => browser.close());

// A double-click on the element, given again while `probe` stays false: on a busy machine the two
// clicks may come further apart than a double-click's time and count as two single ones.
async function doubleClickUntil(page, element, probe) {
  for (let attempt = 0; attempt < 5; attempt += 1) {
    await page.driver.actions().doubleClick(element).perform();
    for (const deadline = Date.now() + 1500; Date.now() < deadline;) {
      if (await page.run(probe)) return;
      await new Promise((resolve) => setTimeout(resolve, 50));
    }
  }
  const seen = await page.run(`const a = document.activeElement;
    return { active: a && a.tagName, editing: !!a && a.isContentEditable, text: a && a.textContent,
             selection: String(window.getSelection()), writes: window.__nesk.calls.filter((c) => c.cmd === 'write_nesks').length };`);
  assert.fail(`five double-clicks and still not: ${probe}; the page has ${JSON.stringify(seen)}`);
}

const EDITING = 'return document.activeElement.isContentEditable';

const TARGET = `return { path: addItemParentPath,
  depth: getComputedStyle(document.getElementById('add-depth')).display === 'none'
    ? null : document.getElementById('add-depth').textContent,
  highlighted: [...document.querySelectorAll('.parent-highlight')].map((r) => r.parentElement.dataset.path) };`;

// The row element of the item whose text is given (the first one in drawing order).
function rowOf(page, text) {
  return page.driver.executeScript(`
    return [...document.querySelectorAll('#nesk-list span.truncate')]
      .find((s) => s.textContent === arguments[0]).parentElement;`, text);
}

test('add target: Tab and Shift+Tab walk the top level and every item in pre-order, wrapping', async () => {
  const tree = [item('a', 'A', false, [item('a1', 'A1'), item('a2', 'A2')]), item('b', 'B')];
  const page = await browser.load('renderer/index.html', withDay(tree));
  const input = page.find('#add-input');
  const { TAB, SHIFT } = page.key;
  const steps = [
    [TAB, [0], '↳ sub-task of "A"'],
    [TAB, [0, 0], '↳ sub-task of "A1"'],
    [TAB, [0, 1], '↳ sub-task of "A2"'],
    [TAB, [1], '↳ sub-task of "B"'],
    [TAB, [], null],
    [SHIFT + TAB, [1], '↳ sub-task of "B"'],
    [SHIFT + TAB, [0, 1], '↳ sub-task of "A2"'],
  ];
  for (const [keys, path, depth] of steps) {
    await input.sendKeys(keys);
    const highlighted = path.length ? [JSON.stringify(path)] : [];
    assert.deepEqual(await page.run(TARGET), { path, depth, highlighted }, JSON.stringify(path));
    assert.equal(await page.run('return document.activeElement.id'), 'add-input');
  }
  // Escape empties the input, goes back to the top level and leaves the input.
  await input.sendKeys('draft', page.key.ESCAPE);
  assert.deepEqual(await page.run(TARGET), { path: [], depth: null, highlighted: [] });
  assert.deepEqual(await page.run('return [document.getElementById("add-input").value, document.activeElement.id]'),
                   ['', '']);
  // A target that is not in the list counts as the top level.
  await page.run('addItemParentPath = [7, 3]');
  await input.sendKeys(TAB);
  assert.deepEqual((await page.run(TARGET)).path, [0]);
});

test('add target: on an empty day Tab and Shift+Tab stay at the top level', async () => {
  const page = await browser.load('renderer/index.html');
  for (const keys of [page.key.TAB, page.key.SHIFT + page.key.TAB]) {
    await page.find('#add-input').sendKeys(keys);
    assert.deepEqual(await page.run(TARGET), { path: [], depth: null, highlighted: [] });
  }
});

test('adding: at the target, trimmed, several under one item, and nothing for blank text', async () => {
  const page = await browser.load('renderer/index.html', withDay(sampleTree()));
  const input = page.find('#add-input');
  await input.sendKeys('  top  ', page.key.ENTER);
  await page.idle();
  await input.sendKeys(page.key.TAB);
  await input.sendKeys('one', page.key.ENTER);
  await page.idle();
  await input.sendKeys('two');
  await page.find('#btn-add').click();
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['-A(+A1(-A1a) -A2 -one -two)', '-B', '-top']);
  assert.deepEqual((await page.run(TARGET)).path, [0]);
  const writes = (await page.calls('write_nesks')).length;
  await input.sendKeys('   ', page.key.ENTER);
  await page.idle();
  assert.equal((await page.calls('write_nesks')).length, writes);
  assert.equal(await page.run('return document.getElementById("add-input").value'), '');
  const added = (await page.store()).nesks[dayKey(0)][2];
  assert.deepEqual(Object.keys(added).sort(), ['checked', 'children', 'id', 'text']);
  assert.deepEqual([added.text, added.checked, added.children], ['top', false, []]);
});

test('adding: the first item of a day creates its entry; under a checked item it stays checked', async () => {
  const page = await browser.load('renderer/index.html', withDay([item('d', 'Done', true)]));
  await page.run('nextDay(); await addItem("first")');
  assert.deepEqual((await page.store()).nesks[dayKey(1)].map((i) => i.text), ['first']);
  await page.run('prevDay(); await addItem("child", [0])');
  assert.deepEqual(await page.run(OUTLINE), ['+Done(-child)']);
  assert.equal(await page.run('return document.getElementById("item-count").textContent'), '2 / 2 done');
});

test('parent rule after a toggle, with autoCheckParent on and off', async () => {
  // tree: P(Q(R S) T); each case toggles one path starting from the given check marks.
  const tree = (p, q, r, s, t) =>
    [item('p', 'P', p, [item('q', 'Q', q, [item('r', 'R', r), item('s', 'S', s)]), item('t', 'T', t)])];
  const cases = [
    // autoCheckParent, starting marks, toggled path, outline after
    [true, [0, 0, 1, 0, 1], [0, 0, 1], ['+P(+Q(+R +S) +T)']],
    [true, [0, 0, 1, 0, 0], [0, 0, 1], ['-P(+Q(+R +S) -T)']],
    [undefined, [0, 0, 1, 0, 1], [0, 0, 1], ['+P(+Q(+R +S) +T)']],
    ['yes', [0, 0, 0, 1, 0], [0, 0, 0], ['-P(+Q(+R +S) -T)']],
    [false, [0, 0, 1, 0, 1], [0, 0, 1], ['-P(-Q(+R +S) +T)']],
    [true, [1, 1, 1, 1, 1], [0, 0, 0], ['-P(-Q(-R +S) +T)']],
    [false, [1, 1, 1, 1, 1], [0, 0, 0], ['-P(-Q(-R +S) +T)']],
    [true, [1, 0, 0, 0, 1], [0, 0, 0], ['+P(-Q(+R -S) +T)']],
    [true, [0, 1, 1, 1, 1], [0, 0], ['-P(-Q(+R +S) +T)']],
    [true, [0, 0, 0, 0, 1], [0], ['+P(-Q(-R -S) +T)']],
  ];
  for (const [autoCheckParent, marks, path, outline] of cases) {
    const settings = autoCheckParent === undefined ? {} : { autoCheckParent };
    const page = await browser.load('renderer/index.html',
      withDay(tree(...marks.map(Boolean)), { store: { settings } }));
    await page.run('await toggleCheck(arguments[0])', path);
    assert.deepEqual(await page.run(OUTLINE), outline, `${autoCheckParent} ${marks} ${path}`);
    assert.deepEqual(await page.run(OUTLINE, dayKey(0)), outline);
  }
});

test('moving and deleting: the ends change nothing, a deletion resets the target', async () => {
  const tree = [item('a', 'A'), item('b', 'B', false, [item('b1', 'B1'), item('b2', 'B2')]), item('c', 'C')];
  const page = await browser.load('renderer/index.html', withDay(tree));
  const cases = [
    [[0], -1, ['-A', '-B(-B1 -B2)', '-C'], false],
    [[2], 1, ['-A', '-B(-B1 -B2)', '-C'], false],
    [[1, 1], 1, ['-A', '-B(-B1 -B2)', '-C'], false],
    [[1, 1], -1, ['-A', '-B(-B2 -B1)', '-C'], true],
    [[0], 1, ['-B(-B2 -B1)', '-A', '-C'], true],
    [[2], -1, ['-B(-B2 -B1)', '-C', '-A'], true],
  ];
  for (const [path, direction, outline, saved] of cases) {
    const before = (await page.calls('write_nesks')).length;
    await page.run('await moveItem(arguments[0], arguments[1])', path, direction);
    assert.deepEqual(await page.run(OUTLINE), outline, `${path} ${direction}`);
    assert.equal((await page.calls('write_nesks')).length, before + (saved ? 1 : 0));
  }
  // The buttons of a row run the same operations.
  await page.run('document.querySelector("#nesk-list button[title=\'Move down (Alt+↓)\']").click()');
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['-C', '-B(-B2 -B1)', '-A']);
  await page.run('addItemParentPath = [1, 0]; renderDay()');
  await page.run('document.querySelectorAll("#nesk-list button[title=\'Delete (Del)\']")[0].click()');
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['-B(-B2 -B1)', '-A']);
  assert.deepEqual(await page.run(TARGET), { path: [], depth: null, highlighted: [] });
  assert.deepEqual((await page.store()).nesks[dayKey(0)].map((i) => i.text), ['B', 'A']);
});

test('dropping: the dragged item lands before the target', async () => {
  const cases = [
    [[0], [2], ['-A', '-B', '-C', '-D'], ['-B', '-A', '-C', '-D']],
    [[3], [0], ['-A', '-B', '-C', '-D'], ['-D', '-A', '-B', '-C']],
    [[2], [1], ['-A', '-B', '-C', '-D'], ['-A', '-C', '-B', '-D']],
    [[1], [2], ['-A', '-B', '-C', '-D'], ['-A', '-B', '-C', '-D']],
  ];
  for (const [src, target, start, outline] of cases) {
    const list = start.map((t) => item(t.slice(1).toLowerCase(), t.slice(1)));
    const page = await browser.load('renderer/index.html', withDay(list));
    await page.run('await dropItem(arguments[0], arguments[1])', src, target);
    assert.deepEqual(await page.run(OUTLINE), outline, `${src} on ${target}`);
    assert.equal((await page.calls('write_nesks')).length, 1);
  }
});

test('dragging rows: siblings only, never onto itself, and nothing after the drag ended', async () => {
  const tree = [item('a', 'A', false, [item('a1', 'A1'), item('a2', 'A2')]), item('b', 'B'), item('c', 'C')];
  const page = await browser.load('renderer/index.html', withDay(tree));
  // Fires a drag event on the row with the given text; answers whether the drop is allowed.
  const drag = (type, text) => page.run(`
    const span = [...document.querySelectorAll('#nesk-list span.truncate')].find((s) => s.textContent === arguments[1]);
    const event = new DragEvent(arguments[0], { bubbles: true, cancelable: true, dataTransfer: new DataTransfer() });
    span.parentElement.dispatchEvent(event);
    return { allowed: event.defaultPrevented, targets: document.querySelectorAll('.drag-target').length,
             dimmed: document.querySelectorAll('.opacity-30').length, source: dragSrcPath };`, type, text);
  let seen = await drag('dragstart', 'C');
  assert.deepEqual(seen.source, [2]);
  await page.run('await new Promise((r) => setTimeout(r, 0))');
  assert.equal((await drag('dragover', 'A1')).allowed, false, 'another level');
  seen = await drag('dragover', 'A');
  assert.deepEqual([seen.allowed, seen.targets, seen.dimmed], [true, 1, 1]);
  assert.equal((await drag('dragleave', 'A')).targets, 0);
  seen = await drag('drop', 'A');
  await page.idle();
  assert.equal(seen.source, null);
  assert.deepEqual(await page.run(OUTLINE), ['-C', '-A(-A1 -A2)', '-B']);

  await drag('dragstart', 'A2');
  await drag('drop', 'A2');
  await page.idle();
  assert.equal((await page.calls('write_nesks')).length, 1, 'a drop on itself saves nothing');
  await drag('dragstart', 'A2');
  await drag('dragover', 'A1');
  seen = await drag('dragend', 'A2');
  assert.deepEqual([seen.targets, seen.dimmed, seen.source], [0, 0, null]);
  // Text dragged from elsewhere after that is no move.
  assert.equal((await drag('dragover', 'B')).allowed, false);
});

test('copying to the next day: with and without checked children, and the toast labels', async () => {
  const tree = () => [item('p', 'P', true, [
    item('q', 'Q', true, [item('q1', 'Q1')]),
    item('r', 'R', false, [item('r1', 'R1', true), item('r2', 'R2')]),
  ])];
  const cases = [
    [false, ['-P(-R(-R2))']],
    [undefined, ['-P(-R(-R2))']],
    [true, ['+P(+Q(-Q1) -R(+R1 -R2))']],
  ];
  for (const [copyToNextDayIncludeChecked, outline] of cases) {
    const settings = copyToNextDayIncludeChecked === undefined ? {} : { copyToNextDayIncludeChecked };
    const page = await browser.load('renderer/index.html', {
      store: { settings, nesks: { [dayKey(0)]: tree(), [dayKey(1)]: [item('t', 'there')] } },
    });
    await page.run('document.querySelector("#nesk-list button[title=\'Copy to next day\']").click()');
    await page.idle();
    assert.deepEqual(await page.run(OUTLINE, dayKey(1)), ['-there', ...outline]);
    assert.deepEqual(await page.run(OUTLINE), ['+P(+Q(-Q1) -R(+R1 -R2))'], 'the source stays');
    const writes = await page.calls('write_nesks');
    assert.deepEqual(writes.map((c) => Object.keys(c.args.data)), [[dayKey(1)]], 'only the day changed');
    const copy = (await page.store()).nesks[dayKey(1)][1];
    assert.deepEqual(Object.keys(copy).sort(), ['checked', 'children', 'id', 'text']);
    assert.notEqual(copy.id, 'p');
    assert.equal(await page.run('return document.querySelector(".toast").textContent'), 'Copied to Tomorrow');
    assert.equal(await page.run('return document.querySelectorAll("#nesk-list button[title=\'Copy to next day\']").length'), 1,
                 'top-level items only');
  }
  const page = await browser.load('renderer/index.html', withDay([]));
  const labels = [[-1, 'Copied to Today'], [-2, 'Copied to Yesterday'], [5, null]];
  for (const [offset, label] of labels) {
    const toast = await page.run(`
      document.querySelectorAll('.toast').forEach((t) => t.remove());
      changeDay(arguments[0]);
      await addItem('x');
      await copyItemToNextDay([0]);
      return [document.querySelector('.toast').textContent, formatDate(offsetDate(arguments[0], 1))];`,
    dayKey(offset));
    assert.equal(toast[0], label || `Copied to ${toast[1]}`, `from offset ${offset}`);
  }
  // A failed save shows no "Copied" toast, only that the copy is not stored yet.
  await page.run(`document.querySelectorAll('.toast').forEach((t) => t.remove());
    window.__nesk.setFailure('write_nesks', 1); await copyItemToNextDay([0])`);
  assert.deepEqual(await page.run('return [...document.querySelectorAll(".toast")].map((t) => t.textContent)'),
                   ['Not stored yet: fake failure. It goes with the next save.']);
});

test('inline edit: how each ending treats the text', async () => {
  const { ENTER, ESCAPE, BACK_SPACE, HOME } = Key;
  const cases = [
    // keys typed after the text was selected, then how the edit ends, the text after, saved
    [['Renamed'], ENTER, 'Renamed', true],
    [[HOME, 'The '], ENTER, 'The Old', true],
    [[HOME], ENTER, 'Old', false],
    [[BACK_SPACE], ENTER, 'Old', false],
    [['   '], ENTER, 'Old', false],
    [['  padded  '], ENTER, 'padded', true],
    [['Gone'], ESCAPE, 'Old', false],
    [['Blurred'], 'blur', 'Blurred', true],
    [['Redrawn'], 'refresh', 'Old', false],
  ];
  for (const [keys, ending, text, saved] of cases) {
    const page = await browser.load('renderer/index.html', withDay([item('o', 'Old')]));
    const span = await page.driver.executeScript('return document.querySelector("#nesk-list span.truncate")');
    await doubleClickUntil(page, span, EDITING);
    await span.sendKeys(...keys);
    if (ending === 'blur') await page.find('#add-input').click();
    else if (ending === 'refresh') await page.emit('refresh');
    else await span.sendKeys(ending);
    await page.idle();
    assert.deepEqual(await page.run(OUTLINE), [`-${text}`], `${keys} ${ending}`);
    assert.equal((await page.calls('write_nesks')).length, saved ? 1 : 0, `${keys} ${ending} saved`);
    assert.equal(await page.run('return document.querySelectorAll("[contenteditable=true]").length'), 0);
  }
});

test('inline edit: one that ends without a change leaves the row pressed on in place', async () => {
  // The press on another row's control ends the edit; its click must still reach that control.
  const cases = [
    ['check box', 'input[type=checkbox]', ['-A', '+B']],
    ['×', 'button[title="Delete (Del)"]', ['-A']],
  ];
  for (const [name, control, outline] of cases) {
    const page = await browser.load('renderer/index.html', withDay([item('a', 'A'), item('b', 'B')]));
    const span = await page.driver.executeScript('return document.querySelector("#nesk-list span.truncate")');
    await doubleClickUntil(page, span, EDITING);
    const target = await page.driver.executeScript(
      `return document.querySelectorAll('#nesk-list .nesk-item-wrapper')[1].querySelector(arguments[0])`,
      control);
    await page.driver.actions().move({ origin: target }).press().release().perform();
    await page.idle();
    assert.deepEqual(await page.run(OUTLINE), outline, name);
    assert.equal((await page.calls('write_nesks')).length, 1, `${name}: one save, of the click`);
    assert.equal(await page.run('return document.querySelectorAll("[contenteditable=true]").length'), 0);
  }
});

test('inline edit: Space and Delete are the editor\'s own, and a double-click selects a word', async () => {
  const page = await browser.load('renderer/index.html', withDay([item('o', 'one two'), item('n', 'next')]));
  const span = await page.driver.executeScript('return document.querySelector("#nesk-list span.truncate")');
  await doubleClickUntil(page, span, EDITING);
  const { END, DELETE, HOME, ENTER } = page.key;
  await span.sendKeys(END, ' three', HOME, DELETE);
  await doubleClickUntil(page, span, 'return document.activeElement.isContentEditable && String(window.getSelection()).trim()');
  await span.sendKeys(END, ENTER);
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['-ne two three', '-next']);
  assert.equal((await page.calls('write_nesks')).length, 1);
});

test('sub-task row: adds under its item, closes on Enter, Escape and ✕, one at a time', async () => {
  const page = await browser.load('renderer/index.html', withDay([item('a', 'A', true), item('b', 'B')]));
  const open = (index) => page.run(`
    document.querySelectorAll("#nesk-list button[title='Add sub-task']")[arguments[0]].click();
    const rows = [...document.querySelectorAll('.inline-add-row')];
    return { rows: rows.map((r) => r.parentElement.dataset.path), focused: document.activeElement.placeholder };`,
  index);
  assert.deepEqual(await open(0), { rows: ['[0]'], focused: 'Sub-task name… (Enter to save, Esc to cancel)' });
  assert.deepEqual((await open(1)).rows, ['[1]']);
  const input = () => page.find('.inline-add-row input');
  await (await input()).sendKeys('  child of B  ', page.key.ENTER);
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['+A', '-B(-child of B)']);
  assert.deepEqual((await page.run(TARGET)).path, [], 'the add target stays');
  await open(0);
  await (await input()).sendKeys(page.key.ENTER);
  assert.equal(await page.run('return document.querySelectorAll(".inline-add-row").length'), 0);
  await open(0);
  await (await input()).sendKeys('dropped', page.key.ESCAPE);
  assert.equal(await page.run('return document.querySelectorAll(".inline-add-row").length'), 0);
  await open(0);
  await page.find('#add-input').click();
  assert.equal(await page.run('return document.querySelectorAll(".inline-add-row").length'), 1, 'stays on blur');
  await page.run('document.querySelector(".inline-add-row button:last-child").click()');
  assert.equal(await page.run('return document.querySelectorAll(".inline-add-row").length'), 0);
  await open(0);
  await (await input()).sendKeys('late');
  await page.run('document.querySelector(".inline-add-row button").click()');
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['+A(-late)', '-B(-child of B)']);
  assert.equal((await page.calls('write_nesks')).length, 2);
});

test('add input with the path completion: its list takes Enter, Tab and Escape first', async () => {
  const base = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-main-'));
  fs.mkdirSync(path.join(base, 'docs'));
  fs.writeFileSync(path.join(base, 'docs', 'plan.md'), '');
  fs.writeFileSync(path.join(base, 'todo.txt'), '');
  const page = await browser.load('renderer/index.html',
    withDay(sampleTree(), { store: { settings: { basePath: base } } }));
  const input = page.find('#add-input');
  const listShown = 'return !document.getElementById("path-dropdown").classList.contains("hidden")';
  const value = () => page.run('return document.getElementById("add-input").value');
  await input.sendKeys('read @');
  await page.waitFor(listShown);
  await input.sendKeys(page.key.ENTER);
  await page.waitFor('return document.getElementById("add-input").value === "read @docs/"');
  await page.waitFor(listShown);
  await input.sendKeys(page.key.TAB);
  await page.waitFor('return document.getElementById("add-input").value === "read @docs/plan.md"');
  assert.deepEqual((await page.run(TARGET)).path, [], 'Tab went to the list');
  await input.sendKeys(' @');
  await page.waitFor(listShown);
  await input.sendKeys(page.key.ESCAPE);
  assert.equal(await value(), 'read @docs/plan.md @', 'Escape only hid the list');
  await input.sendKeys(page.key.BACK_SPACE, page.key.ENTER);
  await page.idle();
  assert.deepEqual(await page.run(OUTLINE), ['-A(+A1(-A1a) -A2)', '-B', '-read @docs/plan.md']);
  assert.equal((await page.calls('write_nesks')).length, 1);
  await input.sendKeys('x', page.key.TAB, page.key.ESCAPE);
  assert.deepEqual([await value(), (await page.run(TARGET)).path], ['', []]);
  fs.rmSync(base, { recursive: true });
});
