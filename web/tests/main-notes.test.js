'use strict';
// The main page's notes view: the list, selection, the debounced save, creating and deleting,
// the preview mark-up and the saves held back after a failed read.

const { test, before, after } = require('node:test');
const assert = require('node:assert/strict');
const { openBrowser } = require('./harness');

let browser;
before(async () => {
  browser = await openBrowser();
});
after(() => browser.close());

// A picture waits for the controls' transitions to end.
async function settled(page) {
  await page.idle();
  await page.waitFor('return document.getAnimations().length === 0');
}

function note(id, name, content, updated) {
  return { id, name, content, updated };
}

// Stored newest first, as the store answers them.
const SHOPPING = note('n1', 'Shopping', 'milk\n`eggs`', '2026-12-14T09:00:00.000Z');
const IDEAS = note('n2', '', 'nothing yet', '2026-12-13T09:00:00.000Z');
const RECIPES = note('n3', 'Recipes', '```\nstir `slowly`\n```', '2026-12-12T09:00:00.000Z');
const STORED = [SHOPPING, IDEAS, RECIPES];

async function openNotes(options = {}) {
  const page = await browser.load('renderer/index.html', options);
  await page.run("document.getElementById('tab-notes').click()");
  return page;
}

// What the view shows: the list's texts, the selected entry and which parts are visible.
function view(page) {
  return page.run(`
    const shown = (id) => !document.getElementById(id).classList.contains('hidden');
    const list = document.getElementById('notes-list');
    const buttons = [...list.querySelectorAll('button')];
    return {
      list: buttons.length ? buttons.map((b) => b.textContent) : [list.textContent],
      selected: buttons.findIndex((b) => b.classList.contains('bg-accent')),
      controls: shown('note-title-controls'),
      empty: shown('note-empty-state'),
      content: shown('note-content'),
      preview: shown('note-preview'),
    };
  `);
}

// The page's note-save timers, kept by the test in place of the clock: `runLeft` runs those set
// and not cleared since, as their time coming would.
const HOLD_SAVE_TIMERS = `
  const timers = new Map();
  const setTimer = window.setTimeout;
  const clearTimer = window.clearTimeout;
  window.setTimeout = (handler, ms, ...rest) => {
    if (handler !== saveAfterEdits) return setTimer(handler, ms, ...rest);
    const id = setTimer(() => {}, 2147483647);
    timers.set(id, handler);
    return id;
  };
  window.clearTimeout = (id) => {
    timers.delete(id);
    clearTimer(id);
  };
  window[Symbol.for('nesk-test-save-timers')] = {
    async runLeft() {
      const left = [...timers.values()];
      timers.clear();
      for (const handler of left) await handler();
    },
  };`;

function clickNote(page, index) {
  return page.run('document.querySelectorAll("#notes-list button")[arguments[0]].click()', index);
}

// Input events as typing makes them, all in one turn of the page; what the page holds right
// after them, before any timer can have fired.
function typeInto(page, id, ...values) {
  return page.run(`
    const field = document.getElementById(arguments[0]);
    for (const value of arguments[1]) {
      field.value = value;
      field.dispatchEvent(new Event('input', { bubbles: true }));
    }
    return {
      writes: window.__nesk.calls.filter((c) => c.cmd === 'write_notes').length,
      timer: noteSaveDebounce !== null,
      list: [...document.querySelectorAll('#notes-list button')].map((b) => b.textContent),
    };
  `, id, values);
}

test('with no notes the list and the editor show their empty states', async () => {
  const page = await openNotes();
  assert.deepEqual(await view(page), {
    list: ['No notes yet'], selected: -1, controls: false, empty: true, content: false, preview: false,
  });
  assert.equal(await page.run("return document.getElementById('note-empty-state').textContent"),
               'Select a note or create a new one');
  assert.equal(await page.run("return document.getElementById('view-notes').classList.contains('hidden')"),
               false);
  await settled(page);
  await page.screenshot('main-notes-empty');
});

