'use strict';
// The harness itself: the fake native side stands, under the shell's own page API script, before
// the page's scripts, answers like the native side, and fails commands on request.
const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const fs = require('node:fs');
const os = require('node:os');
const path = require('node:path');
const { openBrowser } = require('./harness');

let browser;
before(async () => { browser = await openBrowser(); });
after(() => browser.close());

test('the fake page API answers from its store and records every call', async () => {
  const page = await browser.load('renderer/index.html', {
    store: { nesks: { '2026-01-02': [{ id: 'a', text: 'A', checked: false, children: [
      { id: 'b', text: 'B', checked: true, children: [{ id: 'c', text: 'C', checked: false, children: [] }] },
      { id: 'd', text: 'D', checked: false, children: [] }] }] } },
    fail: { open_url: 1 },
  });
  const answers = await page.run(`
    const { invoke } = window.nesk;
    const picker = await invoke('get_nesks_for_picker', { dateStr: '2026-01-02' });
    await invoke('write_nesks', { data: { '2026-01-03': [] } });
    await invoke('check_item', { dateStr: '2026-01-02', itemId: 'd' });
    const failed = await invoke('open_url', { url: 'x' }).then(() => 'answered', (e) => e);
    const missing = await invoke('write_nesks', {}).then(() => 'answered', (e) => e);
    return { picker, failed, missing, settings: await invoke('read_settings') };`);
  assert.deepEqual(answers.picker, [{ depth: 0, id: 'a', text: 'A' }, { depth: 1, id: 'd', text: 'D' }]);
  assert.equal(answers.failed, 'fake failure');
  assert.match(answers.missing, /data/);
  assert.equal(answers.settings.theme, 'light');
  const store = await page.store();
  assert.deepEqual(Object.keys(store.nesks).sort(), ['2026-01-02', '2026-01-03']);
  assert.equal(store.nesks['2026-01-02'][0].children[1].checked, true);
  assert.ok((await page.calls('check_item')).length === 1);
});

test('list_dir answers the real folder, folders first, then by lower-cased name', async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), 'nesk-pages-'));
  for (const name of ['b.txt', 'A.txt']) fs.writeFileSync(path.join(folder, name), '');
  fs.mkdirSync(path.join(folder, 'zdir'));
  const page = await browser.load('renderer/index.html');
  const entries = await page.run(`return window.nesk.invoke('list_dir', { path: arguments[0] })`, folder);
  assert.deepEqual(entries, [{ name: 'zdir', is_dir: true }, { name: 'A.txt', is_dir: false },
                             { name: 'b.txt', is_dir: false }]);
  assert.deepEqual(await page.run(`return window.nesk.invoke('list_dir', { path: arguments[0] })`,
                                  path.join(folder, 'missing')), []);
  fs.rmSync(folder, { recursive: true });
});

test('the page API is the shell\'s own script, over the fake native side', async () => {
  const page = await browser.load('picker/index.html');
  const seen = await page.run(`
    const api = window.nesk;
    const heard = [];
    const stop = await api.listen('harness-event', (event) => heard.push(event.payload));
    window.__nesk.emit('harness-event');
    const listenedBefore = window.__nesk.listened().includes('harness-event');
    await stop();
    window.__nesk.emit('harness-event');
    api.keepUnsaved({ day: '2026-01-02' }, 'line one\\nline two');
    return {
      frozen: Object.isFrozen(api),
      keys: Object.keys(api),
      group: typeof api.globalShortcut.register,
      heard,
      listenedBefore,
      listenedAfter: window.__nesk.listened().includes('harness-event'),
      missing: await api.invoke('no_such_command').then(() => 'answered', (e) => e),
    };`);
  assert.deepEqual(seen, {
    frozen: true,
    keys: ['invoke', 'listen', 'keepUnsaved', 'globalShortcut'],
    group: 'function',
    heard: [null],
    listenedBefore: true,
    listenedAfter: false,
    missing: 'Command no_such_command not found',
  });
  assert.deepEqual(await page.run('return window.__nesk.reports'),
                   [{ header: { day: '2026-01-02' }, body: 'line one\nline two' }]);
});

// The same table of cases as the store's own tests: the fake refuses a based write as the store
// does, so that the page tests see the conflicts the program would answer.
test('the fake answers a based write as the store\'s table of cases has it', async () => {
  const table = JSON.parse(fs.readFileSync(
    path.resolve(__dirname, '..', '..', 'desktop', 'tests', 'app', 'stale_days.json'), 'utf8'));
  assert.ok(table.cases.length > 0);
  const page = await browser.load('picker/index.html');
  for (const c of table.cases) {
    const { answer, read } = await page.run(`
      const c = arguments[0];
      window.__nesk.store.nesks = JSON.parse(JSON.stringify(c.stored));
      const answer = await window.nesk.invoke('write_nesks', { data: c.data, base: c.base })
        .then((value) => value, (error) => error);
      const read = await window.nesk.invoke('read_nesks', { days: Object.keys(c.data) });
      return { answer, read };`, c);
    assert.equal(answer, c.answer, c.what);
    const expected = {};
    for (const day of Object.keys(c.data)) {
      if (c.answer === null) expected[day] = c.data[day];
      else if (Object.prototype.hasOwnProperty.call(c.stored, day)) expected[day] = c.stored[day];
    }
    assert.deepEqual(read, expected, c.what);
  }
});