test('the list keeps the stored order and names an unnamed note Untitled', async () => {
  const page = await openNotes({ store: { notes: STORED } });
  assert.deepEqual((await view(page)).list, ['Shopping', 'Untitled', 'Recipes']);
  const titles = await page.run(
    "return [...document.querySelectorAll('#notes-list button')].map((b) => b.title)");
  assert.deepEqual(titles, ['Shopping', 'Untitled', 'Recipes']);

  await clickNote(page, 2);
  assert.deepEqual(await view(page), {
    list: ['Shopping', 'Untitled', 'Recipes'], selected: 2, controls: true, empty: false,
    content: true, preview: false,
  });
  assert.deepEqual(
    await page.run(`return [document.getElementById('note-title').value,
                           document.getElementById('note-content').value]`),
    ['Recipes', RECIPES.content]);
  assert.equal((await page.calls('write_notes')).length, 0, 'selecting saves nothing');
});

test('edits save once after the last input and stamp only the notes edited', async () => {
  const page = await openNotes({ store: { notes: STORED } });
  await clickNote(page, 0);
  await typeInto(page, 'note-title', 'S', 'Sh', 'Sho', 'Shop  ');
  // The edits go into the page's list at once; the save waits for the timer, and the list shows
  // a new name only after it.
  assert.deepEqual(await typeInto(page, 'note-content', 'milk\nbread'), {
    writes: 0, timer: true, list: ['Shopping', 'Untitled', 'Recipes'],
  });
  assert.deepEqual(await page.run('return [notes[0].name, notes[0].content]'), ['Shop  ', 'milk\nbread']);

  await page.waitFor("return window.__nesk.calls.some((c) => c.cmd === 'write_notes')");
  await page.idle();
  const writes = await page.calls('write_notes');
  assert.equal(writes.length, 1);
  const [saved] = writes[0].args.data;
  assert.equal(saved.name, 'Shop  ', 'the title is kept as typed, blanks and all');
  assert.equal(saved.content, 'milk\nbread');
  assert.match(saved.updated, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.ok(saved.updated > SHOPPING.updated);
  assert.deepEqual(writes[0].args.data.slice(1), [IDEAS, RECIPES]);
  assert.deepEqual((await view(page)).list, ['Shop  ', 'Untitled', 'Recipes']);

  // An edit of one note and a change of selection before the timer fires: the stamp goes to the
  // note that was edited, not to the one selected when the timer fires.
  await typeInto(page, 'note-title', 'Shopping list');
  await clickNote(page, 2);
  await page.waitFor("return window.__nesk.calls.filter((c) => c.cmd === 'write_notes').length === 2");
  const [first, second, third] = (await page.calls('write_notes'))[1].args.data;
  assert.equal(first.name, 'Shopping list');
  assert.ok(first.updated > saved.updated);
  assert.deepEqual([second, third], [IDEAS, RECIPES]);
  assert.deepEqual((await view(page)).list, ['Shopping list', 'Untitled', 'Recipes'],
                   'edits do not move a note in the list');

  // Two notes edited within one run of edits: both get the stamp.
  await typeInto(page, 'note-content', 'stir');
  await clickNote(page, 1);
  await typeInto(page, 'note-content', 'an idea');
  await page.waitFor("return window.__nesk.calls.filter((c) => c.cmd === 'write_notes').length === 3");
  const [, idea, recipe] = (await page.calls('write_notes'))[2].args.data;
  assert.deepEqual([idea.content, recipe.content], ['an idea', 'stir']);
  assert.ok(idea.updated > third.updated && idea.updated === recipe.updated);
});

test('an input with no note selected changes and saves nothing', async () => {
  const page = await openNotes({ store: { notes: STORED } });
  assert.deepEqual(await typeInto(page, 'note-content', 'stray'), {
    writes: 0, timer: false, list: ['Shopping', 'Untitled', 'Recipes'],
  });
  assert.deepEqual(await page.run('return notes'), STORED);
});

test('a new note goes on top unnamed, saved at once, selected, with the title focused', async () => {
  const page = await openNotes({ store: { notes: STORED } });
  await page.find('#btn-new-note').click();
  await page.waitFor("return document.activeElement.id === 'note-title'");
  const writes = await page.calls('write_notes');
  assert.equal(writes.length, 1);
  const [created, ...rest] = writes[0].args.data;
  assert.deepEqual(rest, STORED);
  assert.deepEqual(Object.keys(created).sort(), ['content', 'id', 'name', 'updated']);
  assert.equal(created.name, '');
  assert.equal(created.content, '');
  assert.ok(created.id && !STORED.some((n) => n.id === created.id));
  assert.match(created.updated, /^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z$/);
  assert.deepEqual(await view(page), {
    list: ['Untitled', 'Shopping', 'Untitled', 'Recipes'], selected: 0, controls: true,
    empty: false, content: true, preview: false,
  });

  // The name typed at once reaches the list after its save.
  await page.find('#note-title').sendKeys('Packing');
  await page.waitFor("return document.querySelector('#notes-list button').textContent === 'Packing'");
  assert.equal((await page.store()).notes[0].name, 'Packing');
});

test('a new note whose save failed stays in the list and goes with the next save', async () => {
  const page = await openNotes({ fail: { write_notes: 1 } });
  await page.find('#btn-new-note').click();
  await page.idle();
  assert.equal(await page.run('return notes.length'), 1);
  assert.deepEqual((await view(page)).list, ['No notes yet'], 'not drawn');
  await page.find('#btn-new-note').click();
  await page.idle();
  assert.equal((await page.store()).notes.length, 2);
  assert.deepEqual((await view(page)).list, ['Untitled', 'Untitled']);
});

test('delete asks first; OK removes and saves, Cancel leaves everything', async (t) => {
  const cases = [
    { index: 1, answer: true, question: 'Delete note "Untitled"?', left: ['n1', 'n3'] },
    { index: 0, answer: true, question: 'Delete note "Shopping"?', left: ['n2', 'n3'] },
    { index: 1, answer: false, question: 'Delete note "Untitled"?', left: null },
  ];
  for (const c of cases) {
    await t.test(`${c.question} answered ${c.answer ? 'OK' : 'Cancel'}`, async () => {
      const page = await openNotes({ store: { notes: STORED }, confirm: c.answer });
      await clickNote(page, c.index);
      await page.find('#btn-delete-note').click();
      await page.idle();
      assert.deepEqual(await page.run('return window.__nesk.confirmations'), [c.question]);
      const writes = await page.calls('write_notes');
      if (c.left === null) {
        assert.equal(writes.length, 0);
        assert.deepEqual(await page.run('return notes'), STORED);
        assert.equal((await view(page)).selected, c.index);
        assert.equal((await view(page)).controls, true);
        return;
      }
      assert.equal(writes.length, 1);
      assert.deepEqual(writes[0].args.data.map((n) => n.id), c.left);
      assert.equal(await page.run('return activeNoteId'), null);
      const shown = await view(page);
      assert.equal(shown.list.length, 2);
      assert.deepEqual([shown.selected, shown.controls, shown.empty, shown.content, shown.preview],
                       [-1, false, true, false, false]);
    });
  }
});

test('a deletion whose save failed leaves the editor for the empty state, and goes with the next save', async () => {
  const page = await openNotes({ store: { notes: STORED }, fail: { write_notes: 1 } });
  await clickNote(page, 0);
  await page.find('#btn-delete-note').click();
  await page.idle();
  assert.equal((await page.calls('write_notes')).length, 1);
  assert.deepEqual(await view(page), {
    list: ['Untitled', 'Recipes'], selected: -1, controls: false, empty: true, content: false,
    preview: false,
  });
  // Nothing typed afterwards goes anywhere.
  assert.equal((await typeInto(page, 'note-content', 'lost?')).timer, false);
  assert.deepEqual(await page.run('return notes'), [IDEAS, RECIPES]);
  await page.find('#btn-new-note').click();
  await page.idle();
  assert.deepEqual((await page.store()).notes.map((n) => n.name), ['', '', 'Recipes']);
});

test('edits waiting for their timer are stored at once when the page is hidden or unloaded', async (t) => {
  const endings = {
    hidden: `Object.defineProperty(document, 'visibilityState', { value: 'hidden', configurable: true });
             document.dispatchEvent(new Event('visibilitychange'));`,
    unloaded: "window.dispatchEvent(new Event('pagehide'));",
  };
  for (const [name, ending] of Object.entries(endings)) {
    await t.test(name, async () => {
      const page = await openNotes({ store: { notes: STORED } });
      await clickNote(page, 2);
      // The page's save timers are kept by the test, which runs what is left of them once the
      // ending is over, as though their time had come.
      await page.run(HOLD_SAVE_TIMERS);
      // The ending comes in the same turn as the input: long before the timer would fire.
      const sent = await page.run(`
        const field = document.getElementById('note-content');
        field.value = 'typed just before';
        field.dispatchEvent(new Event('input', { bubbles: true }));
        ${ending}
        return window.__nesk.calls.filter((c) => c.cmd === 'write_notes').map((c) => c.args.data[2]);`);
      assert.equal(sent.length, 1);
      assert.equal(sent[0].content, 'typed just before');
      assert.ok(sent[0].updated > RECIPES.updated);
      await page.run('await window[Symbol.for("nesk-test-save-timers")].runLeft()');
      await page.idle();
      assert.equal((await page.calls('write_notes')).length, 1, 'the timer saves nothing more');
    });
  }
});

test('savePendingEdits answers once the edits are stored, also a save already on its way', async () => {
  // Each write waits until the test lets it go, so that savePendingEdits can be seen waiting.
  const page = await openNotes({ store: { notes: STORED }, hold: ['write_notes'] });
  await clickNote(page, 0);
  const writes = async () => (await page.calls('write_notes')).length;
  const stored = async (content, onItsWay) => {
    const before = await writes();
    await page.run(`
      const field = document.getElementById('note-content');
      field.value = arguments[0];
      field.dispatchEvent(new Event('input', { bubbles: true }));`, content);
    // On its way: the timer's own save has gone out and waits for its answer.
    if (onItsWay) await page.waitFor('return window.__nesk.calls.filter((c) => c.cmd === "write_notes").length === arguments[0]', before + 1);
    await page.run(`window.__editsSaved = false;
      savePendingEdits().then(() => { window.__editsSaved = true; });`);
    // All else is answered; only the held write is left.
    await page.waitFor('return window.__nesk.pending() === 1');
    await page.run('return new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => r(true))))');
    assert.equal(await page.run('return window.__editsSaved'), false, `answered before the write of ${content}`);
    assert.equal(await writes(), before + 1, 'one write for the edit');
    await page.run("window.__nesk.release('write_notes', 1)");
    await page.waitFor('return window.__editsSaved');
    return page.run('return window.__nesk.store.notes[0].content');
  };
  assert.equal(await stored('waiting', false), 'waiting');
  assert.equal(await stored('on its way', true), 'on its way');
  assert.equal(await writes(), 2);
});

test('the preview mark-up', async (t) => {
  const page = await openNotes();
  const wrap = (html) => `<div class="note-preview-text">${html}</div>`;
  const block = (code) => `<pre class="code-block"><code>${code}</code></pre>`;
  const cases = [
    ['plain lines keep their line feeds', 'one\ntwo', wrap('one\ntwo\n')],
    ['an unclosed fence runs to the end', 'a\n```\nb\n\nc', wrap(`a\n${block('b\n\nc')}`)],
    ['words after either fence are dropped', '```python\nx = 1\n``` end\nafter',
     wrap(`${block('x = 1')}after\n`)],
    ['&, < and > show as typed', 'a & b <i>c</i> > d\n```\n<b>&amp;</b>\n```',
     wrap(`a &amp; b &lt;i&gt;c&lt;/i&gt; &gt; d\n${block('&lt;b&gt;&amp;amp;&lt;/b&gt;')}`)],
    ['several inline runs on one line', 'use `a` and `b<c>` or ``',
     wrap('use <code class="inline-code">a</code> and <code class="inline-code">b&lt;c&gt;</code> or ``\n')],
    ['back quotes inside a block stay', '```\nlet s = `x`;\n```', wrap(block('let s = `x`;'))],
    ['an inline run does not cross lines', '`a\nb`', wrap('`a\nb`\n')],
    ['headings, lists and emphasis are not mark-up', '# T\n- *x*', wrap('# T\n- *x*\n')],
  ];
  for (const [name, content, html] of cases) {
    await t.test(name, async () => {
      assert.equal(await page.run('return renderNoteContent(arguments[0])', content), html);
    });
  }
});

test('preview mode stays on across selections and switches the buttons', async () => {
  const page = await openNotes({ store: { notes: STORED } });
  const buttons = () => page.run(`
    return ['btn-note-edit', 'btn-note-preview'].map((id) => {
      const c = document.getElementById(id).classList;
      return [c.contains('btn-primary'), c.contains('btn-outline'), c.contains('text-foreground')];
    });`);
  assert.deepEqual(await buttons(), [[true, false, false], [false, true, true]]);

  await clickNote(page, 0);
  await page.find('#btn-note-preview').click();
  assert.deepEqual(await buttons(), [[false, true, true], [true, false, false]]);
  assert.deepEqual(await view(page), {
    list: ['Shopping', 'Untitled', 'Recipes'], selected: 0, controls: true, empty: false,
    content: false, preview: true,
  });
  assert.equal(await page.run("return document.querySelector('#note-preview code.inline-code').textContent"),
               'eggs');
  await settled(page);
  await page.screenshot('main-notes-preview');

  await clickNote(page, 2);
  assert.equal((await view(page)).preview, true);
  assert.equal(await page.run("return document.querySelector('#note-preview pre.code-block').textContent"),
               'stir `slowly`');

  // Kept across a tab switch, and a selection made there shows in preview at once.
  await page.run("document.getElementById('tab-nesk').click(); document.getElementById('tab-notes').click()");
  await clickNote(page, 1);
  assert.equal(await page.run("return document.getElementById('note-preview').textContent"),
               'nothing yet\n');

  await page.find('#btn-note-edit').click();
  assert.deepEqual(await buttons(), [[true, false, false], [false, true, true]]);
  const shown = await view(page);
  assert.deepEqual([shown.content, shown.preview], [true, false]);
  assert.equal(await page.run("return document.getElementById('note-content').value"), 'nothing yet');
  await settled(page);
  await page.screenshot('main-notes-edit');
});

test('the notes view in the dark theme', async () => {
  const page = await openNotes({ store: { notes: STORED, settings: { theme: 'dark' } } });
  await clickNote(page, 0);
  await settled(page);
  await page.screenshot('main-notes-dark-edit');
  await page.find('#btn-note-preview').click();
  await clickNote(page, 2);
  await settled(page);
  await page.screenshot('main-notes-dark-preview');
});

test('a name and content made of mark-up show as text', async () => {
  const hostile = note('h', '<img src=x onerror="window.__pwned=1">',
                       '<script>window.__pwned=1</script>\n`<img src=x onerror="window.__pwned=1">`',
                       '2026-12-14T09:00:00.000Z');
  const page = await openNotes({ store: { notes: [hostile] } });
  await clickNote(page, 0);
  await page.find('#btn-note-preview').click();
  await page.idle();
  assert.deepEqual(await page.run(`return {
    listImages: document.querySelectorAll('#notes-list img').length,
    previewElements: document.querySelectorAll('#note-preview script, #note-preview img').length,
    label: document.querySelector('#notes-list button').textContent,
    title: document.getElementById('note-title').value,
    pwned: window.__pwned === 1,
  }`), {
    listImages: 0, previewElements: 0, label: hostile.name, title: hostile.name, pwned: false,
  });
  assert.equal(await page.run("return document.querySelector('#note-preview code').textContent"),
               '<img src=x onerror="window.__pwned=1">');
});

test('after a failed read the saves wait for a read to succeed', async () => {
  // The retried read is held until the note is made, so a slow machine cannot let it in early.
  const page = await browser.open('renderer/index.html', {
    store: { notes: STORED }, fail: { read_notes: 1 }, hold: ['read_notes'],
  });
  await page.waitFor('return window.__nesk.calls.some((c) => c.cmd === "read_notes")');
  await page.run('window.__nesk.release("read_notes", 1)');
  await page.waitFor('return window.__nesk.consoleErrors.length > 0');
  await page.run("document.getElementById('tab-notes').click()");
  assert.ok((await page.consoleErrors()).some((line) => line.startsWith('loadNotes failed:')));
  assert.deepEqual((await view(page)).list, ['The notes could not be read: fake failure. Trying again…']);

  // A note made meanwhile is drawn and selected but not saved, since the save would replace the
  // stored notes with this one alone.
  await page.find('#btn-new-note').click();
  await page.find('#note-title').sendKeys('Made meanwhile');
  const made = await page.run('return notes[0].id');
  assert.deepEqual((await view(page)).selected, 0);
  assert.equal((await page.calls('write_notes')).length, 0, 'no save before a read');

  await page.run('window.__nesk.release("read_notes")');
  await page.waitFor("return window.__nesk.store.notes.some((n) => n.name === 'Made meanwhile')");
  await page.idle();
  const reads = await page.calls('read_notes');
  assert.equal(reads.length, 2, 'the read was retried');
  // Every save, the held one and any later one, carries the stored notes after the new one.
  for (const write of await page.calls('write_notes')) {
    assert.deepEqual(write.args.data.map((n) => n.id), [made, 'n1', 'n2', 'n3']);
  }
  assert.deepEqual((await page.store()).notes.slice(1), STORED);
  assert.deepEqual((await view(page)).list, ['Made meanwhile', 'Shopping', 'Untitled', 'Recipes']);
  assert.equal((await view(page)).selected, 0, 'the selection stays');
});

test('while the read keeps failing no save replaces the stored notes', async () => {
  const page = await openNotes({ store: { notes: STORED }, fail: { read_notes: 'always' } });
  await page.find('#btn-new-note').click();
  await typeInto(page, 'note-content', 'draft');
  // The debounced save has run once its stamp is on the note.
  await page.waitFor('return notes[0].updated !== arguments[0]', await page.run('return notes[0].updated'));
  await page.find('#btn-delete-note').click();
  await page.idle();
  assert.equal((await page.calls('write_notes')).length, 0);
  assert.deepEqual((await page.store()).notes, STORED);
  assert.deepEqual((await view(page)).list, ['The notes could not be read: fake failure. Trying again…']);
});

// A code block in the preview is set in the page's own code font, at a size that reads beside the
// text around it, and with the tighter line height of code, so its lines do not look double-spaced.
test('code blocks in the preview use the page\'s code font, a readable size and a code line height', async (t) => {
  const content = 'Steps:\n```sh\ncmake -S . -B build\ncmake --build build\nctest --test-dir build\n```\nDone.';
  for (const theme of ['light', 'dark']) {
    await t.test(theme, async () => {
      const page = await openNotes({ store: {
        notes: [note('n1', 'Build', content, '2026-12-14T09:00:00.000Z')], settings: { theme } } });
      await clickNote(page, 0);
      await page.find('#btn-note-preview').click();
      await settled(page);
      const look = await page.run(`
        const code = document.querySelector('#note-preview pre.code-block code');
        const style = getComputedStyle(code);
        const size = parseFloat(style.fontSize);
        const lines = code.textContent.split('\\n').length;
        const text = parseFloat(getComputedStyle(document.querySelector('.note-preview-text')).fontSize);
        return { family: style.fontFamily, page: getComputedStyle(document.body).fontFamily,
                 loaded: document.fonts.check(size + 'px ' + style.fontFamily), size, text,
                 lineHeight: code.getBoundingClientRect().height / lines / size };`);
      await page.screenshot(`main-notes-code-block-${theme}`);
      assert.equal(look.family, look.page, 'the page\'s code font');
      assert.ok(look.loaded, 'the font is loaded');
      assert.ok(look.size >= 13 && look.size <= look.text, `size ${look.size}px beside ${look.text}px text`);
      assert.ok(look.lineHeight >= 1.3 && look.lineHeight <= 1.5, `line height ${look.lineHeight}`);
    });
  }
});
